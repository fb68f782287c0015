#pragma once
// A file set as one station has it open: the names of its files, their
// descriptors, the set's operation lock, its pager, its cipher and its
// journal's format. This is all a transaction (transaction.hpp) and the
// recovery (recovery.hpp) work on; what the station does with the set (its
// position, current record and hold) is FileState's (file_state.hpp).

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "runtime/files/cipher.hpp"
#include "runtime/files/env.hpp"
#include "runtime/files/journal.hpp"
#include "runtime/files/locks.hpp"
#include "runtime/files/pager.hpp"
#include "runtime/files/recovery.hpp"
#include "runtime/files/set_paths.hpp"

namespace files {

enum class OpenKind {
    Closed,
    Shared,     // every station reads and writes
    DenyWrite,  // this station writes, the others may only read
    ReadOnly,   // this station may only read
};

class Transaction;

struct OpenSet {
    std::string data_path, journal_path;
    std::vector<std::string> key_paths;

    OpenKind kind = OpenKind::Closed;
    Env* env = nullptr;
    std::unique_ptr<OsFile> data, journal;
    std::vector<std::unique_ptr<OsFile>> keys;
    TxnLock txn;  // on data
    std::unique_ptr<Pager> pager;
    Cipher cipher;
    JournalFormat journal_format;  // of the set's format, under its key
    bool in_scope = false;         // a ReadScope is alive for the set (files.hpp)
    // A batch's transaction while it runs (batch.hpp): every transaction
    // begun on the set joins it.
    Transaction* joined = nullptr;

    bool may_write() const { return kind != OpenKind::ReadOnly; }
    SetPaths paths() const { return {data_path, journal_path, key_paths}; }
    // Every file of the set with its name: the data file, the key files,
    // then the journal.
    std::vector<std::pair<OsFile*, std::string>> named_files() const;
    // The files as the journal numbers them (nullptr for one absent).
    std::vector<OsFile*> journal_files() const;
    // The set's files and keys as recovery uses them. REQUIRES: the cipher
    // derived.
    SetFiles set_files() const;
};

}  // namespace files
