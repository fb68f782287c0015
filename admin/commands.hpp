#pragma once
// The keeper's commands. Each works on the club's files in `dir` and returns
// the tool's exit code; a failure that stops it throws Failure or
// files::FatalError, both naming the file.

#include <cstdint>
#include <iosfwd>
#include <string>

namespace admin {

inline constexpr int kDone = 0;
inline constexpr int kFailed = 1;       // also: check found faults
inline constexpr int kSomeRefused = 2;  // import: the other lines went in

// What check says of loans that name no member as owner or user (allowed:
// a member deleted, or renamed in the member form, leaves her loans' names).
enum class Notes {
    None,    // nothing
    Shown,   // a note for each, after the faults; the exit code as without
    Strict,  // the same, and any makes the exit code kFailed
};
// Prints each fault found in either set, one a line, or that both are sound;
// then, when both are, the notes asked for.
int check(const std::string& dir, std::ostream& out, Notes notes = Notes::None);

// Copies both sets into dest (new, or an empty directory) and checks the copy.
int backup(const std::string& dir, const std::string& dest, std::ostream& out);

// Puts the backup in `backup` (made by backup()) in place of the sets in
// `dir`, all seven files as one (files::restore_sets), once the backup passes
// its check; then checks the restored sets. Refused while a station has
// either set open.
int restore(const std::string& backup, const std::string& dir, std::ostream& out);

enum class Table { Members, Loans };
// Writes the table as CSV (csv.hpp) to out.
int export_table(const std::string& dir, Table table, std::int32_t today, std::ostream& out);

// Adds the members of a CSV file of the export's columns; refused lines are
// reported on err, the summary on out.
int import_members(const std::string& dir, const std::string& csv_file, std::ostream& out,
                   std::ostream& err);

enum class Layout {
    Table,  // for people: columns under headings, a summary line
    Csv,    // for a spreadsheet: csv.hpp's, UTF-8, a header row
};
// The loans past their due date, the longest overdue first, each with its
// owner's and user's full names and phones (none for a name that is no
// member's).
int overdue(const std::string& dir, std::int32_t today, std::ostream& out,
            Layout layout = Layout::Table);

// The loans whose thing holds `text_cp866`, Latin and Cyrillic letters
// compared without regard to case, by thing, each with its owner, user, due
// date and whether it is overdue on `today`.
int find_loans(const std::string& dir, const std::string& text_cp866, std::int32_t today,
               std::ostream& out);

// Renames the member `old_name` (CP866; found as the member key finds
// names) `new_name` (CP866, as the member form takes a user name), then
// every loan that names her as owner or user, while stations work: the
// member under her hold as the member form writes her, the loans in batches,
// a loan another station holds under its hold. When the member is renamed
// already (a rename that stopped) only the loans that still name `old_name`
// are renamed, so a second run finishes the first. Failure when `new_name`
// is another member's, or neither name is a member's.
int rename_member(const std::string& dir, const std::string& old_name, const std::string& new_name,
                  std::ostream& out);

// LOANDEX_NEW_OWNER's text, read and checked as loandex reads LOANDEX_OWNER
// (and that one checked too), except that it must be set; Failure naming the
// setting otherwise.
std::string new_owner_setting();
// Throws a Failure saying what is accepted when LOANDEX_OWNER is a value the
// program refuses: every command takes it as the program does.
void check_owner_setting();
// Moves both sets to new_secret (files::rekey_sets), printing per set that it
// was rekeyed or found so already.
int rekey(const std::string& dir, const std::string& new_secret, std::ostream& out);

}  // namespace admin
