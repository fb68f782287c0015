/*
 * Moves the file sets LX_CUST and LX_DATA of one directory to a new owner secret.
 * new_owner_setting() reads and checks that secret from the environment, while rekey() is handed
 * it as an argument and reports what became of each set. A setting that breaks the rules leaves as
 * a Failure.
 */
#include <cstdlib>
#include <ostream>

#include "admin/club.hpp"
#include "admin/commands.hpp"
#include "admin/failure.hpp"
#include "admin/progress.hpp"
#include "admin/waits.hpp"
#include "data/owner.hpp"
#include "runtime/files/keeper.hpp"
#include "runtime/text/codeset.hpp"

namespace admin {
namespace {

// Changes the first occurrence only; a text without it stays as it is.
void replace(std::string& text, const std::string& from, const std::string& to) {
    if (std::size_t at = text.find(from); at != std::string::npos)
        text.replace(at, from.size(), to);
}

}  // namespace

void check_owner_setting() {
    if (auto fault = data::owner_setting_fault()) throw Failure(*fault);
}

std::string new_owner_setting() {
    const std::string in = codeset::of_locale();
    check_owner_setting();  // the present secret too: loandex would refuse it
    const char* value = std::getenv("LOANDEX_NEW_OWNER");
    if (!value)
        throw Failure(
            "LOANDEX_NEW_OWNER is not set: it holds the owner secret the files move to, an "
            "identifier of exactly 4 characters or a passphrase of at least 12");
    if (auto fault = data::owner_setting_fault(value, in)) {
        // the same rule, but the secret moved to is never left unset
        std::string text = *fault;
        // The fault is worded for the present owner's variable, so the name is exchanged before
        // the user sees it.
        replace(text, "LOANDEX_OWNER", "LOANDEX_NEW_OWNER");
        replace(text, "unset (the built-in identifier), ", "");
        throw Failure(text);
    }
    // The dereference relies on the fault check above having passed for the same value and
    // codeset.
    return *data::owner_secret(value, in);
}

int rekey(const std::string& dir, const std::string& new_secret, std::ostream& out) {
    const std::vector<files::FileDecl> decls{declared_in(dir, LX_CUST), declared_in(dir, LX_DATA)};
    // Declared outside the block so that it outlives the bar, which is off the line before the
    // report is written.
    std::vector<files::Rekeyed> outcome;
    {
        ProgressBar bar("rekey");
        outcome = files::rekey_sets(decls, new_secret, bar.callback(), working_on);
    }
    // Results are matched to sets by position, so outcome must keep the order of decls.
    for (std::size_t i = 0; i < decls.size(); ++i)
        out << decls[i].file_name
            << (outcome[i] == files::Rekeyed::Moved ? ": rekeyed\n"
                                                    : ": already under the new secret\n");
    return kDone;
}

}  // namespace admin
