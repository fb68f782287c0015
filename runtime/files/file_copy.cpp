/*
 * Copies front to back through one reused buffer, leaving any sync or truncation of the target to
 * the caller.
 */
#include "runtime/files/file_copy.hpp"

#include <algorithm>
#include <vector>

namespace files {

bool copy_file(OsFile& from, OsFile& to, std::uint64_t size,
               const std::function<void(std::uint64_t)>& copied) {
    std::vector<unsigned char> chunk(std::size_t{1} << 20);
    for (std::uint64_t at = 0; at < size;) {
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), size - at));
        // A piece cut short is not written at all: with 2.5 MiB asked and 2.2 there, `to` gets 2.
        if (from.read(at, chunk.data(), n) != n) return false;
        to.write(at, chunk.data(), n);
        at += n;
        if (copied) copied(at);
    }
    return true;
}

}  // namespace files
