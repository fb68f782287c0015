#pragma once
// The key a file set is scrambled with and the owner check its header holds,
// both from one Argon2id evaluation (libsodium's crypto_pwhash) of the owner
// secret over the set's salt, at the cost the header stores. Testing a guess
// of the secret against a copy of the files, by the check or by a page, so
// costs an attacker one Argon2id evaluation.
//
// The secret is a FileDecl's owner: LOANDEX_OWNER's bytes as given (a
// 4-character identifier or a passphrase), nothing converted or normalised.
//
// Derivations are kept for the life of the process by (secret, salt, cost):
// the file sets of one directory share their salt and cost (a set is created
// with those of a set found beside it), so a start that opens both pays for
// one derivation.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/files/cipher.hpp"
#include "runtime/files/env.hpp"

namespace files {

// Argon2id's cost, as a set's header stores it.
struct KeyCost {
    std::uint32_t passes = 0;  // crypto_pwhash's opslimit
    std::uint64_t memory = 0;  // bytes: crypto_pwhash's memlimit

    // libsodium's interactive limits: what sets are created with.
    static KeyCost interactive();
    // What opening accepts: from libsodium's least up to its sensitive
    // limits, so that no header can ask a station for more than a second or
    // two and 1 GiB.
    bool acceptable() const;
    bool operator==(const KeyCost&) const = default;
};

struct OwnerKey {
    PageKey page_key{};
    OwnerCheck check{};
    PageKey journal_key{};  // authenticates the journal of a set of format 5
};

// REQUIRES: cost.acceptable(). Throws Error (fatal 94, naming `file`) when
// the system has not the memory the cost asks for.
OwnerKey derive_owner_key(std::string_view secret, const Salt& salt, const KeyCost& cost,
                          const std::string& file);

struct KeySource {
    Salt salt{};
    KeyCost cost;
};
// The salt and cost of a data file of this format in the directory of
// `path` (other than `path`; the first by name) whose cost is at least
// `least` in both passes and memory, for a set created there: a file put
// there to make new sets cheaper to attack is passed over.
std::optional<KeySource> key_source_beside(Env& env, const std::string& path, const KeyCost& least);

}  // namespace files
