// Little-endian fields at any byte offset: the PC's own order, used by its
// BIOS records, by real-mode memory and by every file format of the program
// (modules, scene blocks, images, paths). Read and written byte by byte, so
// no field needs alignment.
#pragma once

#include <bit>
#include <cstdint>
#include <vector>

namespace platform {

constexpr uint16_t read_u16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
constexpr uint32_t read_u32(const uint8_t* p) {
    return uint32_t(read_u16(p)) | uint32_t(read_u16(p + 2)) << 16;
}
inline float read_f32(const uint8_t* p) { return std::bit_cast<float>(read_u32(p)); }

constexpr void write_u16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
constexpr void write_u32(uint8_t* p, uint32_t v) {
    write_u16(p, uint16_t(v));
    write_u16(p + 2, uint16_t(v >> 16));
}

// Fields appended to a growing file.
inline void append_u8(std::vector<uint8_t>& out, uint8_t v) { out.push_back(v); }
inline void append_u16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}
inline void append_u32(std::vector<uint8_t>& out, uint32_t v) {
    append_u16(out, uint16_t(v));
    append_u16(out, uint16_t(v >> 16));
}
inline void append_f32(std::vector<uint8_t>& out, float v) { append_u32(out, std::bit_cast<uint32_t>(v)); }

}  // namespace platform
