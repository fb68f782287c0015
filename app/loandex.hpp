#pragma once

// The program: sets light grey on black and blanks the screen, names the help
// file, sets the hold expiry, opens the data files (G_OPENFILES) and runs the
// main menu (MAIN). Returns when the user leaves the main menu.
//
// REQUIRES: a screen Session is alive.
void LOANDEX();
