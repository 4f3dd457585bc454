// The polygon fillers, the 2D clipper, the segment drawer and the view
// rectangle they draw into.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "raster/fill_records.h"

namespace raster {

// The FrameBuffer: 320 × 240 pixels 0x00RRGGBB, rows of 1,280 bytes.
constexpr int32_t FRAME_WIDTH = 320;
constexpr int32_t FRAME_HEIGHT = 240;
constexpr uint32_t FRAME_PIXELS = uint32_t(FRAME_WIDTH * FRAME_HEIGHT);

// The view rectangle of the fillers, the clipper and the segment drawer:
// the floats xmin, xmax, ymin, ymax, and the columns [col0, col1) and rows
// [row0, row1) that may be written, always inside the frame buffer.
struct FillView {
    float xmin, xmax, ymin, ymax;
    int32_t col0, col1, row0, row1;
};
extern FillView fill_view;

// Copies an EngineState view_rect (xmin, xmax, ymin, ymax); once per frame.
void set_fill_view(const std::array<float, 4>& view_rect);

using Filler = void (*)(const engine::Vertex& a, const engine::Vertex& b, const engine::Vertex& c,
                        const engine::FillContext& context);

// Perspective-correct texture through the shading table; flat colour;
// nothing. The vertices come in any order; the drawn pixels stay inside
// the fill view whatever the vertices hold.
void fill_textured_triangle(const engine::Vertex& a, const engine::Vertex& b, const engine::Vertex& c,
                            const engine::FillContext& context);
void fill_flat_triangle(const engine::Vertex& a, const engine::Vertex& b, const engine::Vertex& c,
                        const engine::FillContext& context);
void fill_nothing(const engine::Vertex& a, const engine::Vertex& b, const engine::Vertex& c,
                  const engine::FillContext& context);

// The filler of a face, by its FillerKind; an unknown kind draws nothing.
constexpr std::array<Filler, 3> FILLERS = {fill_textured_triangle, fill_flat_triangle, fill_nothing};
inline Filler filler_of(engine::FillerKind kind) {
    uint32_t i = uint32_t(kind);
    return i < FILLERS.size() ? FILLERS[i] : fill_nothing;
}

// Pixels written by the two drawing fillers so far, for the benchmarks'
// fill rates; with the coverage on, the covered pixels they leave are not
// counted.
extern uint64_t pixels_filled;

// Clip lists hold at most 20 vertices; a triangle cut by the four edges has
// at most 7 corners. Each of the four passes makes at most two vertices.
constexpr uint32_t CLIP_LIST_ENTRIES = 20;
constexpr uint32_t CLIP_SCRATCH_VERTICES = 8;

// Cuts the triangle to the fill view (Sutherland–Hodgman, passes y < ymin,
// y > ymax, x < xmin, x > xmax) and draws the result as a fan with
// `filler`. New vertices are made in `scratch`; a face that would need more
// than it holds is dropped.
void clip_face_to_view(const engine::Vertex& a, const engine::Vertex& b, const engine::Vertex& c,
                       Filler filler, const engine::FillContext& context, std::span<engine::Vertex> scratch);

// Line segments are drawn as plain one-pixel lines in this colour.
constexpr uint32_t SEGMENT_COLOUR = 0x00E0E0C0;

// Draws the segment between two screen points, clipped to the fill view.
void draw_line_segment(float x0, float y0, float x1, float y1, uint32_t* frame);

}  // namespace raster
