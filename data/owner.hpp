#pragma once
// The data files' owner secret, from which their scrambling key comes: the
// setting LOANDEX_OWNER read in the terminal's codeset (the locale's:
// UTF-8, CP866, KOI8-R, CP1251 or any other iconv knows; the C locale's
// counts as UTF-8), taken as its UTF-8 text, so that the same secret typed
// under any codeset opens the same files.

#include <optional>
#include <string>
#include <string_view>

namespace data {

// The owner secret as the files take it: LOANDEX_OWNER's UTF-8 text in the
// locale's codeset, else (unset) the built-in identifier. A setting that
// owner_setting_fault() refuses is its bytes as given (the programs stop on
// the fault before using it).
std::string owner_identifier();
// LOANDEX_OWNER's bytes as given where they are not owner_identifier()'s
// (a non-ASCII secret of a codeset other than UTF-8), else empty: what the
// key of a set made before the secret was read in its codeset came from.
std::string owner_as_given();

// The secret `value` typed in `codeset` (a name nl_langinfo(CODESET) gives)
// as UTF-8 text; none when owner_setting_fault refuses it.
std::optional<std::string> owner_secret(std::string_view value, std::string_view codeset);

// Why `value`, typed in `codeset`, cannot be LOANDEX_OWNER, or none when it
// can: an identifier of exactly 4 characters or a passphrase of at least 12,
// each a printable character of the codeset, counted as characters of it. A
// control character (U+0000-U+001F, U+007F-U+009F) and bytes that are no
// character of the codeset are refused; the message names the codeset.
std::optional<std::string> owner_setting_fault(std::string_view value, std::string_view codeset);
// The same for this process's setting in the locale's codeset; none when it
// is unset (the built-in identifier).
std::optional<std::string> owner_setting_fault();

}  // namespace data
