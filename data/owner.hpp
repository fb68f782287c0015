#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace data {

// The data files' owner secret, from which their scrambling key comes: the
// setting LOANDEX_OWNER, its bytes as given (nothing converted or
// normalised), else the built-in identifier.
std::string owner_identifier();

// Why `value` cannot be LOANDEX_OWNER, or none when it can: it is an
// identifier of exactly 4 characters or a passphrase of at least 12, each a
// printable character of the terminal's codeset, counted as that codeset
// counts them. cp866: the codeset is CP866 (one byte, one character, the
// control bytes 0x00-0x1F and 0x7F refused); otherwise UTF-8 (code points:
// invalid sequences and the control characters U+0000-U+001F, U+007F-U+009F
// refused).
std::optional<std::string> owner_setting_fault(std::string_view value, bool cp866);
// The same for this process's setting; none when it is unset (the built-in
// identifier).
std::optional<std::string> owner_setting_fault(bool cp866);

}  // namespace data
