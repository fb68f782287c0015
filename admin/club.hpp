#pragma once
// The club's two file sets in a directory, each a File of its own bound to
// its own record buffer, declared as the program declares LX_CUST and
// LX_DATA (with the same owner identifier, LOANDEX_OWNER), so the tool is
// one more station on them.

#include <string>

#include "data/lx_cust.hpp"
#include "data/lx_data.hpp"
#include "runtime/files/files.hpp"

namespace admin {

// The declaration of `declared` with its file in dir ("" or ".": the
// current directory, named as the program names it).
files::FileDecl declared_in(const std::string& dir, const files::File& declared);

enum class Use {
    Read,    // another station's sharing mode letting this one only read will do
    Write,   // opened for every station to read and write
    Create,  // the same, the set created when its data file is missing
};

template <class Record>
struct FileSet {
    FileSet(const std::string& dir, const files::File& declared)
        : file(declared_in(dir, declared), &record) {}

    Record record{};
    files::File file;
};

struct Members : FileSet<CST::Record> {
    explicit Members(const std::string& dir) : FileSet(dir, LX_CUST) {}
    files::Key name{file, 0};  // CST:NAME
};

struct Loans : FileSet<DAT::Record> {
    explicit Loans(const std::string& dir) : FileSet(dir, LX_DATA) {}
    files::Key gtk{file, 0};  // DAT:GTK
    files::Key tfk{file, 1};  // DAT:TFK
};

// Opens the set for shared use, as the program does, and works on it from
// now (working_on, waits.hpp). A set that is not ours
// throws the program's report (FatalError); any other refusal a Failure
// naming the file and the reason.
void open(files::File& file, Use use);

// Throws Failure naming the file, with the last operation's code and text.
[[noreturn]] void failed(const files::File& file);

}  // namespace admin
