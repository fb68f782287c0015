#pragma once
// The engine's switches the benchmark turns: syncing, and scrambling.

#include "runtime/files/files.hpp"

namespace bench {

// Whether every write is made durable before it returns (the default).
void set_sync(bool every_operation);
bool sync_on();
// Scrambled storage on or off for files of this declaration. False when the
// engine has no way to turn it off (then the declaration is left alone).
bool set_scrambled(files::FileDecl& decl, bool scrambled);
bool can_turn_scrambling_off();

}  // namespace bench
