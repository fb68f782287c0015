/*
 * Replays the renderer's output into a Frame that a test can compare with the one it asked to have
 * drawn. feed() passes characters to put() and escape sequences to csi(), which hands colour
 * parameters on to sgr(). Position, pending wrap and attribute carry over between calls, so output
 * may come in pieces as long as no sequence or UTF-8 character is split. Drawing stops once error
 * is set, so check error before screen.
 */
#pragma once
// A strict model of the terminal the renderer writes to, for the tests: it
// understands exactly the sequences the renderer may send and records any
// other control byte as an error.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "runtime/term/renderer.hpp"
#include "runtime/text/cp866.hpp"

namespace term::testing {

class Vt {
public:
    // Bytes are taken in rising order, so a glyph shared by two of them reads back as the higher
    // one. Byte 0 is left out.
    Vt(Output output, Colours colours) : output_(output), colours_(colours) {
        for (int b = 1; b < 256; ++b) from_glyph_[cp866::glyph(static_cast<std::uint8_t>(b))] = b;
    }

    Frame screen;  // what is seen, with the cursor
    std::string error;

    void feed(std::string_view bytes) {
        for (std::size_t i = 0; i < bytes.size() && error.empty();) {
            auto b = static_cast<unsigned char>(bytes[i]);
            if (b == 0x1B) {
                i = csi(bytes, i);
            } else if (b == '\r') {
                col_ = 0, wrap_ = false, ++i;
            } else if (b == '\n') {
                if (row_ < kRows - 1) ++row_;
                wrap_ = false, ++i;
            } else if (b < 0x20 || b == 0x7F || (output_ == Output::kCp866 && b == 0x9B)) {
                // In CP866 0x9B is the letter Ы, but a terminal can take that byte for a one-byte
                // CSI.
                error = "control byte " + std::to_string(b) + " at " + std::to_string(i);
            } else if (output_ == Output::kCp866) {
                put(b), ++i;
            } else {
                // Moves i past the character; broken UTF-8 comes back as U+FFFD, which has no
                // glyph here and so ends in an error.
                char32_t cp = cp866::decode_utf8(bytes, i);
                auto it = from_glyph_.find(cp);
                if (it == from_glyph_.end())
                    error = "no glyph " + std::to_string(cp);
                else
                    put(static_cast<std::uint8_t>(it->second));
            }
        }
        screen.cursor_row = row_;
        screen.cursor_col = col_;
    }

private:
    void put(std::uint8_t ch) {
        // A full row leaves the cursor on the last column with wrap_ set. Only another character
        // straight after it is an error; a carriage return, line feed or CSI clears the flag
        // first.
        if (wrap_) error = "relies on the terminal's wrap";
        screen.at(row_, col_) = Cell{ch, attr_};
        if (col_ + 1 < kCols)
            ++col_;
        else
            wrap_ = true;
    }

    std::size_t csi(std::string_view s, std::size_t i) {
        if (i + 1 >= s.size() || s[i + 1] != '[') {
            error = "not a CSI";
            return i;
        }
        std::size_t j = i + 2;
        bool priv = j < s.size() && s[j] == '?';
        if (priv) ++j;
        std::string params;
        while (j < s.size() && ((s[j] >= '0' && s[j] <= '9') || s[j] == ';')) params += s[j++];
        if (j >= s.size()) {
            error = "cut-off sequence";
            return j;
        }
        char final = s[j];
        std::vector<int> p;
        std::size_t start = 0;
        // An empty parameter counts as 0, so "5;" gives {5, 0}; no parameters at all give an empty
        // list.
        while (!params.empty() && start <= params.size()) {
            std::size_t end = params.find(';', start);
            if (end == std::string::npos) end = params.size();
            p.push_back(end > start ? std::stoi(params.substr(start, end - start)) : 0);
            start = end + 1;
        }
        // Missing and zero both mean the default, so a bare H goes to row 1, column 1, which is
        // cell (0, 0).
        auto arg = [&](std::size_t k, int dflt) { return k < p.size() && p[k] ? p[k] : dflt; };
        wrap_ = false;
        if (priv) {
            if (params != "25" || (final != 'h' && final != 'l')) error = "private " + params;
            screen.cursor_visible = final == 'h';
        } else if (final == 'H') {
            row_ = arg(0, 1) - 1, col_ = arg(1, 1) - 1;
        } else if (final == 'A') {
            row_ -= arg(0, 1);
        } else if (final == 'B') {
            row_ += arg(0, 1);
        } else if (final == 'C') {
            col_ += arg(0, 1);
        } else if (final == 'D') {
            col_ -= arg(0, 1);
        } else if (final == 'J' && params == "2") {
            for (Cell& c : screen.cells) c = Cell{' ', attr_};
        } else if (final == 'm') {
            if (p.empty()) p.push_back(0);
            for (int v : p) sgr(v);
        } else {
            error = std::string("unexpected final ") + final;
        }
        // Real terminals stop such moves at the edge; here they are errors, which also keeps put()
        // from indexing outside the screen.
        if (row_ < 0 || row_ >= kRows || col_ < 0 || col_ >= kCols) error = "cursor off screen";
        return j + 1;
    }

    // The attribute holds the foreground in bits 0-3, the background in 4-6 and hi in 7. With
    // kBasic8 a bright foreground comes from 1 and hi from 5; otherwise they come from 90-97 and
    // 100-107. So 1;37;44 with kBasic8 and 97;44 without it both turn 0x07 into 0x1F.
    void sgr(int v) {
        static constexpr int kPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};  // ANSI to PC order
        int fg = attr_ & 0x0F, bg = (attr_ >> 4) & 7, hi = attr_ >> 7;
        bool basic = colours_ == Colours::kBasic8;
        if (v == 0)
            fg = 7, bg = 0, hi = 0;
        else if (basic && v == 1)
            fg |= 8;
        else if (basic && v == 22)
            fg &= 7;
        else if (basic && v == 5)
            hi = 1;
        else if (basic && v == 25)
            hi = 0;
        else if (v >= 30 && v <= 37)
            fg = (basic ? fg & 8 : 0) | kPc[v - 30];
        else if (!basic && v >= 90 && v <= 97)
            fg = 8 | kPc[v - 90];
        else if (v >= 40 && v <= 47)
            bg = kPc[v - 40], hi = basic ? hi : 0;
        else if (!basic && v >= 100 && v <= 107)
            bg = kPc[v - 100], hi = 1;
        else
            error = "SGR " + std::to_string(v);
        attr_ = static_cast<std::uint8_t>(fg | bg << 4 | hi << 7);
    }

    Output output_;
    Colours colours_;
    std::map<char32_t, int> from_glyph_;
    int row_ = 0, col_ = 0;
    bool wrap_ = false;
    std::uint8_t attr_ = 0x07;
};

}  // namespace term::testing
