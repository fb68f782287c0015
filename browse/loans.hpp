#pragma once

// The current user's loans, five at a time by due date, then by the friend:
// GIVE_TO the things MY_NAME lent to friends ("Мои вещи у друзей"),
// TAKE_FROM the things friends lent to MY_NAME ("Вещи друзей у меня"). Ins,
// Enter and Del open the loan form (GIVE_UP, TAKE_UP). ACTION is left as on
// entry.
//
// REQUIRES: both data files are open for shared use.
void GIVE_TO();
void TAKE_FROM();
