/*
 * Feeds scripted keys to its caller and turns presented frames into text a test can compare.
 * present() keeps a copy of the latest frame, and read_key() shows that copy to the hook before
 * taking a key, so a test can check the screen and queue more keys. The render functions need only
 * a frame.
 */
#include "runtime/term/headless.hpp"

#include "runtime/text/cp866.hpp"

namespace term {

Headless::Headless(std::vector<int> script) : script_(script.begin(), script.end()) {}

void Headless::append(const std::vector<int>& keys) {
    script_.insert(script_.end(), keys.begin(), keys.end());
}

void Headless::append_text(std::string_view cp866_text) {
    append(keys_of(cp866_text));
}

void Headless::present(const Frame& frame) {
    frame_ = frame;
    ++presents_;
}

int Headless::read_key() {
    if (on_read_) on_read_(frame_);
    // The hook may have appended keys, so the script is looked at only now.
    if (script_.empty()) throw ScriptEnded();
    int k = script_.front();
    script_.pop_front();
    return k;
}

std::vector<int> keys_of(std::string_view cp866_text) {
    std::vector<int> keys;
    keys.reserve(cp866_text.size());
    // Through unsigned char: where char is signed, byte 0x80 would otherwise become -128, not key
    // 128.
    for (char c : cp866_text) keys.push_back(static_cast<unsigned char>(c));
    return keys;
}

std::string render_row(const Frame& frame, int row) {
    std::string out;
    for (int col = 0; col < kCols; ++col)
        cp866::append_utf8(out, cp866::glyph(frame.at(row, col).ch));
    return out;
}

std::string render_text(const Frame& frame) {
    std::string out;
    for (int row = 0; row < kRows; ++row) {
        std::string line = render_row(frame, row);
        // On an all-blank row the search gives npos, and npos + 1 wraps to 0, so the whole line is
        // erased.
        line.erase(line.find_last_not_of(' ') + 1);
        out += line;
        out += '\n';
    }
    return out;
}

std::string render_attrs(const Frame& frame, int row, int col, int count) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    // Stopping at kCols lets the default count work from any column.
    for (int c = col; c < col + count && c < kCols; ++c) {
        if (!out.empty()) out += ' ';
        std::uint8_t a = frame.at(row, c).attr;
        out += kHex[a >> 4];
        out += kHex[a & 0xF];
    }
    return out;
}

}  // namespace term
