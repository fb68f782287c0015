#pragma once

// The member list. With ACTION 4 (lookup) it opens at the first member whose
// user name is not below CST::USRNAM, and Enter returns that member in
// CST::RECORD with ACTION 0; otherwise ACTION is left as on entry.
void FRIENDS();

// A typed user name made a member's, for the main menu and the loan forms:
// true at once when `name` is a member's (Latin case aside, as the key
// compares; it stays as typed); otherwise the member list opens in lookup
// mode at the first member not below it, and a member chosen there puts its
// user name in `name` (true), while leaving the list without a choice leaves
// `name` as it was (false). CST::RECORD then holds the member found or
// chosen. Any failure of the lookup counts as not found. ACTION is as before.
bool pick_member(char (&name)[10]);
