/*
 * Converts between variables and the fixed-width text of a field, in both directions. The
 * picture's kind picks the conversion; a String picture over a number variable goes through
 * decimal text. Reading checks the text first and touches the variable only once a value has been
 * found.
 */
#include "runtime/screen/dates.hpp"
#include "runtime/screen/decimal.hpp"
#include "runtime/screen/screen.hpp"
#include "runtime/text/fit.hpp"

namespace screen {

using cp866::fit;

namespace {

// Fills the digit slots from the right, stepping over the dashes: 1234 becomes "00-12-34". The
// sign is dropped and only the low six digits are kept.
std::string format_phone(std::int64_t n) {
    if (n < 0) n = -n;
    n %= 1000000;
    std::string s = "00-00-00";
    for (int slot : {7, 6, 4, 3, 1, 0}) {
        s[static_cast<std::size_t>(slot)] = static_cast<char>('0' + n % 10);
        n /= 10;
    }
    return s;
}

// The six digits of "nn-nn-nn" as one number, blanks read as zeros.
std::optional<std::int64_t> parse_phone(std::string_view shown) {
    std::string s = fit(shown, 8);
    // A blank may stand for a dash, so an entirely blank field reads as 0.
    if ((s[2] != '-' && s[2] != ' ') || (s[5] != '-' && s[5] != ' ')) return std::nullopt;
    std::int64_t n = 0;
    for (int slot : {0, 1, 3, 4, 6, 7}) {
        char ch = s[static_cast<std::size_t>(slot)];
        if (ch != ' ' && (ch < '0' || ch > '9')) return std::nullopt;
        // A blank keeps its decimal place: " 1-23-45" gives 12345.
        n = n * 10 + (ch == ' ' ? 0 : ch - '0');
    }
    return n;
}

}  // namespace

std::string format(const Picture& picture, const Var& var) {
    switch (picture.kind) {
        case Picture::Kind::Date:
            return format_date(static_cast<std::int32_t>(var.number()));
        case Picture::Kind::Phone:
            return format_phone(var.number());
        case Picture::Kind::String:
            break;
    }
    return fit(var.text(), picture.width);
}

bool store(const Picture& picture, std::string_view shown, const Var& var) {
    switch (picture.kind) {
        case Picture::Kind::Date: {
            auto day = parse_date(shown);
            if (!day) return false;
            var.set_number(*day);
            return true;
        }
        case Picture::Kind::Phone: {
            auto n = parse_phone(shown);
            if (!n) return false;
            var.set_number(*n);
            return true;
        }
        case Picture::Kind::String:
            break;
    }
    // A String picture can sit over a number; blank text then means 0 instead of a failed read.
    if (var.is_number()) {
        if (std::string_view(shown).find_first_not_of(' ') == std::string_view::npos) {
            var.set_number(0);
            return true;
        }
        auto n = detail::read_decimal(shown);
        if (!n || !var.holds(*n)) return false;  // a number too large for it is refused
        var.set_number(*n);
        return true;
    }
    var.set_text(fit(shown, picture.width));
    return true;
}

}  // namespace screen
