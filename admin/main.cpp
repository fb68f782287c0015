// loandex-admin: the keeper's tool, one more station on the club's data
// files: check, backup, restore, rename, find, export, import, overdue,
// rekey, help. Exit codes: 0 done (check: sound), 1 a failure or faults found
// (or --wait ran out), 2 an import that refused lines, 64 a command line it
// cannot read.

#include <CLI/CLI.hpp>
#include <cstdio>
#include <functional>
#include <iostream>

#include "admin/command_names.hpp"
#include "admin/commands.hpp"
#include "admin/dates.hpp"
#include "admin/failure.hpp"
#include "admin/help_format.hpp"
#include "admin/output_file.hpp"
#include "admin/text.hpp"
#include "admin/waits.hpp"
#include "runtime/files/codes.hpp"
#include "runtime/files/files.hpp"

namespace {

constexpr int kUsage = 64;
constexpr const char* kDir = "DIR: the data files' directory (default: the current one)";
// 32,768 pages of 4 KiB each make the 128 MiB.
constexpr std::size_t kCachePages = 32'768;  // 128 MiB at most
constexpr const char* kAbout =
    "loandex-admin: the keeper's tool for LOANDEX's data files (LX_CUST, LX_DATA), one more "
    "station on them. DIR is the directory that holds them, by default the current one; "
    "LOANDEX_OWNER is their owner secret, as for loandex.";
constexpr const char* kExitCodes =
    "Exit codes: 0 done, 1 a failure or faults found (or --wait ran out), 2 an import that "
    "refused some lines, 64 a command line it cannot read. --wait may also follow the "
    "command. \"loandex-admin help COMMAND\" prints the command's help.";

// [DIR] then the command's own positionals: DIR is there when all are.
std::string dir_of(std::vector<std::string>& given, std::size_t own) {
    // With own = 1, {"/srv/club", "loans"} gives "/srv/club" and leaves {"loans"}, while {"loans"}
    // alone gives "." and stays as it is. The list is changed, so a command calls this once, and
    // before it reads its own positionals by index.
    if (given.size() <= own) return ".";
    std::string dir = given.front();
    given.erase(given.begin());
    return dir;
}

// Throws the parser's own error, so it has to be called from a subcommand's callback, while parse
// is running; main then turns it into exit code 64. Thrown from the stored command it would count
// as a failure, exit code 1.
admin::Table table_named(const std::string& name) {
    if (name == "members") return admin::Table::Members;
    if (name == "loans") return admin::Table::Loans;
    throw CLI::ValidationError("TABLE", "\"" + name + "\" is neither members nor loans");
}

// The export, to standard output or to the file `output` ("": none), which
// `replace` lets it replace.
int run_export(const std::string& dir, admin::Table table, const std::string& output,
               bool replace) {
    const std::int32_t today = table == admin::Table::Loans ? admin::today() : 0;
    if (output.empty()) {
        int code = admin::export_table(dir, table, today, std::cout);
        // A write to cout that fails only sets the stream's state, so this last flush is where a
        // full disk or the like is noticed. The Failure ends as exit code 1 in main.
        if (!std::cout.flush()) throw admin::Failure("standard output: cannot be written");
        return code;
    }
    admin::OutputFile file(output, replace);
    int code = admin::export_table(dir, table, today, file.stream());
    // Without this call the destructor removes the file. That is what happens when export_table
    // throws, so half an export is not left under the name asked for.
    file.finish();
    return code;
}

// A user name typed on the command line (in the locale's codeset), as the
// member form takes it, CP866; the parser's refusal naming `what` otherwise.
std::string user_name_argument(const char* what, const std::string& typed) {
    // Two steps, each with its own refusal: first from the locale's codeset to UTF-8, then through
    // the user name rule to CP866. The first message can only quote the bytes as typed, the second
    // quotes the converted text.
    const std::optional<std::string> utf8 = admin::utf8_of_argument(typed);
    if (!utf8)
        throw CLI::ValidationError(what, "\"" + typed + "\" is no text of the locale's codeset");
    const admin::Entered name = admin::enter(*utf8, CST::kUserNameRule);
    if (!name.refusal.empty())
        throw CLI::ValidationError(what, "\"" + *utf8 + "\": " + name.refusal);
    return name.cp866;
}

// The word that names the command: the first argument that is no option of
// the tool itself (--wait takes the next one as its value); empty when none.
std::string command_word(int argc, char** argv) {
    // Runs ahead of the parser, so it has to know which tool option takes a value: "--wait 5
    // check" gives "check" and not "5". An option added to the tool with a separate value needs
    // the same skip. "--wait=5" is one argument and is passed over by its dash.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--wait") {
            ++i;
        } else if (arg == "--") {
            // After "--" the next argument is the word even when it begins with a dash.
            return i + 1 < argc ? argv[i + 1] : "";
        } else if (arg.empty() || arg.front() != '-') {
            // An empty argument comes back as an empty word, which main treats as no command
            // given.
            return arg;
        }
    }
    return {};
}

// Asked only when there is no command word, to tell a plain --help or --version, which the parser
// answers, from a command line that lacks its command.
bool asks_help_or_version(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "-h" || arg == "--help" || arg == "--version") return true;
    }
    return false;
}

std::vector<std::string> command_names(const CLI::App& app) {
    std::vector<std::string> names;
    // The empty filter makes CLI11 return every subcommand defined; get_subcommands() without an
    // argument would return only those met on the command line.
    for (const CLI::App* sub : app.get_subcommands({})) names.push_back(sub->get_name());
    return names;
}

// "check, backup, ..." of the tool's commands.
std::string listed(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
    return text;
}

}  // namespace

// Works in two stages. Parsing runs the chosen subcommand's callback, which checks arguments and
// stores the work in command; only after parse has returned are the cache and the waits set up and
// command run. A command line that cannot be read thus ends with 64 before a data file is opened,
// and what goes wrong later ends with 1.
int main(int argc, char** argv) {
    CLI::App app{kAbout, "loandex-admin"};
    // Kept in a variable besides being handed to app, because the usage lines below and the help
    // command call it directly.
    const auto help = std::make_shared<admin::HelpFormat>();
    app.formatter(help);
    help->usage_of(&app, "[--wait SECONDS] COMMAND [ARGUMENTS]\nhelp [COMMAND]\n--version");
    app.footer(kExitCodes);
    app.set_version_flag("--version", "loandex-admin " LOANDEX_VERSION,
                         "Prints the version and exits");
    app.set_help_flag("-h,--help", "Prints this help and exits");
    // Exactly one subcommand, so once parse returns, one callback has run and command is not
    // empty.
    app.require_subcommand(1);
    // --wait may also follow the command and its arguments
    app.fallthrough();
    // 0 means that --wait was not given: the check below takes 1 to 86,400 seconds, so a user
    // cannot ask for 0.
    int wait_seconds = 0;
    app.add_option("--wait", wait_seconds,
                   "Gives up (exit code 1) once another station has kept a file set locked for "
                   "SECONDS; without it the tool waits as long as it takes, and says so after a "
                   "second")
        ->type_name("SECONDS")
        ->check(CLI::Range(1, 24 * 3600).description(""));
    // Set by a callback and run at the end of main. The stored lambdas refer to main's locals,
    // which outlive them; whatever is local to a callback must be captured by value.
    std::function<int()> command;
    // Shared by the subcommands' positionals, which works because only one subcommand is parsed in
    // a run.
    std::vector<std::string> given;
    std::string output;

    CLI::App* check = app.add_subcommand(
        "check", "Checks both file sets while stations work; lists each fault found");
    help->usage_of(check, "[DIR] [--strict]");
    check->add_option("DIR", given, kDir)->expected(0, 1)->type_name("");
    bool strict = false;
    check->add_flag("--strict", strict,
                    "Loans that name no member (owner or user) count as faults, exit code 1");
    check->footer(
        "Loans that name no member are allowed (a member deleted, or renamed in the member "
        "form, leaves her loans' names); they are listed as notes after the faults, by record "
        "number.\nExample: loandex-admin check /srv/club");
    // strict and given are read when command runs, not here, so the order of DIR and --strict on
    // the command line does not matter.
    check->callback([&] {
        command = [&] {
            return admin::check(dir_of(given, 0), std::cout,
                                strict ? admin::Notes::Strict : admin::Notes::Shown);
        };
    });

    CLI::App* backup = app.add_subcommand(
        "backup",
        "Copies all seven files into DEST (new or empty) while stations work; checks "
        "the copy");
    help->usage_of(backup, "[DIR] DEST");
    // One option collects both values because the optional one comes first. One value is DEST, two
    // are DIR and DEST, and dir_of tells the cases apart by their count.
    backup->add_option("[DIR] DEST", given, std::string(kDir) + "; DEST: the copy's directory")
        ->expected(1, 2)
        ->required()
        ->option_text(" ");
    backup->footer("Example: loandex-admin backup /srv/club /backup/club-2024-03-15");
    backup->callback([&] {
        command = [&] {
            // A statement of its own because dir_of has to take DIR off the front before
            // given.at(0) is DEST. As two arguments of one call, the order of evaluation would be
            // left to the compiler.
            std::string dir = dir_of(given, 1);
            return admin::backup(dir, given.at(0), std::cout);
        };
    });

    CLI::App* restoring = app.add_subcommand(
        "restore",
        "Puts a backup made by backup in place of the files in DIR, all seven as one, while no "
        "station has them open");
    help->usage_of(restoring, "BACKUP [DIR]");
    restoring
        ->add_option("BACKUP [DIR]", given, "BACKUP: the backup's directory; " + std::string(kDir))
        ->expected(1, 2)
        ->required()
        ->option_text(" ");
    restoring->footer(
        "The backup is checked first and the restored files after. A stop at any moment "
        "leaves the files as they were or as the backup's, never a mix; run restore again, "
        "or start a station, to finish. The replaced files' journals and temporaries are not "
        "left beside the restored ones.\nExample: loandex-admin restore "
        "/backup/club-2024-03-15 /srv/club");
    restoring->callback([&] {
        command = [&] {
            // DIR comes last here, so the count alone tells whether it was given and dir_of, which
            // looks at the front, does not fit.
            return admin::restore(given.at(0), given.size() > 1 ? given.at(1) : ".", std::cout);
        };
    });

    CLI::App* exporting = app.add_subcommand(
        "export", "Writes members or loans as CSV (UTF-8) to standard output or --output");
    help->usage_of(exporting, "[DIR] members|loans [--output FILE [--force]]");
    exporting->add_option("[DIR] members|loans", given, kDir)
        ->expected(1, 2)
        ->required()
        ->option_text(" ");
    exporting->footer("Example: loandex-admin export /srv/club loans --output loans.csv");
    exporting
        ->add_option("-o,--output", output,
                     "the CSV file to make, readable and writable by owner and group only (less "
                     "the umask), as the data files are")
        ->type_name("FILE");
    bool force = false;
    exporting->add_flag("--force", force, "replaces FILE when it exists");
    exporting->callback([&] {
        // Taken apart here and not in the stored command, so that a wrong table name is still the
        // parser's error. dir and table are locals of this callback and are copied into the
        // lambda; output and force are main's and are taken by reference.
        std::string dir = dir_of(given, 1);
        admin::Table table = table_named(given.at(0));
        command = [&, dir, table] { return run_export(dir, table, output, force); };
    });

    CLI::App* importing = app.add_subcommand(
        "import", "Adds the members of a CSV file with the columns of the export");
    help->usage_of(importing, "[DIR] members FILE");
    importing->add_option("[DIR] members FILE", given, std::string(kDir) + "; FILE: the CSV file")
        ->expected(2, 3)
        ->required()
        ->option_text(" ");
    importing->footer(
        "Columns: user_name,full_name,address,phone (a header row, any order). Exit code 2 when "
        "some lines were refused.\nExample: loandex-admin import /srv/club members new.csv");
    importing->callback([&] {
        // Two values are read as the table and FILE, three as DIR and those two. "import /srv/club
        // members" is therefore read as a table named /srv/club and turned away by the next check.
        std::string dir = dir_of(given, 2);
        if (given.at(0) != "members")
            throw CLI::ValidationError("TABLE", "only members are imported");
        command = [&, dir] {
            return admin::import_members(dir, given.at(1), std::cout, std::cerr);
        };
    });

    CLI::App* overdue = app.add_subcommand("overdue",
                                           "Lists the loans past their due date with the members' "
                                           "names and phones, the most overdue first");
    help->usage_of(overdue, "[DIR] [--csv]");
    overdue->add_option("DIR", given, kDir)->expected(0, 1)->type_name("");
    bool csv = false;
    overdue->add_flag("--csv", csv, "CSV for a spreadsheet (UTF-8), with the columns below");
    overdue->footer(
        "Each loan with its owner's and user's full names and phones, the most overdue "
        "first. LOANDEX_TODAY=YYYY-MM-DD sets the day it counts from.\nColumns of --csv: thing, "
        "owner, owner_name, owner_phone, user, user_name, user_phone, due, days_overdue; dates "
        "as YYYY-MM-DD, phones as six digits.\nExample: loandex-admin overdue /srv/club --csv > "
        "overdue.csv");
    overdue->callback([&] {
        command = [&] {
            // The day is asked for when the command runs, so an exception from today() would be
            // reported as a failure, exit code 1, and not as a command line that cannot be read.
            return admin::overdue(dir_of(given, 0), admin::today(), std::cout,
                                  csv ? admin::Layout::Csv : admin::Layout::Table);
        };
    });

    CLI::App* renaming = app.add_subcommand(
        "rename",
        "Renames a member and every loan that names her, as owner or user, while stations work");
    help->usage_of(renaming, "[DIR] OLD NEW");
    renaming
        ->add_option("[DIR] OLD NEW", given,
                     std::string(kDir) +
                         "; OLD: her user name now (Latin letters in either case); NEW: the "
                         "name she is to have, no other member's")
        ->expected(2, 3)
        ->required()
        ->option_text(" ");
    renaming->footer(
        "NEW is taken as the member form takes a user name (at most 10 characters, Latin "
        "letters made capitals). A member or loan another station holds is waited for, as a "
        "form waits. Stopped at any moment, the same command run again finishes the rename; "
        "until then check notes the loans that still name OLD. The member form's own renaming "
        "leaves her loans under the old name.\nExample: loandex-admin rename /srv/club PETYA "
        "PETR");
    renaming->callback([&] {
        std::string dir = dir_of(given, 2);
        // Both names are checked before any file is opened. OLD goes first, so when neither name
        // will do, the message is about OLD.
        const std::string old_name = user_name_argument("OLD", given.at(0));
        const std::string new_name = user_name_argument("NEW", given.at(1));
        command = [&, dir, old_name, new_name] {
            return admin::rename_member(dir, old_name, new_name, std::cout);
        };
    });

    CLI::App* finding = app.add_subcommand(
        "find", "Lists the loans whose thing holds TEXT, with owner, user and due date");
    help->usage_of(finding, "[DIR] TEXT");
    finding
        ->add_option("[DIR] TEXT", given,
                     std::string(kDir) +
                         "; TEXT: a part of the thing's name, Latin and Cyrillic letters "
                         "in either case")
        ->expected(1, 2)
        ->required()
        ->option_text(" ");
    finding->footer(
        "LOANDEX_TODAY=YYYY-MM-DD sets the day overdue counts from.\nExample: loandex-admin find "
        "/srv/club дрель");
    finding->callback([&] {
        std::string dir = dir_of(given, 1);
        // The text is converted to the codeset of the stored names once, here, and a character
        // that has no place in it is refused rather than searched for.
        const std::optional<std::string> text = admin::cp866_of_argument(given.at(0));
        if (!text)
            throw CLI::ValidationError("TEXT", "\"" + given.at(0) +
                                                   "\" holds a character no thing can hold (none "
                                                   "of CP866's, or none of the locale's codeset)");
        // An empty text is part of any name, so as a search it would narrow nothing.
        if (text->empty()) throw CLI::ValidationError("TEXT", "is empty");
        // found is a copy, since text ends with this callback while the command runs later.
        command = [&, dir, found = *text] {
            return admin::find_loans(dir, found, admin::today(), std::cout);
        };
    });

    CLI::App* rekey = app.add_subcommand(
        "rekey",
        "Moves both file sets to the owner secret in LOANDEX_NEW_OWNER while no station has "
        "them open");
    help->usage_of(rekey, "[DIR]");
    rekey->add_option("DIR", given, kDir)->expected(0, 1)->type_name("");
    rekey->footer(
        "Every page is sealed again under the new secret, with a fresh salt. A stop at any "
        "moment leaves each set readable with one of the two secrets; the next rekey or "
        "station start finishes or undoes the move.\nExample: LOANDEX_OWNER=old-passphrase "
        "LOANDEX_NEW_OWNER=new-passphrase loandex-admin rekey /srv/club");
    rekey->callback([&] {
        command = [&] {
            // LOANDEX_NEW_OWNER is looked at only when the command runs, after check_owner_setting
            // has returned.
            return admin::rekey(dir_of(given, 0), admin::new_owner_setting(), std::cout);
        };
    });

    CLI::App* helping = app.add_subcommand("help", "Prints the help of COMMAND, or of the tool");
    help->usage_of(helping, "[COMMAND]");
    std::string asked;
    helping->add_option("COMMAND", asked, "a command of the tool")->type_name("");
    // Has to follow the last add_subcommand: a command added below this loop would be left out of
    // the "Commands" group.
    for (CLI::App* sub : app.get_subcommands({})) sub->group("Commands");
    helping->callback([&] {
        command = [&]() -> int {
            if (asked.empty()) {
                // what --help prints (app.help() would give the selected help's own)
                std::cout << help->make_help(&app, app.get_name(), CLI::AppFormatMode::Normal);
                return admin::kDone;
            }
            for (const CLI::App* sub : app.get_subcommands({}))
                if (sub->get_name() == asked) {
                    // CLI11 puts the name passed here before the subcommand's own, so the
                    // formatter is given "loandex-admin check" and not just "check".
                    std::cout << sub->help(app.get_name());
                    return admin::kDone;
                }
            // A command asked about but not known ends with 64, as an unknown command word does,
            // though the parser accepted the line.
            const std::vector<std::string> names = command_names(app);
            std::fprintf(
                stderr, "loandex-admin: no command \"%s\"; the nearest is \"%s\" (commands: %s)\n",
                asked.c_str(), admin::nearest_name(asked, names).c_str(), listed(names).c_str());
            return kUsage;
        };
    });

    // A word that names no command is told with the nearest name, before
    // the parser calls it a missing command.
    const std::vector<std::string> names = command_names(app);
    if (const std::string word = command_word(argc, argv); !word.empty()) {
        if (std::find(names.begin(), names.end(), word) == names.end()) {
            std::fprintf(stderr,
                         "loandex-admin: no command \"%s\"; the nearest is \"%s\" (commands: "
                         "%s)\nRun \"loandex-admin help\" for more information.\n",
                         word.c_str(), admin::nearest_name(word, names).c_str(),
                         listed(names).c_str());
            return kUsage;
        }
    } else if (!asks_help_or_version(argc, argv)) {
        // Reached with neither a command word nor a request for help or the version. Those two go
        // on to the parser, which prints them.
        std::fprintf(stderr,
                     "loandex-admin: a command is required (commands: %s)\nRun \"loandex-admin "
                     "help\" for more information.\n",
                     listed(names).c_str());
        return kUsage;
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // CLI11 leaves parse by an exception for --help and --version too; exit prints the text
        // and returns 0 for them. Its other codes are all turned into 64, as 1 and 2 have meanings
        // of their own here.
        return app.exit(e) == 0 ? 0 : kUsage;
    }
    // check, export and overdue walk keys, whose order is not the records':
    // with a whole data file of 1,000,000 loans cached (23,000 pages), each
    // page is read and opened once rather than once per entry, which makes
    // the check (and so a writer's wait beside it) three times shorter. Pages
    // are taken only as they are read, and given back at the end.
    files::set_cache_pages(kCachePages);
    // Set before the command opens its files, so that a wait at the first open is covered too.
    admin::watch_waits(wait_seconds);
    try {
        // Comes before whichever command was chosen, the help command included; --help and
        // --version have already left through app.exit.
        admin::check_owner_setting();
        return command();
    } catch (const files::FatalError& e) {
        // the program's report naming the file, or --wait that ran out
        std::fprintf(stderr, "loandex-admin: %s\n",
                     e.code == files::kWaitGivenUp ? admin::gave_up().c_str() : e.what());
    } catch (const std::exception& e) {
        // a Failure, naming the file or setting
        std::fprintf(stderr, "loandex-admin: %s\n", e.what());
    }
    // Both handlers end up here, while a command that finishes returns its own code from inside
    // the try.
    return admin::kFailed;
}
