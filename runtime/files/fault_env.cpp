#include "runtime/files/fault_env.hpp"

#include <cassert>
#include <cerrno>
#include <cstring>

#include "runtime/files/cipher.hpp"

namespace files {

class FaultFile final : public OsFile {
public:
    FaultFile(FaultEnv& env, std::string path, std::unique_ptr<OsFile> base)
        : env_(env),
          path_(std::move(path)),
          base_(std::move(base)),
          mapping_(env.mapping_),
          locks_exclude_(env.locks_exclude_) {}

    std::size_t read(std::uint64_t offset, void* data, std::size_t size) override {
        ++env_.counts_.reads;
        if (env_.on_read_) env_.on_read_(path_, offset);
        std::size_t got = base_->read(offset, data, size);
        if (env_.on_read_done_) env_.on_read_done_(path_, offset);
        return got;
    }

    void write(std::uint64_t offset, const void* data, std::size_t size) override {
        ++env_.counts_.writes;
        bool half = false;
        int err = env_.before_write(&half);
        if (err != 0 && !half) fail(err, OsCall::Write);
        assert(!env_.repaired_ && "a file wrote after lose_unsynced() or garble_unsynced()");
        if (env_.on_write_) env_.on_write_(path_, offset, size);
        remember(offset, size);
        base_->write(offset, data, half ? size / 2 : size);
        if (half) fail(EIO, OsCall::Write);
    }

    void sync() override {
        ++env_.counts_.syncs;
        if (int err = env_.before_sync(); err != 0) fail(err, OsCall::Sync);
        base_->sync();
        auto& p = env_.pending_[path_];
        p.undo.clear();
        p.synced_size = base_->size();
    }

    std::uint64_t size() override { return base_->size(); }

    void truncate(std::uint64_t bytes) override {
        bool half = false;
        if (int err = env_.before_write(&half); err != 0) fail(err, OsCall::Truncate);
        assert(!env_.repaired_ && "a file wrote after lose_unsynced() or garble_unsynced()");
        std::uint64_t old = base_->size();
        if (bytes < old) remember(bytes, static_cast<std::size_t>(old - bytes));
        base_->truncate(bytes);
    }

    bool lock(std::uint64_t start, std::uint64_t length, LockKind kind, bool wait) override {
        if (env_.on_lock_) env_.on_lock_(path_, start, kind);
        bool taken = !locks_exclude_ || base_->lock(start, length, kind, wait);
        ++(taken ? env_.counts_.lock_takes : env_.counts_.lock_refusals);
        return taken;
    }
    void unlock(std::uint64_t start, std::uint64_t length) noexcept override {
        ++env_.counts_.lock_drops;
        if (locks_exclude_) base_->unlock(start, length);
    }
    bool lock_conflicts(std::uint64_t start, std::uint64_t length, LockKind kind) override {
        return locks_exclude_ && base_->lock_conflicts(start, length, kind);
    }
    const unsigned char* map_head(std::size_t size) override {
        return mapping_ ? base_->map_head(size) : nullptr;
    }

private:
    [[noreturn]] void fail(int err, OsCall call) const { throw Error::os(err, call, path_); }

    // Keeps what [offset, offset + size) held within the file, to undo it.
    void remember(std::uint64_t offset, std::size_t size) {
        auto& p = env_.pending_[path_];
        std::uint64_t now = base_->size();
        FaultEnv::Undo u{offset, size, {}};
        if (offset < now) {
            u.old.resize(static_cast<std::size_t>(std::min<std::uint64_t>(size, now - offset)));
            u.old.resize(base_->read(offset, u.old.data(), u.old.size()));
        }
        p.undo.push_back(std::move(u));
    }

    FaultEnv& env_;
    std::string path_;
    std::unique_ptr<OsFile> base_;
    bool mapping_;
    bool locks_exclude_;
};

FaultEnv::FaultEnv(Env& base) : base_(base) {}
FaultEnv::~FaultEnv() = default;

void FaultEnv::fail_write_after(int n, int err) {
    fail_write_at_ = writes_ + n;
    fail_write_err_ = err;
}
void FaultEnv::fail_sync_after(int n, int err) {
    fail_sync_at_ = syncs_ + n;
    fail_sync_err_ = err;
}
void FaultEnv::short_write_after(int n) {
    short_at_ = writes_ + n;
}
void FaultEnv::stop_after(int n) {
    stop_at_ = writes_ + n;
}
void FaultEnv::clear_faults() {
    fail_write_at_ = fail_sync_at_ = short_at_ = stop_at_ = -1;
    stopped_ = false;
}

int FaultEnv::before_write(bool* half) {
    if (stopped_) return EIO;
    int n = writes_++;
    if (n == stop_at_) {
        stopped_ = true;
        return EIO;
    }
    if (n == fail_write_at_) {
        fail_write_at_ = -1;
        return fail_write_err_;
    }
    if (n == short_at_) {
        short_at_ = -1;
        *half = true;
        return EIO;
    }
    return 0;
}

int FaultEnv::before_sync() {
    if (stopped_) return EIO;
    int n = syncs_++;
    if (n == fail_sync_at_) {
        fail_sync_at_ = -1;
        return fail_sync_err_;
    }
    return 0;
}

std::unique_ptr<OsFile> FaultEnv::open(const std::string& path, OpenMode mode) {
    bool existed = base_.exists(path);
    std::unique_ptr<OsFile> base = base_.open(path, mode);
    auto it = pending_.find(path);
    const bool emptied = !existed || mode == OpenMode::Truncate || mode == OpenMode::CreateNew;
    if (it == pending_.end() || emptied) {
        // a file this Env has not seen counts as synced as it is
        Pending p;
        p.synced_size = emptied ? 0 : base->size();
        pending_[path] = std::move(p);
    }
    return std::make_unique<FaultFile>(*this, path, std::move(base));
}

void FaultEnv::rename(const std::string& from, const std::string& to) {
    base_.rename(from, to);
    auto it = pending_.find(from);
    if (it != pending_.end()) {
        pending_[to] = std::move(it->second);
        pending_.erase(it);
    }
}

void FaultEnv::repair(bool garble) {
    repaired_ = true;
    for (auto& [path, p] : pending_) {
        std::unique_ptr<OsFile> f;
        try {
            f = base_.open(path, OpenMode::ReadWrite);
        } catch (const Error&) {
            continue;  // renamed or removed since: nothing of it to undo
        }
        for (auto it = p.undo.rbegin(); it != p.undo.rend(); ++it) {
            if (garble) {
                std::vector<unsigned char> noise(it->size);
                random_bytes(noise.data(), noise.size());
                f->write(it->offset, noise.data(), noise.size());
            } else if (!it->old.empty()) {
                f->write(it->offset, it->old.data(), it->old.size());
            }
        }
        if (f->size() > p.synced_size && !garble) f->truncate(p.synced_size);
        p.undo.clear();
        p.synced_size = f->size();
    }
}

void FaultEnv::lose_unsynced() {
    repair(false);
}
void FaultEnv::garble_unsynced() {
    repair(true);
}

void FaultEnv::use_manual_clock() {
    manual_ = true;
    clock_us_ = base_.monotonic_ms() * 1000;
    wall_base_ = base_.wall_ms();
}
void FaultEnv::advance_ms(std::int64_t ms) {
    clock_us_ += ms * 1000;
}
std::int64_t FaultEnv::monotonic_ms() {
    return manual_ ? clock_us_ / 1000 : base_.monotonic_ms();
}
std::int64_t FaultEnv::wall_ms() {
    return manual_ ? wall_base_ + clock_us_ / 1000 : base_.wall_ms();
}
void FaultEnv::sleep_ms(int milliseconds) {
    sleep_us(milliseconds * 1000);
}
void FaultEnv::sleep_us(int microseconds) {
    slept_us_ += microseconds;
    if (on_sleep_) on_sleep_();
    if (manual_)
        clock_us_ += microseconds;
    else
        base_.sleep_us(microseconds);
}

}  // namespace files
