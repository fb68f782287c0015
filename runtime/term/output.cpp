#include "runtime/term/output.hpp"

#include <iconv.h>

#include <cerrno>

#include "runtime/text/codeset.hpp"
#include "runtime/text/cp866.hpp"

namespace term {

struct Output::Tables {
    std::array<std::string, 256> glyphs;
    std::optional<TypedBytes> typed;  // none: a multi-byte codeset
};

namespace {

class Iconv {
public:
    Iconv(const std::string& to, const std::string& from)
        : cd_(::iconv_open(to.c_str(), from.c_str())) {}
    ~Iconv() {
        if (ok()) ::iconv_close(cd_);
    }
    Iconv(const Iconv&) = delete;
    Iconv& operator=(const Iconv&) = delete;
    bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

    // `in` converted whole, ending in the initial shift state; none with
    // errno EILSEQ (no such character) or EINVAL (a character cut short).
    std::optional<std::string> convert(std::string_view in) {
        char buf[32];
        char* src = const_cast<char*>(in.data());
        std::size_t src_left = in.size();
        char* dst = buf;
        std::size_t dst_left = sizeof buf;
        ::iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        bool done =
            ::iconv(cd_, &src, &src_left, &dst, &dst_left) != static_cast<std::size_t>(-1) &&
            ::iconv(cd_, nullptr, nullptr, &dst, &dst_left) != static_cast<std::size_t>(-1);
        if (!done) return std::nullopt;
        return std::string(buf, static_cast<std::size_t>(dst - buf));
    }

private:
    iconv_t cd_;
};

// What a glyph the codeset cannot show is drawn as.
char look_alike(char32_t cp) {
    if (cp == 0x2500) return '-';                  // ─
    if (cp == 0x2550) return '=';                  // ═
    if (cp == 0x2502 || cp == 0x2551) return '|';  // │ ║
    if (cp >= 0x2500 && cp <= 0x257F) return '+';  // corners, tees, crosses
    if (cp >= 0x2580 && cp <= 0x25A0) return '#';  // blocks, shades, ■
    return '?';
}

bool shows_safely(std::string_view bytes) {
    if (bytes.empty()) return false;
    for (char c : bytes) {
        auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7F || (b >= 0x80 && b <= 0x9F)) return false;
    }
    return true;
}

std::optional<TypedBytes> typed_bytes(const std::string& codeset) {
    Iconv from(std::string("UTF-8"), codeset);
    if (!from.ok()) return std::nullopt;
    TypedBytes typed{};
    for (int b = 0x80; b <= 0xFF; ++b) {
        char byte = static_cast<char>(b);
        auto utf8 = from.convert(std::string_view(&byte, 1));
        if (!utf8 && errno == EINVAL) return std::nullopt;  // a lead byte: multi-byte
        if (!utf8 || utf8->empty()) continue;
        std::size_t pos = 0;
        char32_t cp = cp866::decode_utf8(*utf8, pos);
        // No C1 control and no ASCII from a byte above 0x7F.
        if (pos == utf8->size() && cp >= 0xA0)
            typed[static_cast<std::size_t>(b - 0x80)] = cp866::from_unicode(cp);
    }
    return typed;
}

}  // namespace

Output output_for_codeset(std::string_view codeset) {
    switch (codeset::reading_of(codeset)) {
        case codeset::Reading::kUtf8:
            return Output::kUtf8;
        case codeset::Reading::kCp866:
            return Output::kCp866;
        case codeset::Reading::kIconv:
            break;
    }
    Iconv to(std::string(codeset), "UTF-8");
    if (!to.ok()) return Output::kUtf8;
    auto tables = std::make_shared<Output::Tables>();
    for (int b = 0; b < 256; ++b) {
        char32_t cp = cp866::glyph(static_cast<std::uint8_t>(b));
        std::string utf8;
        cp866::append_utf8(utf8, cp);
        auto bytes = to.convert(utf8);
        tables->glyphs[static_cast<std::size_t>(b)] =
            bytes && shows_safely(*bytes) ? *bytes : std::string(1, look_alike(cp));
    }
    tables->typed = typed_bytes(std::string(codeset));
    Output out(Output::Kind::kConverted);
    out.tables_ = std::move(tables);
    return out;
}

void Output::append(std::string& out, std::uint8_t ch) const {
    if (kind_ == Kind::kUtf8) {
        cp866::append_utf8(out, cp866::glyph(ch));
    } else if (kind_ == Kind::kConverted) {
        out += tables_->glyphs[ch];
    } else if (ch == 0x00) {
        out += ' ';
    } else if (ch < 0x20 || ch == 0x7F) {
        out += '?';  // the PC glyphs of control bytes have no CP866 byte to show them
    } else if (ch == 0x9B) {
        // 'Ы' is the 8-bit CSI to a terminal outside UTF-8 mode (the Linux
        // console reads it so whatever its settings): shown as 'ы'.
        out += static_cast<char>(0xEB);
    } else {
        out += static_cast<char>(ch);
    }
}

const TypedBytes* Output::typed() const {
    return kind_ == Kind::kConverted && tables_->typed ? &*tables_->typed : nullptr;
}

}  // namespace term
