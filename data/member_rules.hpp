#pragma once
// How a member's text fields are taken, by the member form's entries and by
// the keeper's import of members alike: leading blanks dropped, at most
// `width` characters (the form shows that many of the record's field), a
// required text never blank, Latin small letters made capitals where the
// rule says (runtime/text/latin.hpp).

namespace CST {

struct TextRule {
    int width = 0;
    bool required = false;
    bool upper = false;
};

inline constexpr TextRule kUserNameRule{.width = 10, .required = true, .upper = true};
inline constexpr TextRule kFullNameRule{.width = 15, .required = true};
inline constexpr TextRule kAddressRule{.width = 15};

}  // namespace CST
