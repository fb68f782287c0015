#pragma once
// A file's bytes copied over another's, as the keeper's backup and the
// rekey's last step copy them.

#include <cstdint>
#include <functional>

#include "runtime/files/env.hpp"

namespace files {

// Copies bytes [0, size) of `from` over `to` a mebibyte at a time, telling
// `copied` the bytes done so far after each piece. False when `from` ends
// before `size` (what came before is written). A refusal of the system is
// thrown as ever: of a read, it concerns `from`; of a write, `to`.
bool copy_file(OsFile& from, OsFile& to, std::uint64_t size,
               const std::function<void(std::uint64_t done)>& copied = {});

}  // namespace files
