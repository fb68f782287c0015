#include "runtime/files/fault_env.hpp"

#include <cerrno>
#include <cstring>

#include "runtime/files/cipher.hpp"

namespace files {

class FaultFile final : public OsFile {
public:
    FaultFile(FaultEnv& env, std::string path, std::unique_ptr<OsFile> base)
        : env_(env), path_(std::move(path)), base_(std::move(base)), mapping_(env.mapping_) {}

    int read(std::uint64_t offset, void* data, std::size_t size, std::size_t* got) override {
        if (env_.on_read_) env_.on_read_(path_, offset);
        int rc = base_->read(offset, data, size, got);
        if (env_.on_read_done_) env_.on_read_done_(path_, offset);
        return rc;
    }

    int write(std::uint64_t offset, const void* data, std::size_t size) override {
        bool half = false;
        if (int err = env_.before_write(&half); err != 0 && !half) return err;
        remember(offset, size);
        int rc = base_->write(offset, data, half ? size / 2 : size);
        return half ? EIO : rc;
    }

    int sync() override {
        if (int err = env_.before_sync(); err != 0) return err;
        int rc = base_->sync();
        if (rc == 0) {
            auto& p = env_.pending_[path_];
            p.undo.clear();
            base_->size(&p.synced_size);
        }
        return rc;
    }

    int size(std::uint64_t* bytes) override { return base_->size(bytes); }

    int truncate(std::uint64_t bytes) override {
        bool half = false;
        if (int err = env_.before_write(&half); err != 0) return err;
        std::uint64_t old = 0;
        base_->size(&old);
        if (bytes < old) remember(bytes, static_cast<std::size_t>(old - bytes));
        return base_->truncate(bytes);
    }

    int lock(std::uint64_t start, std::uint64_t length, LockKind kind, bool wait) override {
        return base_->lock(start, length, kind, wait);
    }
    const unsigned char* map_head(std::size_t size) override {
        return mapping_ ? base_->map_head(size) : nullptr;
    }

private:
    // Keeps what [offset, offset + size) held within the file, to undo it.
    void remember(std::uint64_t offset, std::size_t size) {
        auto& p = env_.pending_[path_];
        std::uint64_t now = 0;
        base_->size(&now);
        FaultEnv::Undo u{offset, size, {}};
        if (offset < now) {
            u.old.resize(static_cast<std::size_t>(std::min<std::uint64_t>(size, now - offset)));
            std::size_t got = 0;
            base_->read(offset, u.old.data(), u.old.size(), &got);
            u.old.resize(got);
        }
        p.undo.push_back(std::move(u));
    }

    FaultEnv& env_;
    std::string path_;
    std::unique_ptr<OsFile> base_;
    bool mapping_;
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
void FaultEnv::short_write_after(int n) { short_at_ = writes_ + n; }
void FaultEnv::stop_after(int n) { stop_at_ = writes_ + n; }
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

int FaultEnv::open(const std::string& path, OpenMode mode, std::unique_ptr<OsFile>* file) {
    std::unique_ptr<OsFile> base;
    bool existed = base_.exists(path);
    if (int rc = base_.open(path, mode, &base); rc != 0) return rc;
    auto it = pending_.find(path);
    if (it == pending_.end() || !existed || mode == OpenMode::Truncate) {
        // a file this Env has not seen counts as synced as it is
        Pending p;
        if (!existed || mode == OpenMode::Truncate) p.synced_size = 0;
        else base->size(&p.synced_size);
        pending_[path] = std::move(p);
    }
    *file = std::make_unique<FaultFile>(*this, path, std::move(base));
    return 0;
}

int FaultEnv::rename(const std::string& from, const std::string& to) {
    int rc = base_.rename(from, to);
    if (rc == 0) {
        auto it = pending_.find(from);
        if (it != pending_.end()) {
            pending_[to] = std::move(it->second);
            pending_.erase(it);
        }
    }
    return rc;
}

void FaultEnv::repair(bool garble) {
    for (auto& [path, p] : pending_) {
        std::unique_ptr<OsFile> f;
        if (base_.open(path, OpenMode::ReadWrite, &f) != 0) continue;
        for (auto it = p.undo.rbegin(); it != p.undo.rend(); ++it) {
            if (garble) {
                std::vector<unsigned char> noise(it->size);
                random_bytes(noise.data(), noise.size());
                f->write(it->offset, noise.data(), noise.size());
            } else if (!it->old.empty()) {
                f->write(it->offset, it->old.data(), it->old.size());
            }
        }
        std::uint64_t now = 0;
        f->size(&now);
        if (now > p.synced_size && !garble) f->truncate(p.synced_size);
        p.undo.clear();
        f->size(&p.synced_size);
    }
}

void FaultEnv::lose_unsynced() { repair(false); }
void FaultEnv::garble_unsynced() { repair(true); }

void FaultEnv::use_manual_clock() {
    manual_ = true;
    clock_ = base_.monotonic_ms();
    wall_base_ = base_.wall_ms();
}
void FaultEnv::advance_ms(std::int64_t ms) { clock_ += ms; }
std::int64_t FaultEnv::monotonic_ms() { return manual_ ? clock_ : base_.monotonic_ms(); }
std::int64_t FaultEnv::wall_ms() { return manual_ ? wall_base_ + clock_ : base_.wall_ms(); }
void FaultEnv::sleep_ms(int milliseconds) {
    slept_ += milliseconds;
    if (on_sleep_) on_sleep_();
    if (manual_) clock_ += milliseconds;
    else base_.sleep_ms(milliseconds);
}

}  // namespace files
