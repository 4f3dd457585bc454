// Texture images: a ColoRIX header, the 6-bit palette and the pixels, read
// from the read hook or from a file and tiled to 256 × 256 texels.
#include <cstdio>
#include <cstring>

#include "engine/load_internal.h"
#include "engine/scene_loader.h"
#include "platform/little_endian.h"

namespace engine {

ReadHook read_hook = nullptr;
RewindHook rewind_hook = nullptr;

namespace loader {

namespace {

// "RIX3", width, height, palette type, storage type.
constexpr uint32_t IMAGE_HEADER_BYTES = 10;
constexpr uint8_t STORAGE_UNCOMPRESSED = 0;

// The stream an image comes from: the hook, or one open file.
struct ImageSource {
    DosFile file;
    uint32_t consumed = 0;  // bytes delivered so far

    bool read(uint8_t* destination, uint32_t count) {
        if (read_hook) {
            if (!read_hook(destination, count)) return false;
            consumed += count;
            return true;
        }
        uint32_t got = file_read(file, destination, count);
        consumed += got;
        return got == count;
    }
};

// Rows of W bytes lie back to back at the start of the slot: move each to
// its 256-byte row, repeat it across the row, then repeat the H rows down.
void tile(uint8_t* image, uint32_t width, uint32_t height) {
    for (uint32_t y = height; y-- > 1;) std::memmove(image + 256 * y, image + width * y, width);
    for (uint32_t y = 0; y < height; ++y) {
        uint8_t* row = image + 256 * y;
        for (uint32_t filled = width; filled < 256; filled *= 2) std::memcpy(row + filled, row, filled);
    }
    for (uint32_t filled = height; filled < 256; filled *= 2) {
        std::memcpy(image + 256 * filled, image, 256 * filled);
    }
}

bool read_image(ImageSource& source, Texture& texture, uint8_t* palette, uint8_t* slot, const char* who,
                Problem& problem) {
    uint8_t header[IMAGE_HEADER_BYTES];
    if (!source.read(header, IMAGE_HEADER_BYTES)) {
        return fail(problem, "%s: ends after %u bytes, before the end of its image header", who,
                    source.consumed);
    }
    uint32_t width = platform::read_u16(header + 4);
    uint32_t height = platform::read_u16(header + 6);
    uint8_t storage = header[9];
    if (width == 0 || height == 0) {
        return fail(problem, "%s: image of %u x %u pixels is empty", who, width, height);
    }
    if (256 % width != 0) return fail(problem, "%s: image width %u does not divide 256", who, width);
    if (256 % height != 0) return fail(problem, "%s: image height %u does not divide 256", who, height);
    if (storage != STORAGE_UNCOMPRESSED) {
        return fail(problem, "%s: image storage type %u cannot be decoded (only 0, uncompressed)", who,
                    storage);
    }
    const uint32_t needed = IMAGE_HEADER_BYTES + PALETTE_BYTES + width * height;
    if (!source.read(palette, PALETTE_BYTES) || !source.read(slot, width * height)) {
        return fail(problem, "%s: ends after %u bytes, a %u x %u image needs %u", who, source.consumed, width,
                    height, needed);
    }
    tile(slot, width, height);
    texture.u_scale = float(width - 1);
    texture.v_scale = float(height - 1);
    texture.palette = palette;
    texture.image = slot;
    texture.shade_table = reinterpret_cast<uint32_t*>(slot + IMAGE_BYTES);
    return true;
}

}  // namespace

void name_text(const uint8_t* name, char* out) {
    uint32_t n = 0;
    for (; n < TEXTURE_NAME_BYTES && name[n] != 0; ++n) out[n] = name[n] < 0x20 ? '?' : char(name[n]);
    out[n] = 0;
}

bool texture_read(Texture& texture, uint8_t* palette, uint8_t* slot, const uint8_t* name, uint32_t index,
                  uint32_t& hook_bytes, Problem& problem) {
    ImageSource source;
    char who[160];
    if (read_hook) {
        std::snprintf(who, sizeof who, "image %u of the block, from the read hook", index);
        bool ok = read_image(source, texture, palette, slot, who, problem);
        hook_bytes += source.consumed;
        return ok;
    }
    char text[TEXTURE_NAME_BYTES + 1];
    name_text(name, text);
    char dos_name[DOS_NAME_BYTES];
    std::snprintf(dos_name, sizeof dos_name, "data\\%s", text);
    std::snprintf(who, sizeof who, "texture %s", dos_name);
    char prefix[sizeof who + 2];
    std::snprintf(prefix, sizeof prefix, "%s: ", who);
    if (!file_open(source.file, dos_name, prefix, problem)) return false;
    bool ok = read_image(source, texture, palette, slot, who, problem);
    file_close(source.file);
    return ok;
}

}  // namespace loader

}  // namespace engine
