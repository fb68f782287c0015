#pragma once
// The directory a random run starts from.

#include <filesystem>

namespace random_keys {

// Makes the data files in `dir` with three members (IVAN, ПЕТЯ, ANNA) and
// loans among them (test_support::make_club), and puts the help file beside
// them. REQUIRES: `dir` exists and no file of this process is open.
void make_start_dir(const std::filesystem::path& dir);

}  // namespace random_keys
