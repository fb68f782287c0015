#pragma once
// How the glyphs of CP866 cells are sent to the terminal, and how the bytes
// typed on it are read, by the locale's codeset: UTF-8; the cells' own bytes
// when the codeset is CP866; or another codeset (KOI8-R, CP1251...) through
// tables made once with iconv.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace term {

// The CP866 byte typed as each byte 0x80-0xFF of a single-byte codeset; none
// where CP866 lacks the character (it is refused).
using TypedBytes = std::array<std::optional<std::uint8_t>, 128>;

class Output {
public:
    static const Output kUtf8;
    static const Output kCp866;

    // The bytes drawn for a cell's character, never a control character. In
    // a converted codeset a glyph it lacks, or has only at a control byte
    // (0x80-0x9F are C1 controls to a terminal outside UTF-8 mode), is drawn
    // as an ASCII look-alike (lines, blocks) or '?'.
    void append(std::string& out, std::uint8_t ch) const;

    // How typed bytes 0x80-0xFF are read in a single-byte codeset other than
    // CP866; nullptr otherwise (UTF-8 is decoded, CP866 taken as it is).
    const TypedBytes* typed() const;

    bool operator==(const Output&) const = default;

private:
    enum class Kind { kUtf8, kCp866, kConverted };
    struct Tables;

    constexpr explicit Output(Kind kind) : kind_(kind) {}
    friend Output output_for_codeset(std::string_view codeset);

    Kind kind_;
    std::shared_ptr<const Tables> tables_;  // kConverted only
};

inline constinit const Output Output::kUtf8{Kind::kUtf8};
inline constinit const Output Output::kCp866{Kind::kCp866};

// The output for a locale codeset name (nl_langinfo(CODESET)). UTF-8 for
// UTF-8, for the C locale's ASCII (which says nothing of the terminal) and for
// a codeset iconv does not know; CP866 for CP866; else that codeset.
Output output_for_codeset(std::string_view codeset);

}  // namespace term
