/*
 * Turns the LOANDEX_OWNER setting into the secret the data files take, or into a message saying
 * why it is refused. The private read() converts and checks, and the public functions differ in
 * what they keep of its result: the text, the fault or the raw bytes. Nothing is cached, so a
 * function that uses the environment reads it afresh on each call.
 */
#include "data/owner.hpp"

#include <cstdlib>

#include "runtime/text/codeset.hpp"
#include "runtime/text/cp866.hpp"

namespace data {

namespace {

constexpr const char* kBuiltIn = "RTWP";
constexpr std::size_t kIdentifierLength = 4;
constexpr std::size_t kShortestPassphrase = 12;

// `value` read in `codeset`, or why not.
struct Reading {
    std::string text;  // UTF-8
    std::optional<std::string> fault;
};

// Length is counted in decoded characters, not bytes: four Cyrillic letters take 8 bytes of UTF-8
// but count as 4 and pass, while 5 to 11 characters are refused.
Reading read(std::string_view value, std::string_view codeset) {
    const bool utf8 = codeset::reading_of(codeset) == codeset::Reading::kUtf8;
    const std::string name = utf8 ? std::string("UTF-8") : std::string(codeset);
    // Starts with a full stop because it is appended to the fault's opening words.
    std::string rule =
        ". It must be unset (the built-in identifier), an identifier of exactly 4 characters or "
        "a passphrase of at least 12, of printable characters of the terminal's codeset (" +
        name + ").";
    Reading r;
    std::optional<std::string> text = codeset::to_utf8(codeset, value);
    if (!text) {
        r.fault = "LOANDEX_OWNER holds bytes that are no character of " + name + rule;
        return r;
    }
    std::size_t length = 0;
    for (std::size_t pos = 0; pos < text->size(); ++length) {
        const char32_t c = cp866::decode_utf8(*text, pos);
        if (c < 0x20 || (c >= 0x7F && c < 0xA0)) {
            r.fault =
                "LOANDEX_OWNER holds a byte that is not a printable character (a control "
                "character)" +
                rule;
            return r;
        }
    }
    if (length == 0)
        r.fault = "LOANDEX_OWNER is set but empty" + rule;
    else if (length != kIdentifierLength && length < kShortestPassphrase)
        r.fault = "LOANDEX_OWNER has " + std::to_string(length) + " characters" + rule;
    // Set even after a length fault, so callers test `fault` before using the text.
    r.text = std::move(*text);
    return r;
}

}  // namespace

std::string owner_identifier() {
    const char* setting = std::getenv("LOANDEX_OWNER");
    if (!setting) return kBuiltIn;
    Reading r = read(setting, codeset::of_locale());
    return r.fault ? std::string(setting) : std::move(r.text);
}

std::string owner_as_given() {
    const char* setting = std::getenv("LOANDEX_OWNER");
    // The unset test must come first, as a null pointer cannot be compared as a string. A refused
    // setting gives "" too, because owner_identifier() then returns the same bytes.
    if (!setting || owner_identifier() == setting) return "";
    return setting;
}

std::optional<std::string> owner_secret(std::string_view value, std::string_view codeset) {
    Reading r = read(value, codeset);
    if (r.fault) return std::nullopt;
    return std::move(r.text);
}

std::optional<std::string> owner_setting_fault(std::string_view value, std::string_view codeset) {
    return read(value, codeset).fault;
}

std::optional<std::string> owner_setting_fault() {
    const char* setting = std::getenv("LOANDEX_OWNER");
    if (!setting) return std::nullopt;
    return owner_setting_fault(setting, codeset::of_locale());
}

}  // namespace data
