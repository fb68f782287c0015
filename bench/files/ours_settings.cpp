#include "ours_settings.hpp"

namespace bench {
namespace {
bool sync_commits = true;
}

void set_sync(bool every_operation) {
    sync_commits = every_operation;
    files::set_sync_commits(every_operation);
}

bool sync_on() {
    return sync_commits;
}

// The engine scrambles every file set and offers no switch to turn that off,
// so the plain column stays out of the table.
bool set_scrambled(files::FileDecl&, bool scrambled) {
    return scrambled;
}
bool can_turn_scrambling_off() {
    return false;
}

}  // namespace bench
