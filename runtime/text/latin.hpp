#pragma once
// The one rule by which Latin letters lose their case: a-z become A-Z and
// every other byte stays, Cyrillic letters too. Keys folded for comparison,
// entry fields that take capitals and the keeper's import all follow it.
// Header-only, so that every layer may use it, the data-file services too.

namespace cp866 {

constexpr char latin_upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

constexpr unsigned char latin_upper(unsigned char c) {
    return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 'a' + 'A') : c;
}

}  // namespace cp866
