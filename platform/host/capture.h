// Capture of presented frames to PNG files.
#pragma once

#include <cstdint>
#include <string>

#include "platform/machine/machine.h"

namespace platform::host {

// Writes the picture as an 8-bit RGB PNG; false on failure.
bool write_png(const std::string& path, const DisplayFrame& frame);

}  // namespace platform::host
