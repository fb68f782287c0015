#pragma once
// Error codes of the data-file services, the one table of their words, and
// the report of a failure. The first group of codes is what ERROR_CODE()
// reports; the second only ever appears in a FatalError.

#include <stdexcept>
#include <string>
#include <string_view>

namespace files {

inline constexpr int kFileNotFound = 2;
inline constexpr int kTooManyOpenFiles = 4;
inline constexpr int kAccessDenied = 5;
inline constexpr int kRecordNotAvailable = 33;
inline constexpr int kRecordNotFound = 35;
inline constexpr int kFileNotOpen = 37;
inline constexpr int kInvalidKeyFile = 38;
inline constexpr int kDuplicateKey = 40;
inline constexpr int kBatchFailed = 41;  // a write of a batch that an earlier write failed
inline constexpr int kKeyFileMustBeRebuilt = 46;
inline constexpr int kOpenedReadOnly = 67;

inline constexpr int kNotDeclared = 90;  // the file on disk differs from its declaration
inline constexpr int kWrongOwner = 91;   // the owner identifier does not open the file
inline constexpr int kDamaged = 92;      // a page failed its check, or the structure is broken
inline constexpr int kFileInUse = 93;    // BUILD while another station has the file open
inline constexpr int kDiskError = 94;    // the system refused a read, write or sync
inline constexpr int kNotDataFile = 95;  // no data file of ours at all
inline constexpr int kLocksFail = 96;    // the file system's locks do not keep stations apart
inline constexpr int kWaitGivenUp = 97;  // another station outlasted the wait limit set
inline constexpr int kRollbackLeft =
    98;  // a stopped station's commit awaits a station that may write

// The text of an error code, as ERROR_TEXT() words it ("" for 0).
std::string_view error_text(int code);
// "<code> <text>", then " (<detail>)" when there is a detail: how every
// report of the services and of the keeper's tool words a code.
std::string error_wording(int code, std::string_view detail = {});

// What cannot be reported back: the program stops with it. what() is the
// report, naming the operation or the file and the code ("ERROR IN ADD
// T.DAT: 94 DISK ERROR (T.DAT write: No space left on device)").
struct FatalError : std::runtime_error {
    FatalError(const std::string& report, int error_code)
        : std::runtime_error(report), code(error_code) {}
    int code;
};

}  // namespace files
