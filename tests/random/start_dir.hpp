#pragma once
// The directory a random run starts from, and fresh copies of it.

#include <filesystem>

namespace random_keys {

// Makes the data files in `dir` with three members (IVAN, ПЕТЯ, ANNA) and
// loans among them, through the data-file services, and puts the help file
// beside them. Throws std::runtime_error when a service fails.
// REQUIRES: `dir` exists and no file of this process is open.
void make_start_dir(const std::filesystem::path& dir);

// Copies the files of `from` into `to` (which exists).
void copy_files(const std::filesystem::path& from, const std::filesystem::path& to);

// The current directory for the object's lifetime.
class InDir {
public:
    explicit InDir(const std::filesystem::path& dir);
    ~InDir();
    InDir(const InDir&) = delete;
    InDir& operator=(const InDir&) = delete;

private:
    std::filesystem::path previous_;
};

}  // namespace random_keys
