#pragma once

// The loan forms: add (ACTION insert), change or delete the loan in
// DAT::RECORD. GIVE_UP is for a thing MY_NAME lent (the owner is MY_NAME, the
// friend the user), TAKE_UP for a thing lent to MY_NAME (the user is MY_NAME,
// the friend the owner). Every loan either writes has today as its start.
// The friend must be a member: a name that is none opens the member list to
// pick one. Leaves ACTION done when it wrote the loan (then the loan as
// written is LX_DATA's current record and in the buffer), else unchanged.
void GIVE_UP();
void TAKE_UP();
