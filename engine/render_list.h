// The render list: listing with depth keys, the radix sort, the draw pass
// with its handlers, and the engine's logic step.
#pragma once

#include <cstdint>
#include <span>

#include "engine/engine_state.h"

namespace engine {

// Keys measure 12 times the mean depth behind zref in units of 1/DEPTH_SCALE.
constexpr float DEPTH_SCALE = 4.0f;

// List A (appended to, and the sorted result) and B (the sort's target).
struct RenderList {
    RenderEntry* a;
    RenderEntry* b;
    uint32_t count;
    uint32_t capacity;
};
extern RenderList render_list;

// 65535 − the nearest integer to DEPTH_SCALE × weight × depth_sum, with the
// scaled depth clamped to 0..65535 first: weight 1 for a face (three
// terms zref − z), 1.5 for a segment (two), 3 for a flare (one).
uint32_t depth_key(float weight, float depth_sum);

// Appends an entry; false (and nothing appended) when the list is full.
bool list_append(uint32_t key, void* primitive);

// The visible primitives of an object or batch.
void faces_list(std::span<Vertex> vertices, std::span<Face> faces, bool flat, const Matrix4& m);
void lines_list(std::span<LineSegment> segments);
void flares_list(EngineState& state, const Camera& camera);

// Stable sort of list A by the low 16 bits of the keys, through list B.
void list_sort();

// How list_draw walks the sorted list: far to near, every primitive
// drawing all its pixels over the farther ones, or near to far, every pixel
// written once by the primitive that would have been its last writer. Both
// give the same picture; near to far is the default and the faster.
enum class DrawOrder { NEAR_TO_FAR, FAR_TO_NEAR };
extern DrawOrder draw_order;

// Sorts and draws the list into `frame`; counts faces_drawn, lines_drawn
// and flares_drawn. `scratch` holds the 2D clipper's new vertices.
void list_draw(EngineState& state, uint32_t* frame, std::span<Vertex> scratch);

// 0x00RRGGBB of fog_colour, rebuilt by every draw pass.
uint32_t fog_pixel(const EngineState& state);

// Once per fixed-rate logic step: stirs the random generator and sets the
// forced flare level from the keys Z, X, C, V, B, N (the last held wins).
void engine_tick();

}  // namespace engine
