// Capture of presented frames to PNG files.
#pragma once

#include <cstdint>
#include <string>

#include "platform/machine/machine.h"

namespace platform::host {

// Writes the picture as an 8-bit RGB PNG, under a temporary name that
// becomes `path` once the file is whole; false on failure, with the reason
// in `error`, and nothing left under `path`.
bool write_png(const std::string& path, const DisplayFrame& frame, std::string& error);
bool write_png(const std::string& path, const DisplayFrame& frame);

}  // namespace platform::host
