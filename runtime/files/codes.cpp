/*
 * Turns an error code into fixed words and builds the line that reports it. error_wording looks
 * the words up through error_text, puts the number in front of them and the detail, if there is
 * one, behind. Neither function keeps any state.
 */
#include "runtime/files/codes.hpp"

namespace files {

// The views point at string literals, so a caller may hold one for as long as the program runs. A
// number without a case falls to the default, so a new code needs its words here too.
std::string_view error_text(int code) {
    switch (code) {
        case 0:
            return "";
        case kFileNotFound:
            return "FILE NOT FOUND";
        case kTooManyOpenFiles:
            return "TOO MANY OPEN FILES";
        case kAccessDenied:
            return "ACCESS DENIED";
        case kRecordNotAvailable:
            return "RECORD NOT AVAILABLE";
        case kRecordNotFound:
            return "RECORD NOT FOUND";
        case kFileNotOpen:
            return "FILE NOT OPEN";
        case kInvalidKeyFile:
            return "INVALID KEY FILE";
        case kDuplicateKey:
            return "CREATES DUPLICATE KEY";
        case kBatchFailed:
            return "BATCH ALREADY FAILED";
        case kKeyFileMustBeRebuilt:
            return "KEY FILE MUST BE REBUILT";
        case kOpenedReadOnly:
            return "FILE OPENED READ-ONLY";
        case kNotDeclared:
            return "FILE DOES NOT MATCH ITS DECLARATION";
        case kWrongOwner:
            return "WRONG OWNER IDENTIFIER";
        case kDamaged:
            return "FILE DAMAGED";
        case kFileInUse:
            return "FILE IN USE BY ANOTHER STATION";
        case kDiskError:
            return "DISK ERROR";
        case kNotDataFile:
            return "NOT A DATA FILE";
        case kLocksFail:
            return "LOCKS DO NOT KEEP STATIONS APART";
        case kWaitGivenUp:
            return "GAVE UP WAITING FOR ANOTHER STATION";
        case kRollbackLeft:
            return "CHANGES LEFT TO ROLL BACK";
        default:
            return "UNKNOWN ERROR";
    }
}

std::string error_wording(int code, std::string_view detail) {
    // The number stays in front whatever the words are: 7 has no case and gives "7 UNKNOWN ERROR",
    // while 94 with the detail "T.DAT" gives "94 DISK ERROR (T.DAT)".
    std::string words = std::to_string(code) + " " + std::string(error_text(code));
    if (!detail.empty()) words += " (" + std::string(detail) + ")";
    return words;
}

}  // namespace files
