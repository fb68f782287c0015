/*
 * Lets a variable be read and written as text or as a number, whichever of the two it holds,
 * converting on the way. With neither pointer set, reads give empty text or 0 and writes do
 * nothing.
 */
#include <cstring>

#include "runtime/screen/decimal.hpp"
#include "runtime/screen/screen.hpp"
#include "runtime/text/fit.hpp"

namespace screen {

using detail::read_decimal;

std::string Var::text() const {
    if (text_ != nullptr) return std::string(text_, size_);
    if (number_ != nullptr) return std::to_string(get_(number_));
    return {};
}

void Var::set_text(std::string_view value) const {
    if (text_ != nullptr) {
        std::memcpy(text_, cp866::fit(value, static_cast<int>(size_)).data(), size_);
    } else if (number_ != nullptr) {
        // Text that cannot be read stores 0 instead of keeping the old number.
        set_(number_, read_decimal(value).value_or(0));
    }
}

std::int64_t Var::number() const {
    if (number_ != nullptr) return get_(number_);
    if (text_ != nullptr) return read_decimal(std::string_view(text_, size_)).value_or(0);
    return 0;
}

void Var::set_number(std::int64_t value) const {
    if (number_ != nullptr)
        set_(number_, value);
    else if (text_ != nullptr)
        set_text(std::to_string(value));
}

}  // namespace screen
