#pragma once
// An environment setting changed for a scope and given back as it was.

#include <stdlib.h>

#include <optional>
#include <string>

namespace test_support {

class ScopedSetting {
public:
    // Sets `name` to `value`, or unsets it for none.
    ScopedSetting(std::string name, const std::optional<std::string>& value)
        : name_(std::move(name)) {
        if (const char* was = ::getenv(name_.c_str())) was_ = was;
        set(value);
    }
    ~ScopedSetting() { set(was_); }
    ScopedSetting(const ScopedSetting&) = delete;
    ScopedSetting& operator=(const ScopedSetting&) = delete;

    void set(const std::optional<std::string>& value) const {
        if (value)
            ::setenv(name_.c_str(), value->c_str(), 1);
        else
            ::unsetenv(name_.c_str());
    }

private:
    std::string name_;
    std::optional<std::string> was_;
};

}  // namespace test_support
