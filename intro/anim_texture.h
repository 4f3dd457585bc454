// The animated texture: texture 0 shows sixteen small grey frames enlarged
// 4 × 8 times, with bursts of noise at a change of frame once the flash of
// the 3D scene's start has died away.
#pragma once

#include <cstdint>

namespace engine {
struct EngineState;
}

namespace intro {

constexpr int32_t ANIM_FRAME_COLUMNS = 64;
constexpr int32_t ANIM_FRAME_ROWS = 32;
constexpr int32_t ANIM_FRAME_BYTES = ANIM_FRAME_COLUMNS * ANIM_FRAME_ROWS;
constexpr int32_t ANIM_FRAME_COUNT = 16;
// Behind the frames: the row and one texel that the enlargement of frame
// 15's last row reads as its lower neighbours.
constexpr int32_t ANIM_TAIL_BYTES = ANIM_FRAME_COLUMNS + 1;
constexpr int32_t ANIM_CELL_WIDTH = 4;
constexpr int32_t ANIM_CELL_HEIGHT = 8;

// The animation frame currently in texture 0; 3 at program start, so that
// the first frame builds frame 0.
constexpr int32_t ANIM_FIRST_BUILT_FRAME = 3;
extern int32_t anim_built_frame;

// Per frame, before rendering: rebuilds texture 0 when the animation counter
// has moved to another frame, or shows noise instead while no flash is
// showing and random_below(2) says so.
void update_animated_texture(engine::EngineState& state);

// The pieces of the above. `frame` is read as a flat array of 2,048 bytes
// and the 65 after it; `image` is 256 × 256.
void enlarge_anim_frame(const uint8_t* frame, uint8_t* image);
void fill_anim_noise(uint8_t* image);

}  // namespace intro
