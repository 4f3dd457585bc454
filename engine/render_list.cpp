// The render list: primitives listed with 16-bit depth keys, a stable
// two-pass byte radix sort, and the draw pass through the handlers of the
// three primitive kinds; and the engine's logic step.
#include "engine/render_list.h"

#include <algorithm>
#include <cmath>

#include "engine/engine_init.h"
#include "engine/render_frame.h"
#include "engine/vector_math.h"
#include "platform/keyboard.h"
#include "raster/coverage.h"
#include "raster/fillers.h"
#include "raster/flares.h"
#include "raster/random.h"
#include "raster/saturate.h"

namespace engine {

RenderList render_list{};
DrawOrder draw_order = DrawOrder::NEAR_TO_FAR;

namespace {

// What the handlers of one draw pass share.
struct DrawPass {
    EngineState* state;
    uint32_t* frame;
    uint32_t fog_pixel;
    std::span<Vertex> scratch;
};
DrawPass pass{};

float depth(const Vertex& v) { return frame_constants.zref - v.view_z; }

// ---- Handlers -----------------------------------------------------------------

void draw_face(const Face& face) {
    EngineState& s = *pass.state;
    s.faces_drawn += 1;
    const Vertex& a = *face.a;
    const Vertex& b = *face.b;
    const Vertex& c = *face.c;

    FillContext context{};
    context.frame = pass.frame;
    float shade = float(face.flat_shade) + a.view_z * frame_constants.colour_depth;
    context.colour = flat_colour_ramp[uint32_t(std::clamp(raster::trunc_i32(shade), 0, 255))];

    raster::Filler filler = raster::filler_of(face.filler);
    if (face.filler == FillerKind::TEXTURED) {
        // A face whose texture was never loaded, and one whose three
        // corners have the least light, are drawn flat in the fog colour.
        bool loaded = face.texture < s.texture_count && face.texture < TEXTURE_CAPACITY &&
                      s.textures[face.texture].image && s.textures[face.texture].shade_table;
        if (loaded) {
            const Texture& t = s.textures[face.texture];
            context.u_scale = t.u_scale;
            context.v_scale = t.v_scale;
            context.image = t.image;
            context.shade = t.shade_table;
        }
        if (!loaded || a.light + b.light + c.light == 3.0f) {
            filler = raster::fill_flat_triangle;
            context.colour = pass.fog_pixel;
        }
    }
    if (((a.flags | b.flags | c.flags) & VTX_OUTCODE) == 0) {
        filler(a, b, c, context);
    } else {
        raster::clip_face_to_view(a, b, c, filler, context, pass.scratch);
    }
}

void draw_segment(const LineSegment& segment) {
    pass.state->lines_drawn += 1;
    raster::draw_line_segment(segment.a->view_x, segment.a->view_y, segment.b->view_x, segment.b->view_y,
                              pass.frame);
}

void draw_flare(const Flare& flare) {
    pass.state->flares_drawn += 1;
    // Both size and inverse z are negative: h is positive, and k = 255 / 2h.
    float h = flare.size * frame_constants.fx * flare.inverse_z;
    float k = flare.level_factor * flare.view_z;
    raster::blit_flare(flare.screen_x, flare.screen_y, h, k, pass.frame);
}

using Handler = void (*)(const void* primitive);
constexpr Handler HANDLERS[3] = {
    [](const void* p) { draw_face(*static_cast<const Face*>(p)); },
    [](const void* p) { draw_segment(*static_cast<const LineSegment*>(p)); },
    [](const void* p) { draw_flare(*static_cast<const Flare*>(p)); },
};

// One counting pass over byte `shift / 8` of the keys, from `in` to `out`.
void radix_pass(const RenderEntry* in, RenderEntry* out, uint32_t count, uint32_t shift) {
    uint32_t position[256] = {};
    for (uint32_t i = 0; i < count; ++i) position[(in[i].key >> shift) & 0xFFu] += 1;
    uint32_t start = 0;
    for (uint32_t& p : position) {
        uint32_t n = p;
        p = start;
        start += n;
    }
    for (uint32_t i = 0; i < count; ++i) out[position[(in[i].key >> shift) & 0xFFu]++] = in[i];
}

}  // namespace

// ---- Listing ------------------------------------------------------------------

uint32_t depth_key(float weight, float depth_sum) {
    float m = DEPTH_SCALE * weight * depth_sum;
    // Anything nearer than zref or more than 5,461 units behind it would
    // wrap; it is kept at the nearest or farthest key instead.
    if (std::isnan(m)) m = 65535.0f;
    m = std::clamp(m, 0.0f, 65535.0f);
    return 65535u - uint32_t(std::lrint(m));
}

bool list_append(uint32_t key, void* primitive) {
    RenderList& l = render_list;
    if (l.count >= l.capacity) return false;
    l.a[l.count++] = {key, primitive};
    return true;
}

void faces_list(std::span<Vertex> vertices, std::span<Face> faces, bool flat, const Matrix4& m) {
    if (vertices.empty()) return;
    for (Vertex& v : vertices) v.flags &= ~VTX_LISTED;
    // The camera-space z axis in object coordinates, for the flat shade.
    Vec3 view_axis = {m.m[0][2], m.m[1][2], m.m[2][2]};
    for (Face& face : faces) {
        if (face.visible != 1) continue;
        Vertex& a = *face.a;
        Vertex& b = *face.b;
        Vertex& c = *face.c;
        if ((a.flags & b.flags & c.flags & VTX_OUTCODE) != 0) continue;
        a.flags |= VTX_LISTED;
        b.flags |= VTX_LISTED;
        c.flags |= VTX_LISTED;
        if (flat) {
            float shade = vec_dot(face.normal, view_axis);
            face.flat_shade = std::isnan(shade) ? 0 : int32_t(std::lrint(std::clamp(shade, 0.0f, 63.0f)));
        }
        list_append(depth_key(1.0f, depth(a) + depth(b) + depth(c)), &face);
    }
}

void lines_list(std::span<LineSegment> segments) {
    for (LineSegment& s : segments) {
        if (s.visible != 1) continue;
        if ((s.a->flags & s.b->flags & VTX_OUTCODE) != 0) continue;
        list_append(depth_key(1.5f, depth(*s.a) + depth(*s.b)), &s);
    }
}

void flares_list(EngineState& s, const Camera& camera) {
    const FrameConstants& f = frame_constants;
    uint32_t count = std::min(s.flare_count, FLARE_CAPACITY);
    for (uint32_t i = 0; i < count; ++i) {
        Flare& flare = s.flares[i];
        Vec3 p = transform_point(flare.position, camera.matrix);
        flare.view_z = p.z;
        // Flares at or behind the camera plane are not listed.
        if (!std::signbit(p.z)) continue;
        float w = 1.0f / p.z;
        flare.screen_x = p.x * f.fx * w + f.cx;
        flare.screen_y = p.y * f.fy * w + f.cy;
        flare.inverse_z = w;
        // Each flare's own size (all are −12 in the intro).
        flare.level_factor = 255.0f / (2.0f * flare.size * f.fx);
        list_append(depth_key(3.0f, f.zref - p.z), &flare);
    }
}

// ---- Sorting and drawing --------------------------------------------------------

void list_sort() {
    RenderList& l = render_list;
    radix_pass(l.a, l.b, l.count, 0);
    radix_pass(l.b, l.a, l.count, 8);
}

uint32_t fog_pixel(const EngineState& s) {
    return uint32_t(s.fog_colour[0]) << 16 | uint32_t(s.fog_colour[1]) << 8 | s.fog_colour[2];
}

void list_draw(EngineState& s, uint32_t* frame, std::span<Vertex> scratch) {
    pass = {&s, frame, fog_pixel(s), scratch};
    // Plain casts truncate: the pass needs no change of the FPU's rounding.
    RenderList& l = render_list;
    if (l.count == 0) return;
    list_sort();
    if (draw_order == DrawOrder::FAR_TO_NEAR) {
        for (uint32_t i = 0; i < l.count; ++i) {
            uint32_t kind = uint32_t(primitive_kind(l.a[i]));
            if (kind < std::size(HANDLERS)) HANDLERS[kind](l.a[i].primitive);
        }
        return;
    }
    // Near to far: the first writer of a pixel is the last one of the far
    // to near order, and the only one; the flares' light goes on at the end.
    raster::coverage_start();
    for (uint32_t i = l.count; i-- > 0;) {
        uint32_t kind = uint32_t(primitive_kind(l.a[i]));
        if (kind < std::size(HANDLERS)) HANDLERS[kind](l.a[i].primitive);
    }
    raster::coverage_stop();
    raster::flare_light_add(frame);
}

// ---- The logic step ---------------------------------------------------------------

void engine_tick() {
    raster::random_stir();
    constexpr struct {
        uint8_t scan;
        int32_t level;
    } FORCED_LEVEL_KEYS[] = {
        {platform::SCAN_Z, 0}, {platform::SCAN_X, 2},  {platform::SCAN_C, 4},
        {platform::SCAN_V, 8}, {platform::SCAN_B, 16}, {platform::SCAN_N, 32},
    };
    raster::forced_flare_level = -1;
    for (const auto& k : FORCED_LEVEL_KEYS) {
        if (platform::KeyTable[k.scan].load(std::memory_order_relaxed)) raster::forced_flare_level = k.level;
    }
}

}  // namespace engine
