// How the textured filler takes its texel index, for its tests and
// benchmarks: both ways draw the same pixels.
#pragma once

namespace raster {

// True when the filler uses the processor's parallel bit extract.
bool textured_filler_uses_pext();
// Uses it when `on` and the processor has a fast one; the shifts otherwise.
void set_textured_filler_pext(bool on);

}  // namespace raster
