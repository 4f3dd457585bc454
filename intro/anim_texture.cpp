// The animated texture: the 4 × 8 bilinear enlargement and the noise.
#include "intro/anim_texture.h"

#include <algorithm>
#include <bit>

#include "data/embedded.h"
#include "engine/engine_state.h"
#include "intro/timeline_state.h"
#include "raster/random.h"

namespace intro {

int32_t anim_built_frame = ANIM_FIRST_BUILT_FRAME;

namespace {
constexpr int32_t IMAGE_WIDTH = 256;
constexpr uint32_t NOISE_STEP_RANGE = 0x90385912;
constexpr uint32_t NOISE_START_RANGE = 0x09318129;
}  // namespace

void enlarge_anim_frame(const uint8_t* frame, uint8_t* image) {
    for (int32_t r = 0; r < ANIM_FRAME_ROWS; ++r) {
        for (int32_t c = 0; c < ANIM_FRAME_COLUMNS; ++c) {
            // Flat indexing: the right neighbour of column 63 is column 0 of
            // the next row, the lower neighbours of row 31 the next frame's
            // row 0. In 8.8 fixed point; the shifts are arithmetic.
            const uint8_t* s = frame + ANIM_FRAME_COLUMNS * r + c;
            int32_t left = s[0] * 256, right = s[1] * 256;
            const int32_t down_left = (s[ANIM_FRAME_COLUMNS] * 256 - left) >> 3;
            const int32_t down_right = (s[ANIM_FRAME_COLUMNS + 1] * 256 - right) >> 3;
            uint8_t* out = image + ANIM_CELL_HEIGHT * r * IMAGE_WIDTH + ANIM_CELL_WIDTH * c;
            for (int32_t j = 0; j < ANIM_CELL_HEIGHT; ++j, out += IMAGE_WIDTH) {
                int32_t v = left;
                const int32_t step = (right - left) >> 2;
                for (int32_t i = 0; i < ANIM_CELL_WIDTH; ++i) {
                    out[i] = uint8_t((v >> 8) & 255);
                    v += step;
                }
                left += down_left;
                right += down_right;
            }
        }
    }
}

void fill_anim_noise(uint8_t* image) {
    uint32_t s = raster::random_below(NOISE_STEP_RANGE);
    uint32_t a = raster::random_below(NOISE_START_RANGE);
    for (int32_t i = 0; i < IMAGE_WIDTH * IMAGE_WIDTH; ++i) {
        a += s;
        s = std::rotl(s, 2);
        image[i] = uint8_t(a & 255);
    }
}

void update_animated_texture(engine::EngineState& state) {
    if (state.texture_count == 0) return;
    const int32_t f = std::min(timeline_state.anim_frame_counter, ANIM_FRAME_COUNT - 1);
    if (f == anim_built_frame) return;
    uint8_t* image = state.textures[0].image;
    if (timeline_state.flash_level == 0 && raster::random_below(2) == 1) {
        // The built frame stays as it was: the next frame decides again.
        fill_anim_noise(image);
        return;
    }
    anim_built_frame = f;
    enlarge_anim_frame(data::AnimFrames.data() + f * ANIM_FRAME_BYTES, image);
}

}  // namespace intro
