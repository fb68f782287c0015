#pragma once
// A progress bar for long work, on standard error while it is a terminal;
// nothing at all otherwise (a pipe, a file, a test).

#include <cstdint>
#include <string>

#include "runtime/files/keeper.hpp"

namespace admin {

class ProgressBar {
public:
    explicit ProgressBar(std::string label);
    ~ProgressBar();  // takes the bar off the line
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

    void show(std::uint64_t done, std::uint64_t total);
    files::Progress callback() {
        return [this](std::uint64_t done, std::uint64_t total) { show(done, total); };
    }

private:
    std::string label_;
    bool on_;
    int shown_ = -1;  // the percentage last drawn
};

}  // namespace admin
