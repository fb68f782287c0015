/*
 * Callers share one mutable instance, built with its defaults on first call.
 */
#include "runtime/files/settings.hpp"

namespace files {

Settings& settings() {
    static Settings s;
    return s;
}

}  // namespace files
