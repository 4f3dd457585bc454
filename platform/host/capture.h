// Capture of presented frames to PNG files, and PNG pictures read back.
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

// Reads a PNG file into `frame` as 0x00RRGGBB pixels; false, with the
// reason in `error` ("cannot read PATH: ..."), when it cannot.
bool read_png(const std::string& path, DisplayFrame& frame, std::string& error);

}  // namespace platform::host
