/*
 * Builds and splits integers byte by byte with shifts, so the result doesn't depend on the
 * processor's byte order or the pointer's alignment; the caller must provide the 2, 4 or 8 bytes.
 */
#pragma once
// Little-endian integers at any offset of a byte image.

#include <cstdint>

namespace files {

inline std::uint16_t get16(const unsigned char* p) {
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}
inline std::uint32_t get32(const unsigned char* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
           std::uint32_t{p[3]} << 24;
}
inline std::uint64_t get64(const unsigned char* p) {
    return std::uint64_t{get32(p)} | std::uint64_t{get32(p + 4)} << 32;
}
inline void put16(unsigned char* p, std::uint32_t v) {
    // Bits above the low 16 are dropped: 0x12345 is stored as 45 23.
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}
inline void put32(unsigned char* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}
inline void put64(unsigned char* p, std::uint64_t v) {
    put32(p, static_cast<std::uint32_t>(v));
    put32(p + 4, static_cast<std::uint32_t>(v >> 32));
}

}  // namespace files
