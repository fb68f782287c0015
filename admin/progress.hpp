#pragma once
// A progress bar for long work, on standard error while it is a terminal;
// nothing at all otherwise (a pipe, a file, a test). While a bar stands,
// anything written through std::cerr (or std::cout, when it is the terminal
// too) first takes it off the line, so no line is printed after it; the next
// show() draws it again.

#include <cstdint>
#include <memory>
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

    class Guard;  // the streams' watch, while the bar is on

private:
    std::string label_;
    bool on_;
    int shown_ = -1;  // the percentage last drawn
    std::unique_ptr<Guard> guard_;
};

}  // namespace admin
