// The layout of conventional memory and the pools' reset, for the platform.
#pragma once

#include <cstdint>

namespace platform {

namespace memory_map {
constexpr uint32_t VECTORS = 0x00000;  // interrupt vector table
constexpr uint32_t BIOS_DATA = 0x00400;
constexpr uint16_t ENVIRONMENT_SEGMENT = 0x0060;
constexpr uint32_t ENVIRONMENT = 0x00600;
constexpr uint32_t ENVIRONMENT_BYTES = 0x1000;
constexpr uint16_t PSP_SEGMENT = 0x0160;
constexpr uint32_t PSP = 0x01600;
constexpr uint32_t COMMAND_TAIL = PSP + 0x80;
constexpr uint32_t TRANSFER = 0x01800;  // the extender's transfer buffer (2 KiB)
constexpr uint32_t LOW_POOL = 0x02000;
constexpr uint32_t LOW_POOL_END = 0xA0000;
constexpr uint32_t VIDEO_ROM = 0xC0000;  // the VBE's strings and mode list
constexpr uint32_t BIOS_ROM = 0xF0000;
}  // namespace memory_map

namespace memory {
// Sets up both pools: the extended one cleared, the conventional one over
// the booted machine's memory from `low_first` on.
void reset(uint32_t high_bytes, uint32_t low_first, uint32_t low_bytes);
}  // namespace memory

}  // namespace platform
