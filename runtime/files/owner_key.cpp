/*
 * Turns an owner secret into a set's keys with one Argon2id run and remembers the result for the
 * process. derive_owner_key asks the kept list first; only a miss hashes the secret, splits the
 * master into subkeys and keeps them. key_source_beside hands a new set the salt and cost of a
 * neighbour, which lets the two share one kept entry. A mutex guards the list, but is not held
 * while a key is derived.
 */
#include "runtime/files/owner_key.hpp"

#include <sodium.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <vector>

#include "runtime/files/codes.hpp"
#include "runtime/files/page_format.hpp"

namespace files {
namespace {

// The subkeys of the Argon2id output (libsodium's crypto_kdf).
constexpr char kContext[crypto_kdf_CONTEXTBYTES] = {'L', 'O', 'A', 'N', 'D', 'E', 'X', '3'};
// Id and context both enter the derivation: changing either gives other subkeys for the same
// secret, and existing sets would no longer open.
constexpr std::uint64_t kPageKeyId = 1, kOwnerCheckId = 2, kJournalKeyId = 3;

struct Derived {
    std::string secret;
    Salt salt{};
    KeyCost cost;
    OwnerKey key;
};

// A few: a process opens the sets of one directory, or of a few.
constexpr std::size_t kKept = 8;

class Derivations {
public:
    // Returns a copy, since keep() on another thread may erase the entry once the mutex is
    // released.
    std::optional<OwnerKey> find(std::string_view secret, const Salt& salt, const KeyCost& cost) {
        std::lock_guard<std::mutex> hold(mutex_);
        for (const Derived& d : kept_)
            if (d.salt == salt && d.cost == cost && d.secret == secret) return d.key;
        return std::nullopt;
    }
    void keep(Derived d) {
        std::lock_guard<std::mutex> hold(mutex_);
        // Drops the entry kept longest ago, however recently it was found: a ninth derivation
        // pushes out the first.
        if (kept_.size() == kKept) kept_.erase(kept_.begin());
        kept_.push_back(std::move(d));
    }

private:
    std::mutex mutex_;
    std::vector<Derived> kept_;
};

Derivations& derivations() {
    // Built on first use; the language makes that initialisation happen once even when threads
    // race to it.
    static Derivations d;
    return d;
}

}  // namespace

KeyCost KeyCost::interactive() {
    return {crypto_pwhash_argon2id_OPSLIMIT_INTERACTIVE,
            crypto_pwhash_argon2id_MEMLIMIT_INTERACTIVE};
}

// Both ends are inclusive. A default KeyCost, with 0 passes, is refused.
bool KeyCost::acceptable() const {
    return passes >= crypto_pwhash_argon2id_OPSLIMIT_MIN &&
           passes <= crypto_pwhash_argon2id_OPSLIMIT_SENSITIVE &&
           memory >= crypto_pwhash_argon2id_MEMLIMIT_MIN &&
           memory <= crypto_pwhash_argon2id_MEMLIMIT_SENSITIVE;
}

OwnerKey derive_owner_key(std::string_view secret, const Salt& salt, const KeyCost& cost,
                          const std::string& file) {
    if (auto known = derivations().find(secret, salt, cost)) return *known;
    // Returns 1 when libsodium is already initialised, so only a negative result is a failure and
    // repeated calls do no harm.
    if (sodium_init() < 0) std::abort();  // no safe way on without libsodium
    static_assert(crypto_pwhash_argon2id_SALTBYTES == sizeof(Salt));
    unsigned char master[crypto_kdf_KEYBYTES];
    // Running out of memory is the failure reported here; the shift turns bytes into MiB, so
    // 67108864 is shown as 64.
    if (crypto_pwhash(master, sizeof master, secret.data(), secret.size(), salt.data(), cost.passes,
                      static_cast<std::size_t>(cost.memory), crypto_pwhash_ALG_ARGON2ID13) != 0)
        throw Error::fatal(kDiskError, file + ": not enough memory to derive the key (" +
                                           std::to_string(cost.memory >> 20) + " MiB)");
    Derived d{std::string(secret), salt, cost, {}};
    crypto_kdf_derive_from_key(d.key.page_key.data(), d.key.page_key.size(), kPageKeyId, kContext,
                               master);
    crypto_kdf_derive_from_key(d.key.check.data(), d.key.check.size(), kOwnerCheckId, kContext,
                               master);
    crypto_kdf_derive_from_key(d.key.journal_key.data(), d.key.journal_key.size(), kJournalKeyId,
                               kContext, master);
    // sodium_memzero, because a compiler may drop a plain memset of a buffer that is not read
    // again.
    sodium_memzero(master, sizeof master);
    // Copied out before d is moved into the list.
    const OwnerKey key = d.key;
    derivations().keep(std::move(d));
    return key;
}

// The listing is the one call here not made through Env: a listing that fails
// only means a fresh salt, and what it finds is read through Env.
std::optional<KeySource> key_source_beside(Env& env, const std::string& path,
                                           const KeyCost& least) {
    namespace fs = std::filesystem;
    const fs::path self(path);
    // A bare file name has no parent path, so the current directory is listed.
    const fs::path dir = self.has_parent_path() ? self.parent_path() : fs::path(".");
    std::vector<fs::path> names;
    std::error_code ec;
    // With an error_code a directory that cannot be listed ends the loop instead of throwing.
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        if (it->path().filename() != self.filename() && it->is_regular_file(ec))
            names.push_back(it->path());
    // Directory order is unspecified; sorting makes the choice repeatable.
    std::sort(names.begin(), names.end());
    for (const fs::path& name : names) {
        try {
            std::unique_ptr<OsFile> file = env.open(name.string(), OpenMode::ReadOnly);
            const std::optional<Prefix> prefix = read_prefix(*file);
            // Index 0 admits data files only. read_prefix has already refused an unacceptable
            // cost, so the one returned meets derive_owner_key's precondition.
            if (prefix && prefix->file_index == 0 && prefix->cost.passes >= least.passes &&
                prefix->cost.memory >= least.memory)
                return KeySource{prefix->salt, prefix->cost};
        } catch (const Error&) {
            // a file this station may not read is no source
        }
    }
    return std::nullopt;
}

}  // namespace files
