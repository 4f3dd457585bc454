// The world as the intro sets it up: both embedded scenes loaded from
// memory through the read hook, and the intro's settings of the loaded
// world (the wobbling object, texture 0's scales).
#pragma once

#include <cstdint>
#include <span>

#include "data/embedded.h"
#include "engine/engine_state.h"

namespace intro {

// The read hook's stream: the embedded texture images, read forward from
// texture_cursor.
struct TextureStream {
    std::span<const uint8_t> images;
    uint32_t texture_cursor = 0;
};
extern TextureStream texture_stream;

// Puts texture_cursor on the first byte of `images` and installs
// memory_read_hook (and memory_rewind_hook) as the loader's hooks.
void begin_texture_stream(std::span<const uint8_t> images = data::TEXTURE_IMAGES);

// Copies `count` bytes from texture_cursor and moves it on. A read that
// would pass the end of the stream copies what is left, fills the rest of
// `destination` with zeros and takes nothing (false: the loader refuses the
// image).
bool memory_read_hook(uint8_t* destination, uint32_t count);
// Steps texture_cursor back by `count` (not before the stream's start): a
// refused load gives back what it read.
void memory_rewind_hook(uint32_t count);

// Fill kinds of the two scenes: textured faces, then flat-coloured ones.
constexpr uint32_t FIRST_SCENE_FILL_KIND = 0;
constexpr uint32_t SECOND_SCENE_FILL_KIND = 1;

// Scene loading as the intro does it: `image` copied into `scratch` with four
// zero bytes after it, then scene_load from memory with object flags
// OBJ_ACTIVE and scale 1.0. False when the loader refuses the block (it says
// why) or the scratch area cannot hold it.
bool load_scene_image(engine::EngineState& state, std::span<uint8_t> scratch, std::span<const uint8_t> image,
                      uint32_t fill_kind);

// WOBBLE_OBJECT made active with its normals recomputed every frame, and its
// rest positions taken (false when the pool cannot give their memory).
bool set_up_wobble(engine::EngineState& state);

// Texture 0's image addressed whole: u and v scales 255.
constexpr float ANIM_TEXTURE_SCALE = 255.0f;
void set_texture_scales(engine::EngineState& state);

// The show's module-level state back at its values at program start: the
// timeline, the text pages, the animated texture's built frame, the random
// generator and the forced flare level.
void reset_show();

// reset_show, then the intro's start-up of the world without its buffers, keyboard, music and
// opening, in the intro's order: the texture stream, both scene loads through
// `scratch`, light and fog, engine_prepare with 90 flares, view_setup, the
// followers, the view rows, the wobble, far_z, texture 0's scales and the
// text pages at their start. For the viewer and the tests, which draw the
// show as the intro does. False when a scene is refused or memory is short.
bool set_up_world(engine::EngineState& state, std::span<uint8_t> scratch);

}  // namespace intro
