#pragma once
// Locales of the codesets a club's stations may use, made with localedef
// (the machine may have none of them installed) into a directory the
// programs are given as LOCPATH, and one passphrase as each of those
// codesets types it.

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace test_support {

// The LOCPATH that holds ru_RU.<charmap> for each of `charmaps` (IBM866,
// KOI8-R, CP1251, UTF-8...), made once under LOANDEX_TEST_TMP (else the
// system's temporary directory) and kept for the tests after; none when
// localedef is not installed. Throws std::runtime_error with localedef's
// message when it fails.
std::optional<std::string> russian_locales(const std::vector<std::string>& charmaps);

// "ёлка у клуба" (12 characters), typed under a locale of each codeset.
struct Typed {
    const char* charmap;  // as localedef -f and nl_langinfo(CODESET) name it
    std::string bytes;
};
inline const std::string kPassphrase = "ёлка у клуба";
inline const Typed kPassphraseTyped[] = {
    {"UTF-8", kPassphrase},
    {"IBM866", "\xF1\xAB\xAA\xA0 \xE3 \xAA\xAB\xE3\xA1\xA0"},
    {"KOI8-R", "\xA3\xCC\xCB\xC1 \xD5 \xCB\xCC\xD5\xC2\xC1"},
    {"CP1251", "\xB8\xEB\xEA\xE0 \xF3 \xEA\xEB\xF3\xE1\xE0"},
};
// Its bytes in one of those codesets.
inline const std::string& passphrase_in(std::string_view charmap) {
    for (const Typed& typed : kPassphraseTyped)
        if (typed.charmap == charmap) return typed.bytes;
    throw std::invalid_argument("no passphrase typed in " + std::string(charmap));
}

}  // namespace test_support
