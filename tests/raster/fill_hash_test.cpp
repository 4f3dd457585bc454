// The fillers' pixels on fixed sets of triangles, pinned by hashes: a faster
// filler must write exactly the same pixels, in the ordinary case and in
// every fallback (points behind the eye, texture positions too large for
// 16.16, light outside its range, floats that degenerate geometry makes).
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <random>
#include <vector>

#include "authoring/frame_hash.h"
#include "raster/fill_textured.h"
#include "raster/fillers.h"
#include "raster/reciprocals.h"
#include "raster_test_frame.h"

namespace {

using engine::Vertex;

struct Texture {
    std::vector<uint8_t> image = std::vector<uint8_t>(256 * 256);
    std::vector<uint32_t> shade = std::vector<uint32_t>(256 * 256);
    Texture() {
        std::mt19937 rng(7);
        for (auto& t : image) t = uint8_t(rng());
        for (auto& p : shade) p = rng() & 0x00FFFFFFu;
    }
};

struct Corners {
    std::array<Vertex, 3> v;
    float u_scale = 255.0f, v_scale = 255.0f;
};

// One triangle of a set, made from the set's random generator.
using Maker = std::function<Corners(std::mt19937&, raster_test::WildFloats&)>;

float uniform(std::mt19937& rng, float lo, float hi) {
    return std::uniform_real_distribution<float>(lo, hi)(rng);
}

Vertex corner(float x, float y, float z, float u, float v, float light) {
    Vertex r{};
    r.view_x = x;
    r.view_y = y;
    r.view_z = z;
    r.inverse_z = 1.0f / z;
    r.u = u;
    r.v = v;
    r.light = light;
    return r;
}

Corners ordinary(std::mt19937& rng, raster_test::WildFloats&) {
    Corners c;
    for (Vertex& v : c.v) {
        v = corner(uniform(rng, -10, 330), uniform(rng, 10, 230), uniform(rng, -400, -5), uniform(rng, -2, 6),
                   uniform(rng, -2, 6), uniform(rng, 1, 255));
    }
    if (rng() & 1) c.u_scale = c.v_scale = 63.0f;
    return c;
}

// Two corners on nearly one row: spans of every length up to the width.
Corners sliver(std::mt19937& rng, raster_test::WildFloats& wild) {
    Corners c = ordinary(rng, wild);
    float y = uniform(rng, 20, 218);
    c.v[0].view_y = y;
    c.v[1].view_y = y + uniform(rng, 0, 2.5f);
    c.v[0].view_x = uniform(rng, -5, 100);
    c.v[1].view_x = uniform(rng, 150, 325);
    return c;
}

// Texture positions around the limits of 16.16 (2^15 texels) and beyond.
Corners far_texture(std::mt19937& rng, raster_test::WildFloats& wild) {
    Corners c = ordinary(rng, wild);
    static const float CENTRES[] = {20.0f, 32.0f, 128.0f, 128.5f, 129.0f, 1000.0f};
    for (Vertex& v : c.v) {
        float centre = CENTRES[rng() % std::size(CENTRES)] * ((rng() & 1) ? 1.0f : -1.0f);
        v.u = centre + uniform(rng, -2, 2);
        v.v = -centre + uniform(rng, -2, 2);
    }
    return c;
}

// Corners at, near or behind the eye plane: w positive, zero or tiny.
Corners behind(std::mt19937& rng, raster_test::WildFloats& wild) {
    Corners c = ordinary(rng, wild);
    for (Vertex& v : c.v) {
        if (rng() % 3 == 0) v.inverse_z = uniform(rng, -0.001f, 0.05f);
        if (rng() % 7 == 0) v.inverse_z = 0.0f;
    }
    return c;
}

Corners light(std::mt19937& rng, raster_test::WildFloats& wild) {
    Corners c = ordinary(rng, wild);
    for (Vertex& v : c.v) v.light = uniform(rng, -400, 700);
    return c;
}

Corners wild_floats(std::mt19937&, raster_test::WildFloats& wild) {
    Corners c;
    for (Vertex& v : c.v) {
        v = corner(wild.next(-20, 340), wild.next(0, 240), wild.next(-500, 1), wild.next(-10, 10),
                   wild.next(-10, 10), wild.next(-10, 300));
        if (wild.bits(4) == 0) v.inverse_z = wild.next(-1, 1);
    }
    return c;
}

struct Set {
    const char* name;
    Maker make;
    std::array<float, 4> view;
    uint64_t textured_hash, flat_hash;
};

// The intro's view, and one whose edges fall between pixels.
constexpr std::array<float, 4> INTRO = raster_test::INTRO_VIEW;
constexpr std::array<float, 4> ODD = {3.5f, 300.25f, 0.0f, 240.0f};

uint64_t hash_of_set(const Set& set, raster::Filler filler, const Texture& texture) {
    std::mt19937 rng(2024);
    raster_test::WildFloats wild(99);
    raster_test::GuardedFrame frame(0x00C0FFEEu);
    const std::vector<uint32_t> blank(frame.frame(), frame.frame() + raster::FRAME_PIXELS);
    uint64_t h = authoring::HASH_START;
    for (int i = 0; i < 600; ++i) {
        Corners c = set.make(rng, wild);
        engine::FillContext context{texture.image.data(), texture.shade.data(), c.u_scale, c.v_scale,
                                    0x00345678u,          frame.frame()};
        filler(c.v[0], c.v[1], c.v[2], context);
        h = authoring::hash_pixels({frame.frame(), raster::FRAME_PIXELS}, h);
        std::copy(blank.begin(), blank.end(), frame.frame());
    }
    EXPECT_TRUE(frame.guards_intact()) << set.name;
    return h;
}

TEST(FillHash, EverySetOfTrianglesIsDrawnAsBefore) {
    raster::build_reciprocal_table();
    const Set sets[] = {
        {"ordinary", ordinary, INTRO, 0x2caac8af2424a844u, 0xdaaf0f7d6d2092c8u},
        {"sliver", sliver, INTRO, 0x6d42dfa2d4008202u, 0xe451c79efd73075du},
        {"far texture", far_texture, INTRO, 0x2b86fda0278328a3u, 0x2b721fc6ed329a09u},
        {"behind", behind, INTRO, 0x0e5ee84ad606d8dfu, 0x23e7cdf41f08fe1eu},
        {"light", light, INTRO, 0x10b5d9c939e40747u, 0xdca8751a8f0f491bu},
        {"wild floats", wild_floats, INTRO, 0xf453cba3772dd488u, 0xcaf0e1ccdc5c05cbu},
        {"ordinary", ordinary, ODD, 0x88a371565d5a9347u, 0x04366636be04fe78u},
        {"sliver", sliver, ODD, 0x45e605ea671d7a3eu, 0x688363220e6de098u},
        {"far texture", far_texture, ODD, 0xca2094fb77baa28eu, 0x7a94328db00cf60au},
        {"behind", behind, ODD, 0x796b37a84d021b7au, 0x7dfac838efd76b13u},
        {"light", light, ODD, 0x167c94f3ef1debf3u, 0x7366b636ee36165eu},
        {"wild floats", wild_floats, ODD, 0x4a24318927f42e4cu, 0x2e00d42e941b2387u},
    };
    const Texture texture;
    // The textured filler's texel index by shifts and, where the processor
    // has a fast one, by bit extract.
    for (bool pext : {false, true}) {
        raster::set_textured_filler_pext(pext);
        if (pext && !raster::textured_filler_uses_pext()) continue;
        for (const Set& set : sets) {
            raster::set_fill_view(set.view);
            uint64_t textured = hash_of_set(set, raster::fill_textured_triangle, texture);
            EXPECT_EQ(textured, set.textured_hash) << set.name << " " << set.view[0] << " pext " << pext
                                                   << " textured: " << std::hex << textured;
            if (pext) continue;
            uint64_t flat = hash_of_set(set, raster::fill_flat_triangle, texture);
            EXPECT_EQ(flat, set.flat_hash) << set.name << " " << set.view[0] << " flat: " << std::hex << flat;
        }
    }
    raster::set_textured_filler_pext(true);
}

}  // namespace
