#pragma once
// The calls FaultEnv passes through untouched: the ones that change a
// directory (a name made by opening, rename, link, remove, the directory's
// sync). This Env lies under a FaultEnv, counts them and fails one on
// demand, as a full or failing disk would.

#include <string>

#include "runtime/files/env.hpp"

namespace faults {

class DirectoryFaults final : public files::Env {
public:
    explicit DirectoryFaults(files::Env& base = files::posix_env()) : base_(base) {}

    // The call after n more directory calls fails with err (once).
    void fail_after(int n, int err) {
        fail_at_ = calls_ + n;
        err_ = err;
    }
    int calls() const { return calls_; }
    int renames() const { return renames_; }

    std::unique_ptr<files::OsFile> open(const std::string& path, files::OpenMode mode) override;
    void remove(const std::string& path) override;
    void rename(const std::string& from, const std::string& to) override;
    void link(const std::string& from, const std::string& to) override;
    void sync_directory(const std::string& path) override;
    bool exists(const std::string& path) override { return base_.exists(path); }
    std::int64_t monotonic_ms() override { return base_.monotonic_ms(); }
    std::int64_t wall_ms() override { return base_.wall_ms(); }
    void sleep_ms(int milliseconds) override { base_.sleep_ms(milliseconds); }

private:
    // Throws the system's refusal when this call is the one to fail.
    void call(files::OsCall what, const std::string& path);

    files::Env& base_;
    int calls_ = 0, renames_ = 0;
    int fail_at_ = -1, err_ = 0;
};

}  // namespace faults
