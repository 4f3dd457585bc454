// The 2D clipper: passes against the four view edges, the fan, new
// vertices and the scratch area.
#include <gtest/gtest.h>

#include <vector>

#include "raster/fillers.h"
#include "raster/reciprocals.h"
#include "raster_test_frame.h"

namespace {

using engine::Vertex;
using raster_test::GuardedFrame;
using raster_test::screen_vertex;

// The triangles the clipper hands on.
std::vector<std::array<Vertex, 3>> drawn;
void record(const Vertex& a, const Vertex& b, const Vertex& c, const engine::FillContext&) {
    drawn.push_back({a, b, c});
}

class ClipFace : public ::testing::Test {
protected:
    void SetUp() override {
        raster::build_reciprocal_table();
        raster::set_fill_view(raster_test::INTRO_VIEW);
        drawn.clear();
    }
    std::vector<Vertex> scratch = std::vector<Vertex>(raster::CLIP_SCRATCH_VERTICES);
    engine::FillContext context{};
};

TEST_F(ClipFace, FaceWhollyBeyondOneEdgeIsDropped) {
    const struct {
        const char* edge;
        Vertex a, b, c;
    } cases[] = {
        {"above", screen_vertex(10, 5), screen_vertex(300, 19), screen_vertex(100, -50)},
        {"below", screen_vertex(10, 221), screen_vertex(300, 230), screen_vertex(100, 900)},
        {"left", screen_vertex(-1, 30), screen_vertex(-100, 200), screen_vertex(-0.5f, 100)},
        {"right", screen_vertex(321, 30), screen_vertex(400, 200), screen_vertex(320.01f, 100)},
    };
    for (const auto& c : cases) {
        drawn.clear();
        raster::clip_face_to_view(c.a, c.b, c.c, record, context, scratch);
        EXPECT_TRUE(drawn.empty()) << c.edge;
    }
}

// Each edge of this triangle cuts off one corner of the view, and the
// fourth corner (0, 220) lies inside: the heptagon of the rectangle less
// three corners, drawn as a fan of five triangles.
TEST_F(ClipFace, TriangleAcrossAllFourEdgesGivesSevenCornersAndFiveTriangles) {
    Vertex a = screen_vertex(160, -120), b = screen_vertex(468.75f, 188.75f),
           c = screen_vertex(-251.6667f, 291.6667f);
    raster::clip_face_to_view(a, b, c, record, context, scratch);
    ASSERT_EQ(drawn.size(), 5u);
    std::vector<std::pair<float, float>> corners;
    for (const auto& t : drawn) {
        for (const Vertex& v : t) {
            EXPECT_EQ(v.flags & engine::VTX_OUTCODE, 0u);
            EXPECT_GE(v.view_x, 0.0f);
            EXPECT_LE(v.view_x, 320.0f);
            EXPECT_GE(v.view_y, 20.0f);
            EXPECT_LE(v.view_y, 220.0f);
            std::pair<float, float> p{v.view_x, v.view_y};
            if (std::find(corners.begin(), corners.end(), p) == corners.end()) corners.push_back(p);
        }
        EXPECT_EQ(t[0].view_x, drawn[0][0].view_x);  // a fan around the first corner
        EXPECT_EQ(t[0].view_y, drawn[0][0].view_y);
    }
    EXPECT_EQ(corners.size(), 7u);
    EXPECT_NE(std::find(corners.begin(), corners.end(), std::pair{0.0f, 220.0f}), corners.end());
}

// New vertices lie on the boundary and carry u and light interpolated in
// perspective (as q·w, linear on the screen).
TEST_F(ClipFace, NewVertexOnTheBoundaryInterpolatesInPerspective) {
    Vertex p = screen_vertex(100, 0, -10, 0.0f, 0.0f, 10.0f);  // above the view
    Vertex q = screen_vertex(100, 220, -100, 1.0f, 0.0f, 110.0f);
    Vertex r = screen_vertex(200, 220, -100, 1.0f, 0.0f, 110.0f);
    raster::clip_face_to_view(p, q, r, record, context, scratch);
    ASSERT_FALSE(drawn.empty());
    const Vertex* cut = nullptr;
    for (const auto& t : drawn) {
        for (const Vertex& v : t) {
            if (v.view_x == 100.0f && v.view_y == 20.0f) cut = &v;
        }
    }
    ASSERT_NE(cut, nullptr);
    float t = 20.0f / 220.0f;
    float w = p.inverse_z + t * (q.inverse_z - p.inverse_z);
    EXPECT_FLOAT_EQ(cut->inverse_z, w);
    EXPECT_NEAR(cut->u, t * q.inverse_z / w, 1e-6);
    EXPECT_NEAR(cut->light, (10.0f * p.inverse_z + t * (110.0f * q.inverse_z - 10.0f * p.inverse_z)) / w,
                1e-4);
    EXPECT_EQ(cut->flags & engine::VTX_OUTCODE, 0u);
}

// After a y pass a new vertex still knows on which side of x it lies.
TEST_F(ClipFace, NewVertexOfAYPassKeepsItsSideOutcode) {
    Vertex p = screen_vertex(400, 0), q = screen_vertex(400, 200), r = screen_vertex(100, 100);
    raster::clip_face_to_view(p, q, r, record, context, scratch);
    ASSERT_FALSE(drawn.empty());
    for (const auto& t : drawn) {
        for (const Vertex& v : t) EXPECT_LE(v.view_x, 320.0f);
    }
}

TEST_F(ClipFace, ClippedFanCoversExactlyTheViewPartOfTheTriangle) {
    GuardedFrame f;
    context.frame = f.frame();
    context.colour = 0x00FFFFFF;
    // A triangle far larger than the view covers all of it.
    raster::clip_face_to_view(screen_vertex(-5000, -3000), screen_vertex(9000, 100),
                              screen_vertex(-5000, 6000), raster::fill_flat_triangle, context, scratch);
    EXPECT_EQ(f.changed_outside(0, 0, 320, 20, 220), 0);
    EXPECT_TRUE(f.guards_intact());
    int inside = 0;
    for (int y = 20; y < 220; ++y) {
        for (int x = 0; x < 320; ++x) inside += f.at(x, y) == 0x00FFFFFFu;
    }
    // Only the left column may stay open, where the left edge of a fan
    // triangle lies exactly on xmin and truncates from a hair below.
    EXPECT_GE(inside, 319 * 200);
}

TEST_F(ClipFace, FaceNeedingMoreScratchThanGivenIsDropped) {
    std::vector<Vertex> one(1);
    raster::clip_face_to_view(screen_vertex(160, -120), screen_vertex(468.75f, 188.75f),
                              screen_vertex(-251.6667f, 291.6667f), record, context, one);
    EXPECT_TRUE(drawn.empty());
}

TEST_F(ClipFace, NothingIsWrittenOutsideTheViewWhateverTheFloats) {
    raster_test::WildFloats wild(9);
    GuardedFrame f;
    std::vector<uint8_t> image(256 * 256, 7);
    std::vector<uint32_t> shade(256 * 256, 0x00FFFFFF);
    engine::FillContext ctx{image.data(), shade.data(), 63.0f, 63.0f, 0x00808080, f.frame()};
    for (int i = 0; i < 2000; ++i) {
        Vertex v[3];
        for (Vertex& x : v) {
            x = screen_vertex(wild.next(-600, 900), wild.next(-400, 600), -10.0f, wild.next(-2, 2),
                              wild.next(-2, 2), wild.next(0, 300));
            x.inverse_z = wild.next(-1, 0.01f);
            // Now and then an outcode that does not match the position.
            if (wild.bits(8) == 0) x.flags = wild.bits(16);
        }
        raster::Filler filler = (i & 1) ? raster::fill_flat_triangle : raster::fill_textured_triangle;
        raster::clip_face_to_view(v[0], v[1], v[2], filler, ctx, scratch);
    }
    EXPECT_TRUE(f.guards_intact());
    EXPECT_EQ(f.changed_outside(0, 0, 320, 20, 220), 0);
    EXPECT_GT(f.changed(0), 0);
}

}  // namespace
