#pragma once

// The main menu: asks for the current user's name (MY_NAME, looked up in the
// member file), shows today's date (TODAY_DATE, renewed on every pass) and
// calls the lists. Returns on "До свидания", Esc in the name field or Ctrl+Esc.
//
// REQUIRES: both data files are open for shared use.
void MAIN();
