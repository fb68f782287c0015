#include "runtime/text/codeset.hpp"

#include <iconv.h>
#include <langinfo.h>
#include <locale.h>

#include <cctype>
#include <cerrno>

#include "runtime/text/cp866.hpp"

namespace codeset {

namespace {

// The name without case, '-' and '_': "UTF-8", "utf8" and "UTF8" are one.
std::string folded(std::string_view name) {
    std::string out;
    for (char c : name)
        if (c != '-' && c != '_')
            out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

iconv_t open_from(std::string_view name) {
    return ::iconv_open("UTF-8", std::string(name).c_str());
}

const iconv_t kNoIconv = reinterpret_cast<iconv_t>(-1);

std::optional<std::string> well_formed_utf8(std::string_view bytes) {
    for (std::size_t pos = 0; pos < bytes.size();) {
        const std::size_t from = pos;
        const char32_t c = cp866::decode_utf8(bytes, pos);
        // what was read must be the shortest form of a code point that is no
        // surrogate: decode_utf8 takes overlong forms and surrogates as they come
        std::string again;
        if (c < 0x110000 && (c < 0xD800 || c > 0xDFFF)) cp866::append_utf8(again, c);
        if (again != bytes.substr(from, pos - from)) return std::nullopt;
    }
    return std::string(bytes);
}

std::optional<std::string> through_iconv(iconv_t cd, std::string_view bytes) {
    std::string out(bytes.size() * 2 + 16, '\0');
    char* src = const_cast<char*>(bytes.data());
    std::size_t src_left = bytes.size();
    std::size_t written = 0;
    for (bool flushing = false;;) {
        char* dst = out.data() + written;
        std::size_t dst_left = out.size() - written;
        const std::size_t r = flushing ? ::iconv(cd, nullptr, nullptr, &dst, &dst_left)
                                       : ::iconv(cd, &src, &src_left, &dst, &dst_left);
        written = out.size() - dst_left;
        if (r == static_cast<std::size_t>(-1)) {
            if (errno != E2BIG) return std::nullopt;  // EILSEQ: no character; EINVAL: cut short
            out.resize(out.size() * 2);
            continue;
        }
        if (flushing) break;
        flushing = true;  // back to the initial shift state
    }
    out.resize(written);
    return out;
}

}  // namespace

std::string of_locale() {
    // setlocale and back rather than newlocale, which in glibc leaks its copy
    // of LOCPATH when that is set
    const char* now = ::setlocale(LC_CTYPE, nullptr);
    const std::string saved = now ? now : "C";
    if (!::setlocale(LC_CTYPE, "")) return "";
    std::string name = ::nl_langinfo(CODESET);
    ::setlocale(LC_CTYPE, saved.c_str());
    return name;
}

Reading reading_of(std::string_view name) {
    const std::string f = folded(name);
    if (f == "cp866" || f == "ibm866") return Reading::kCp866;
    if (f.empty() || f == "utf8" || f == "ansix3.41968" || f == "ascii" || f == "usascii")
        return Reading::kUtf8;
    iconv_t cd = open_from(name);
    if (cd == kNoIconv) return Reading::kUtf8;
    ::iconv_close(cd);
    return Reading::kIconv;
}

std::optional<std::string> to_utf8(std::string_view name, std::string_view bytes) {
    const Reading reading = reading_of(name);
    if (reading == Reading::kCp866) return cp866::to_utf8(bytes);
    iconv_t cd = reading == Reading::kIconv ? open_from(name) : kNoIconv;
    if (cd == kNoIconv) return well_formed_utf8(bytes);
    std::optional<std::string> out = through_iconv(cd, bytes);
    ::iconv_close(cd);
    return out;
}

}  // namespace codeset
