// The embedded data: byte arrays built from data/ and linked into the program.
#pragma once

#include <cstdint>
#include <span>

namespace data {

// Code page 437 text ending in "$", printed through DOS before and after graphics.
extern const std::span<const uint8_t> STARTUP_BANNER;
extern const std::span<const uint8_t> CLOSING_SCREEN;

// The world (built by tools/scenebuild, texgen, pathbuild, animgen, logogen).
// Scene 0: 44,921 bytes, 54 textured meshes; scene 1: 2,520 bytes, 7 meshes
// drawn flat. Neither carries a terminator: the loader's caller adds four
// zero bytes behind a copy.
extern const std::span<const uint8_t> SCENE_0;
extern const std::span<const uint8_t> SCENE_1;
// The nine ColoRIX images of scene 0's texture list, back to back, in order.
extern const std::span<const uint8_t> TEXTURE_IMAGES;
// Path keys, ten little-endian floats each (up, target, eye, focal length):
// 93 keys (3,720 bytes) and 25 keys (1,000 bytes). Not aligned: copy them
// into PathKey records.
extern const std::span<const uint8_t> camera_path;
extern const std::span<const uint8_t> flare_path;
// 16 frames of 64 × 32 grey indices, then the 65 bytes the enlargement of
// the last frame's last row reads (32,833 bytes).
extern const std::span<const uint8_t> AnimFrames;
// The opening effect's logo: 320 × 14 grey values, row after row.
extern const std::span<const uint8_t> LOGO;

// The text pages' font: a 320 × 17 image, one byte per pixel (1 = ink), and
// 81 glyph entries of 3 bytes (little-endian offset row × 320 + column of the
// top-left pixel, width) in the order of intro::FONT_ORDER.
extern const std::span<const uint8_t> PAGE_FONT;
extern const std::span<const uint8_t> PAGE_FONT_GLYPHS;
// The four text pages: 520 bytes (0x01 line end, 0x02 page end) and the
// final 0x00, which the span includes (521 bytes).
extern const std::span<const uint8_t> PAGE_TEXT;
// The statistics overlay's font: a 320 × 9 image and 54 glyph entries in the
// order of display::OVERLAY_FONT_ORDER, laid out as the pages' font.
extern const std::span<const uint8_t> OVERLAY_FONT;
extern const std::span<const uint8_t> OVERLAY_FONT_GLYPHS;
// The music (built by tools/songbuild from data/music/): a module in the
// player's layout, 16 channels, 21 orders. The drivers rewrite sample fields
// and data in place, so the player is given a writable copy.
extern const std::span<const uint8_t> MODULE;

}  // namespace data
