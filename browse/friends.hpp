#pragma once

// The member list. With ACTION 4 (lookup) it opens at the first member whose
// user name is not below CST::USRNAM, and Enter returns that member in
// CST::RECORD with ACTION 0; otherwise ACTION is left as on entry.
void FRIENDS();
