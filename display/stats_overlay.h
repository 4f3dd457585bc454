// The statistics overlay, drawn into the frame while its key is held.
#pragma once

#include <cstdint>

namespace engine {
struct EngineState;
}

namespace display {

void draw_stats_overlay(uint8_t* frame, const engine::EngineState* state, int32_t fps_tenths);

}  // namespace display
