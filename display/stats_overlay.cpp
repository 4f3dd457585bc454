// The statistics overlay (stand-in: draws nothing until the overlay lands).
#include "display/stats_overlay.h"

namespace display {

void draw_stats_overlay(uint8_t*, const engine::EngineState*, int32_t) {}

}  // namespace display
