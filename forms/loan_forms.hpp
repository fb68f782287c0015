#pragma once

// The loan forms: add (ACTION insert), change or delete the loan in
// DAT::RECORD. GIVE_UP is for a thing MY_NAME lent (the owner is MY_NAME, the
// friend the user), TAKE_UP for a thing lent to MY_NAME (the user is MY_NAME,
// the friend the owner). Every loan either writes has today as its start.
// Leaves ACTION done when it wrote the loan (then the loan as written is
// LX_DATA's current record and in the buffer), else unchanged.
//
// The friend must be a member: the form hands the name typed to the caller's
// member pick (the loan lists hand the member list's pick_member).

// A member pick: true when `name` is a member's user name, or a member was
// picked in its place (then `name` holds the picked member's user name).
using PickMember = bool (*)(char (&name)[10]);

void GIVE_UP(PickMember pick_member);
void TAKE_UP(PickMember pick_member);
