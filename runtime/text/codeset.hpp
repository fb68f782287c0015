#pragma once
// The codeset of the terminal's text, as the locale names it, and text of a
// codeset read as UTF-8. The one place both programs learn the codeset from:
// the terminal (what it draws and reads) and the owner secret.

#include <optional>
#include <string>
#include <string_view>

namespace codeset {

// nl_langinfo(CODESET) of the character type of the locale the environment
// names (LC_ALL, LC_CTYPE, LANG, as setlocale(LC_ALL, "") reads them); ""
// when the system has no such locale. The process's own locale is left as
// it was. REQUIRES: no other thread uses the locale meanwhile.
std::string of_locale();

enum class Reading {
    kUtf8,   // UTF-8; also "", the C locale's ASCII (which says nothing of the
             // terminal) and a codeset iconv does not know
    kCp866,  // CP866 (IBM866): the program's own bytes
    kIconv,  // another codeset, through iconv (KOI8-R, CP1251, GB18030...)
};
// How text of the codeset `name` is read.
Reading reading_of(std::string_view name);

// `bytes` of the codeset `name`, read as reading_of(name) says, as UTF-8;
// none when they are not a sequence of whole characters of it (for UTF-8:
// well-formed only, no overlong form, surrogate or code point past U+10FFFF).
// Control characters are converted like any other.
std::optional<std::string> to_utf8(std::string_view name, std::string_view bytes);

}  // namespace codeset
