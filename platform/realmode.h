// Real-mode interrupt calls: DOS (INT 21h), the video BIOS and VBE (INT 10h)
// and the BIOS clock (INT 1Ah), with the DPMI real-mode register structure.
#pragma once

#include <cstdint>

namespace platform {

// Field order and sizes of the DPMI real-mode call structure (50 bytes).
struct __attribute__((packed)) RealModeRegisters {
    uint32_t edi, esi, ebp, reserved, ebx, edx, ecx, eax;
    uint16_t flags, es, ds, fs, gs, ip, cs, sp, ss;
};
static_assert(sizeof(RealModeRegisters) == 50);

constexpr uint16_t FLAG_CARRY = 0x0001;

// Runs real-mode interrupt `number`; results come back in `r`. Buffers are
// segment:offset pairs in conventional memory; every one is checked against
// the 1 MiB array, and a call that would reach outside it fails with carry
// set (DOS) or a failing status (video BIOS) instead.
void real_mode_int(uint8_t number, RealModeRegisters& r);

// Register halves, as real-mode code names them.
inline uint8_t ah(const RealModeRegisters& r) { return uint8_t(r.eax >> 8); }
inline uint8_t al(const RealModeRegisters& r) { return uint8_t(r.eax); }
inline uint16_t ax(const RealModeRegisters& r) { return uint16_t(r.eax); }
inline uint16_t bx(const RealModeRegisters& r) { return uint16_t(r.ebx); }
inline uint16_t cx(const RealModeRegisters& r) { return uint16_t(r.ecx); }
inline uint16_t dx(const RealModeRegisters& r) { return uint16_t(r.edx); }
inline void set_ax(RealModeRegisters& r, uint16_t v) { r.eax = (r.eax & 0xFFFF0000u) | v; }
inline void set_bx(RealModeRegisters& r, uint16_t v) { r.ebx = (r.ebx & 0xFFFF0000u) | v; }
inline void set_cx(RealModeRegisters& r, uint16_t v) { r.ecx = (r.ecx & 0xFFFF0000u) | v; }
inline void set_dx(RealModeRegisters& r, uint16_t v) { r.edx = (r.edx & 0xFFFF0000u) | v; }

}  // namespace platform
