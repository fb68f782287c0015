/*
 * Turns record fields into byte strings that memcmp puts in key order, and declarations into byte
 * strings for a file's header. make_entry sizes its buffer with key_length and fills it through
 * encode_key. encode_file_decl joins the output of encode_key_decl, and store_decl and stored_decl
 * carry such bytes into and out of a header body.
 */
#include "runtime/files/key_codec.hpp"

#include <cstring>

#include "runtime/files/bytes.hpp"
#include "runtime/files/codes.hpp"
#include "runtime/files/error.hpp"
#include "runtime/files/page_format.hpp"
#include "runtime/text/latin.hpp"

namespace files {

// Must agree byte for byte with what encode_key writes: a LONG part takes 4 whatever size it
// declares.
std::size_t key_length(const KeyDecl& key) {
    std::size_t n = 0;
    for (const auto& part : key.parts) n += part.type == PartType::Long ? 4 : part.size;
    return n;
}

void encode_key(const KeyDecl& key, const unsigned char* record, unsigned char* out) {
    for (const auto& part : key.parts) {
        const unsigned char* p = record + part.offset;
        if (part.type == PartType::Long) {
            // -1 (FFFFFFFF) becomes 7FFFFFFF and 0 becomes 80000000, so -1 sorts first.
            std::uint32_t v = get32(p) ^ 0x80000000u;
            put_record_number(out, v);  // big-endian
            out += 4;
        } else {
            for (std::size_t i = 0; i < part.size; ++i) {
                unsigned char c = p[i];
                if (key.fold_latin) c = cp866::latin_upper(c);
                *out++ = c;
            }
        }
    }
}

std::vector<unsigned char> make_entry(const KeyDecl& key, const unsigned char* record,
                                      std::uint32_t record_number) {
    std::vector<unsigned char> e(key_length(key) + 4);
    encode_key(key, record, e.data());
    put_record_number(e.data() + e.size() - 4, record_number);
    return e;
}

// Four fixed bytes, the last left zero, then 12 per part. A LONG part is stored with length 4, so
// its declared size makes no difference.
std::vector<unsigned char> encode_key_decl(const KeyDecl& key) {
    std::vector<unsigned char> out(4 + 12 * key.parts.size());
    out[0] = key.unique;
    out[1] = key.fold_latin;
    out[2] = static_cast<unsigned char>(key.parts.size());
    for (std::size_t i = 0; i < key.parts.size(); ++i) {
        unsigned char* p = out.data() + 4 + 12 * i;
        put32(p, static_cast<std::uint32_t>(key.parts[i].offset));
        put32(p + 4, static_cast<std::uint32_t>(
                         key.parts[i].type == PartType::Long ? 4 : key.parts[i].size));
        put32(p + 8, key.parts[i].type == PartType::Long ? 1 : 0);
    }
    return out;
}

// One key of two parts takes 8 + 4 + 24 = 36 bytes.
std::vector<unsigned char> encode_file_decl(const FileDecl& decl) {
    std::vector<unsigned char> out(8);
    put32(out.data(), static_cast<std::uint32_t>(decl.record_length));
    out[4] = decl.may_create;
    out[5] = decl.reuse_deleted;
    out[6] = static_cast<unsigned char>(decl.keys.size());
    for (const auto& key : decl.keys) {
        auto k = encode_key_decl(key);
        out.insert(out.end(), k.begin(), k.end());
    }
    return out;
}

void store_decl(const std::vector<unsigned char>& decl, unsigned char* body) {
    // Keeps the declaration clear of the last kStampArea bytes of the body.
    if (decl.size() > kBodySize - kStampArea - kDeclAt - 4)
        throw Error::fatal(kNotDeclared, "declaration too long for a file header");
    put32(body + kDeclAt, static_cast<std::uint32_t>(decl.size()));
    std::memcpy(body + kDeclAt + 4, decl.data(), decl.size());
}

std::vector<unsigned char> stored_decl(const unsigned char* body) {
    std::uint32_t n = get32(body + kDeclAt);
    // Checked before any pointer is formed from n, which comes from the file.
    if (n > kBodySize - kDeclAt - 4) return {};
    return {body + kDeclAt + 4, body + kDeclAt + 4 + n};
}

}  // namespace files
