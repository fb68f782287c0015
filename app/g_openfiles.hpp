#pragma once

// Opens LX_CUST, then LX_DATA, for shared use by every station, showing on
// row 25 which file is being opened. A missing data file is created with its
// key files; missing key files are rebuilt from the records, with a notice in
// black on light grey. Any other failure, and a failure of the opening after
// such a repair, holds the program in the stop window ("LX_CUST: " and the
// error text) until the user ends it there. Blanks the whole screen before it
// returns.
//
// REQUIRES: a screen Session is alive; the data files are not open.
void G_OPENFILES();
