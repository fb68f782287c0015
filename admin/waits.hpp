#pragma once
// What the tool says while it waits for another station (one that holds a
// set's lock, stopped or busy), and how it gives up when told to.

#include <string>

#include "runtime/files/files.hpp"

namespace admin {

// From now on every wait on another station that lasts a second is told on
// standard error, once: "waiting for another station on LX_DATA...". With
// limit_seconds > 0 a wait that lasts that long gives up: the operation fails
// with the fatal report files::kWaitGivenUp, which gave_up() words.
void watch_waits(int limit_seconds);

// The set the command works on from now: its waits are said to be on it.
void working_on(const files::FileDecl& decl);

// "LX_DATA: another station kept the set locked for 5 s; gave up": the set
// of the last wait.
std::string gave_up();

}  // namespace admin
