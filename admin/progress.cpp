/*
 * Draws a percentage bar over and over on one line of standard error and wipes it on destruction;
 * when standard error is no terminal, nothing is written.
 */
#include "admin/progress.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace admin {

ProgressBar::ProgressBar(std::string label) : label_(std::move(label)), on_(isatty(2) == 1) {}

ProgressBar::~ProgressBar() {
    if (on_ && shown_ >= 0) std::fputs("\r\x1b[K", stderr);
}

void ProgressBar::show(std::uint64_t done, std::uint64_t total) {
    if (!on_ || total == 0) return;
    // Done may pass a total that was counted earlier, so it is held to it: 120 of 100 shows 100%.
    const int percent = static_cast<int>(std::min<std::uint64_t>(done, total) * 100 / total);
    if (percent == shown_) return;
    shown_ = percent;
    constexpr int kWidth = 30;
    std::string bar(kWidth, ' ');
    // Rounded down: 55 percent fills 16 of the 30 places.
    for (int i = 0; i < percent * kWidth / 100; ++i) bar[static_cast<std::size_t>(i)] = '#';
    std::fprintf(stderr, "\r%s [%s] %3d%%", label_.c_str(), bar.c_str(), percent);
    std::fflush(stderr);
}

}  // namespace admin
