// The real-mode services, for the dispatcher and for tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/realmode.h"

namespace platform {

namespace dos {
void int21(RealModeRegisters& r);
// Console output: the virtual text screen and, if echoed, the terminal.
void print(const uint8_t* text, size_t length);
// The host file behind a DOS name "data\NAME", or "" when there is none or
// the name would leave the data folder.
std::string resolve_data_path(const std::string& dos_name, const std::string& data_dir);
void reset();  // closes every file
}  // namespace dos

namespace video_bios {
void int10(RealModeRegisters& r);
// Writes the VBE's strings and mode list into the video ROM area.
void install_rom();
}  // namespace video_bios

namespace bios_clock {
void int1a(RealModeRegisters& r);
}  // namespace bios_clock

}  // namespace platform
