/*
 * Draws a percentage bar on the terminal's current line and clears it before other stream output
 * lands there. show() writes the bar and sets the shared flag standing; a Guard swaps the buffers
 * of std::cerr and std::cout for ClearingBufs, which run take_off() before they forward a write.
 * Bars that overlap share that one flag, and the one that found the streams unwatched holds the
 * Guard.
 */
#include "admin/progress.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <streambuf>

namespace admin {
namespace {

bool standing = false;  // a bar is drawn on the terminal's last line

void take_off() {
    if (!standing) return;
    std::fputs("\r\x1b[K", stderr);
    std::fflush(stderr);
    standing = false;
}

// Passes everything on to `to`, taking a standing bar off the line first.
class ClearingBuf final : public std::streambuf {
public:
    explicit ClearingBuf(std::streambuf* to) : to_(to) {}
    std::streambuf* to() const { return to_; }

protected:
    // No put area is ever set, so single characters land here and longer writes in xsputn():
    // nothing is held back in this buffer.
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        take_off();
        return to_->sputc(traits_type::to_char_type(c));
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        take_off();
        return to_->sputn(s, n);
    }
    int sync() override { return to_->pubsync(); }

private:
    std::streambuf* to_;
};

}  // namespace

class ProgressBar::Guard {
public:
    Guard() : err_(std::cerr.rdbuf()), out_(std::cout.rdbuf()) {
        std::cerr.rdbuf(&err_);
        if (isatty(1) == 1) std::cout.rdbuf(&out_);
    }
    // Flushes while out_ still exists, then puts a stream's buffer back only if ours is still
    // installed, so one set later by other code stays.
    ~Guard() {
        std::cout.flush();
        if (std::cout.rdbuf() == &out_) std::cout.rdbuf(out_.to());
        if (std::cerr.rdbuf() == &err_) std::cerr.rdbuf(err_.to());
    }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

private:
    ClearingBuf err_, out_;
};

ProgressBar::ProgressBar(std::string label) : label_(std::move(label)), on_(isatty(2) == 1) {
    // an inner bar (one of several at once) leaves the watch to the outer
    if (on_ && !standing && dynamic_cast<ClearingBuf*>(std::cerr.rdbuf()) == nullptr)
        guard_ = std::make_unique<Guard>();
}

ProgressBar::~ProgressBar() {
    if (on_) take_off();
}

void ProgressBar::show(std::uint64_t done, std::uint64_t total) {
    if (!on_ || total == 0) return;
    // Capped at 100 even when done exceeds total: 45 of 60 gives 75, which fills 75 * 30 / 100 =
    // 22 cells.
    const int percent = static_cast<int>(std::min<std::uint64_t>(done, total) * 100 / total);
    // An unchanged percentage is drawn again only if other output has taken the bar off.
    if (percent == shown_ && standing) return;
    shown_ = percent;
    constexpr int kWidth = 30;
    std::string bar(kWidth, ' ');
    for (int i = 0; i < percent * kWidth / 100; ++i) bar[static_cast<std::size_t>(i)] = '#';
    // Goes through stdio because std::cerr's watched buffer would call take_off() first.
    std::fprintf(stderr, "\r%s [%s] %3d%%", label_.c_str(), bar.c_str(), percent);
    std::fflush(stderr);
    standing = true;
}

}  // namespace admin
