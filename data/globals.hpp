#pragma once
// The program's global variables besides the record buffers. They live here,
// below the lists and forms that read them, so that every layer that needs
// them includes downwards. All start blank or zero on every run.

#include <cstdint>

// The request passed between procedures (the values below).
extern std::int16_t ACTION;

// The values of ACTION. A list sets insert, change or delete before it calls
// its form, which leaves done when it wrote the record; a caller of the
// member list sets pick, and the list leaves done when a member was chosen.
namespace action {
inline constexpr std::int16_t kDone = 0;
inline constexpr std::int16_t kInsert = 1;
inline constexpr std::int16_t kChange = 2;
inline constexpr std::int16_t kDelete = 3;
inline constexpr std::int16_t kPickMember = 4;
}  // namespace action

// The current user's name, blank-padded CP866.
extern char MY_NAME[10];
// Today as a day number, renewed by the main menu on every pass.
extern std::int32_t TODAY_DATE;
// A form's message line.
extern char MESSAGE[30];
