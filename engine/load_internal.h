// Shared by the scene and texture loaders: the wording of a refusal, the
// DOS file access through the transfer buffer, and reading one image.
#pragma once

#include <cstdint>

#include "engine/engine_state.h"

namespace engine::loader {

// What is wrong with a block, worded for the one line a refused load prints.
struct Problem {
    char text[256] = "";
};

// Sets the problem's text; always returns false.
bool fail(Problem& problem, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Longest DOS name the loader passes to DOS (with its zero byte).
constexpr uint32_t DOS_NAME_BYTES = 128;

// An open DOS file.
struct DosFile {
    uint16_t handle = 0;
    bool open = false;
};

// Opens `dos_name` for reading; on failure the problem names `who`.
bool file_open(DosFile& file, const char* dos_name, const char* who, Problem& problem);
// The file's size; leaves the position at its start. On failure `error` is
// the DOS error of the seek.
bool file_size(DosFile& file, uint32_t& size, uint16_t& error);
// Reads up to `count` bytes; the number read (fewer at the end of the file
// or on a read error).
uint32_t file_read(DosFile& file, uint8_t* destination, uint32_t count);
void file_close(DosFile& file);

// A texture name field of a "Txtr" section.
constexpr uint32_t TEXTURE_NAME_BYTES = 13;

// Reads the next image (from the read hook, or from "data\" + name) into
// its palette slot and 64 KiB image slot, tiled to 256 × 256, and fills in
// the texture's scales and references. `index` is the image's place among
// the names of the block (for the messages); the bytes taken from the read
// hook are added to `hook_bytes`, also when the image is refused.
bool texture_read(Texture& texture, uint8_t* palette, uint8_t* slot, const uint8_t* name, uint32_t index,
                  uint32_t& hook_bytes, Problem& problem);

// Prints a name field into `out` (at least 14 bytes): the characters up to
// its zero byte, control characters as '?'.
void name_text(const uint8_t* name, char* out);

}  // namespace engine::loader
