/*
 * Converts page 0's plain prefix between a Prefix and its bytes at fixed offsets. read_prefix
 * fetches the bytes and decode judges them, starting with format_version. encode and decode must
 * agree on every offset, since existing files hold them.
 */
#include "runtime/files/page_format.hpp"

#include <sodium.h>

#include <cstring>

#include "runtime/files/bytes.hpp"

namespace files {
namespace {

constexpr unsigned char kMagic[8] = {'L', 'O', 'A', 'N', 'D', 'E', 'X', 0x1A};
constexpr std::uint32_t kArgon2id = crypto_pwhash_ALG_ARGON2ID13;

}  // namespace

void Prefix::encode(unsigned char* out) const {
    // Also zeroes the commit mark at 80 and the epoch at 88, so a caller that needs other values
    // there must write them after encoding.
    std::memset(out, 0, kPrefixSize);
    std::memcpy(out, kMagic, 8);
    put32(out + 8, version);
    put32(out + 12, file_index);
    std::memcpy(out + 16, set_id.data(), 16);
    std::memcpy(out + 32, salt.data(), 16);
    std::memcpy(out + 48, owner_check.data(), 16);
    put64(out + kCounter, counter);
    put32(out + 72, kPageSize);
    put32(out + 76, flags);
    put32(out + 96, kArgon2id);
    put32(out + 100, cost.passes);
    put64(out + 104, cost.memory);
}

bool Prefix::decode(const unsigned char* in) {
    const std::optional<std::uint32_t> v = format_version(in);
    if (!v || *v < kOldestFormat || *v > kFormatVersion || get32(in + 72) != kPageSize ||
        get32(in + 96) != kArgon2id)
        return false;
    version = *v;
    file_index = get32(in + 12);
    std::memcpy(set_id.data(), in + 16, 16);
    std::memcpy(salt.data(), in + 32, 16);
    std::memcpy(owner_check.data(), in + 48, 16);
    counter = get64(in + kCounter);
    flags = get32(in + 76);
    cost = {get32(in + 100), get64(in + 104)};
    // Flags may be 0 or 1. The fields are already overwritten when this returns false, so they
    // must not be used then.
    return flags <= kPlainPages && cost.acceptable();
}

std::optional<std::uint32_t> format_version(const unsigned char* prefix) {
    if (std::memcmp(prefix, kMagic, 8) != 0) return std::nullopt;
    return get32(prefix + 8);
}

std::optional<Prefix> read_prefix(OsFile& file, std::uint64_t least) {
    unsigned char raw[kPrefixSize];
    Prefix prefix;
    // The size is asked only for a `least` above 128; below that, the short read itself turns away
    // a 100-byte file.
    if ((least > kPrefixSize && file.size() < least) ||
        file.read(0, raw, sizeof raw) != kPrefixSize || !prefix.decode(raw))
        return std::nullopt;
    return prefix;
}

}  // namespace files
