#pragma once
// The program's global variables besides the record buffers. They live here,
// below the lists and forms that read them, so that every layer that needs
// them includes downwards. All start blank or zero on every run.

#include <cstdint>

// The request passed between procedures: 0 done, 1 insert, 2 change,
// 3 delete, 4 pick a member.
extern std::int16_t ACTION;
// The current user's name, blank-padded CP866.
extern char MY_NAME[10];
// Today as a day number, renewed by the main menu on every pass.
extern std::int32_t TODAY_DATE;
// A form's message line.
extern char MESSAGE[30];
