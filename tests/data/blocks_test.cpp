// The embedded scene blocks and texture images: counts, sizes, runs, names,
// and what the loader makes of them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>

#include "data/embedded.h"
#include "engine/engine_init.h"
#include "engine/scene_loader.h"
#include "platform/boot.h"
#include "tests/data/scene_bytes.h"

namespace {

using world_test::Object;

// Parses the block afresh on each call, so a test may change its copy freely. The end position is
// dropped here because SizesAndTheirEnds checks it.
std::vector<Object> scene0() {
    size_t end = 0;
    return world_test::read_block(data::SCENE_0, end);
}

// Side lengths of the nine square images, in stream order. The index is also the texture number
// that the material runs use. An image takes 778 bytes plus the square of its side, so the first
// is 782 bytes long and the second starts at offset 782.
constexpr int IMAGE_SIZES[9] = {2, 64, 128, 128, 128, 64, 64, 128, 64};

TEST(WorldBlocks, SizesAndTheirEnds) {
    EXPECT_EQ(data::SCENE_0.size(), 44921u);
    EXPECT_EQ(data::SCENE_1.size(), 2520u);
    // With the four zero bytes behind it, each block parses to its last byte.
    for (auto block : {data::SCENE_0, data::SCENE_1}) {
        std::vector<uint8_t> copy(block.begin(), block.end());
        // The reader looks four bytes ahead for the next tag. Zeros match no tag, so parsing stops
        // right at the block's end, and a wrong count inside the block would move that stop.
        copy.insert(copy.end(), 4, 0);
        size_t end = 0;
        world_test::read_block(copy, end);
        // Compared with the block's size and not the copy's: the padding must stay unread.
        EXPECT_EQ(end, block.size());
    }
    size_t end = 0;
    EXPECT_EQ(world_test::read_block(data::SCENE_1, end).size(), 7u);
}

TEST(WorldBlocks, SceneZeroHasTheGroupsOfTheTable) {
    std::vector<Object> s = scene0();
    ASSERT_EQ(s.size(), 54u);
    struct Group {
        int count, points, faces, texture;  // texture -1: the two list objects
    };
    // The rows follow the order of the objects in the block, and their counts add up to 54. This
    // fixes the indices other tests use: 0..6 are the first group, 7..42 the 36 boxes, 43 and 44
    // the two list objects, and 53 the last one with 130 points.
    const Group groups[] = {{7, 8, 10, 0},    {36, 24, 12, 1},  {2, 176, 160, -1},
                            {1, 104, 114, 6}, {1, 113, 125, 5}, {1, 24, 24, 4},
                            {3, 16, 18, 4},   {2, 16, 18, 7},   {1, 130, 256, 8}};
    size_t k = 0, points = 0, faces = 0;
    for (const Group& g : groups) {
        // k runs on across the groups while i counts within one, so reordering objects in the
        // block fails here even if the totals stay the same.
        for (int i = 0; i < g.count; ++i, ++k) {
            const Object& o = s[k];
            SCOPED_TRACE("object " + std::to_string(k));
            EXPECT_EQ(o.points.size(), size_t(g.points));
            EXPECT_EQ(o.faces.size(), size_t(g.faces));
            EXPECT_TRUE(o.mapped);
            if (g.texture >= 0) {
                ASSERT_EQ(o.runs.size(), 1u);
                EXPECT_FALSE(o.runs[0].listed);
                EXPECT_EQ(o.runs[0].texture, g.texture);
                EXPECT_EQ(o.runs[0].count, g.faces);
            } else {
                // A list object splits its 160 faces between textures 2 and 3, 80 each, and names
                // the faces of each run.
                ASSERT_EQ(o.runs.size(), 2u);
                std::set<uint16_t> covered;
                for (size_t r = 0; r < 2; ++r) {
                    EXPECT_TRUE(o.runs[r].listed);
                    EXPECT_EQ(o.runs[r].texture, 2 + r);
                    EXPECT_EQ(o.runs[r].count, 80);
                    covered.insert(o.runs[r].faces.begin(), o.runs[r].faces.end());
                }
                // 160 distinct indices with 159 as the largest can only be 0..159, so each face
                // belongs to exactly one of the two runs.
                EXPECT_EQ(covered.size(), 160u);
                EXPECT_EQ(*covered.rbegin(), 159);
            }
            for (auto& f : o.faces) {
                for (uint16_t v : f) EXPECT_LT(v, o.points.size());
            }
            points += o.points.size();
            faces += o.faces.size();
        }
    }
    EXPECT_EQ(points, 1723u);
    EXPECT_EQ(faces, 1431u);
    // Only object 0 carries texture names, hence the start at 1. Its nine names are checked
    // against the image files in a test of their own.
    for (size_t i = 1; i < s.size(); ++i) EXPECT_TRUE(s[i].names.empty());
}

TEST(WorldBlocks, SceneOneIsSevenFlatFigures) {
    size_t end = 0;
    std::vector<Object> s = world_test::read_block(data::SCENE_1, end);
    ASSERT_EQ(s.size(), 7u);
    // Seven figures of 12 points and 18 faces make 84 points and 126 faces. Added to scene 0's
    // 1723 and 1431 they give the 1807 and 1557 that the loaded world must report.
    for (const Object& o : s) {
        EXPECT_EQ(o.points.size(), 12u);
        EXPECT_EQ(o.faces.size(), 18u);
        EXPECT_TRUE(o.mapped);
        // With no material run the figures have no texture, and WorldLoad expects FLAT faces for
        // them although they do carry mapping coordinates.
        EXPECT_TRUE(o.runs.empty());
        EXPECT_TRUE(o.names.empty());
    }
}

TEST(WorldBlocks, EveryBoxFaceIsMappedInsideOneHalfOfTheBlocksImage) {
    // The blocks' image holds stone in columns 0..31 and a crate in 32..63;
    // a face whose texels crossed the middle would show a strip of the
    // other material.
    std::vector<Object> s = scene0();
    // The 36 objects of the second group, which use texture 1.
    for (size_t k = 7; k < 43; ++k) {
        const Object& o = s[k];
        int halves_used[2] = {0, 0};
        for (const auto& f : o.faces) {
            float lo = 1e9f, hi = -1e9f;
            for (uint16_t v : f) {
                // The factor is the image's side less one, 63 for 64 columns, the same as the
                // u_scale the loader sets for this texture.
                float texel = o.uv[v][0] * 63.0f;
                lo = std::min(lo, texel);
                hi = std::max(hi, texel);
            }
            SCOPED_TRACE("object " + std::to_string(k));
            ASSERT_GE(lo, 0.0f);
            ASSERT_LE(hi, 64.0f);
            // The leftmost texel picks the half, then both ends must lie in it. A face from 31.0
            // to 33.0 picks half 0 and fails the upper limit of 31.9; one from 32.5 to 60.0 picks
            // half 1 and must stay within 32.1..63.9. The 0.1 margin keeps sampling off the border
            // column.
            int half = lo < 32.0f ? 0 : 1;
            EXPECT_GE(lo, half * 32.0f + 0.1f);
            EXPECT_LE(hi, half * 32.0f + 31.9f);
            ++halves_used[half];
        }
        // The loop above judges single faces; this makes all the faces of one box agree on the
        // material.
        EXPECT_TRUE(halves_used[0] == 0 || halves_used[1] == 0)
            << "object " << k << " mixes the two materials";
    }
}

TEST(WorldBlocks, FiguresAreClosedOutwardFacingShellsOpenOnlyAtTheHem) {
    // Back faces are culled, so a hole in a figure or a face turned inward
    // would show as a gap through it. Every edge but the four of the hem is
    // shared by two faces that run it in opposite directions, the hem lies
    // on the floor, and the shell encloses a positive volume.
    size_t end = 0;
    std::vector<Object> s = world_test::read_block(data::SCENE_1, end);
    ASSERT_EQ(s.size(), 7u);
    for (size_t k = 0; k < s.size(); ++k) {
        SCOPED_TRACE("figure " + std::to_string(k));
        const Object& o = s[k];
        // Counts how often each edge is run in each direction. In a consistently wound shell a
        // face that runs a to b has a neighbour that runs b to a, so each directed edge occurs
        // once. 18 faces give 54 directed edges: 25 pairs and the 4 of the hem.
        std::map<std::pair<uint16_t, uint16_t>, int> directed;
        for (const auto& f : o.faces) {
            for (int e = 0; e < 3; ++e) ++directed[{f[e], f[(e + 1) % 3]}];
        }
        float floor_z = 1e9f;
        // The lowest point stands for the floor, so the test does not depend on the height a
        // figure is placed at.
        for (const auto& p : o.points) floor_z = std::min(floor_z, p[2]);
        int open = 0;
        for (const auto& [edge, count] : directed) {
            EXPECT_EQ(count, 1) << "edge " << edge.first << "-" << edge.second << " run twice the same way";
            // No face runs this edge the other way, so it borders the opening, and both its ends
            // must be at floor height.
            if (!directed.count({edge.second, edge.first})) {
                ++open;
                EXPECT_NEAR(o.points[edge.first][2], floor_z, 1e-3f);
                EXPECT_NEAR(o.points[edge.second][2], floor_z, 1e-3f);
            }
        }
        EXPECT_EQ(open, 4);
        // Volume with the origin on the hem's plane: the missing floor adds
        // nothing to it.
        double cx = 0, cy = 0;
        // The mean x and y only keep the coordinates small. Moving the origin within the floor
        // plane does not change the sum.
        for (const auto& p : o.points) {
            cx += p[0];
            cy += p[1];
        }
        cx /= double(o.points.size());
        cy /= double(o.points.size());
        double volume = 0;
        for (const auto& f : o.faces) {
            double q[3][3];
            for (int i = 0; i < 3; ++i) {
                q[i][0] = o.points[f[i]][0] - cx;
                q[i][1] = o.points[f[i]][1] - cy;
                q[i][2] = o.points[f[i]][2] - floor_z;
            }
            // The signed volume of the tetrahedron between the origin and the face: a sixth of the
            // determinant of its corners. Corners at 1 on the x, y and z axes give 1/6. Faces
            // wound anticlockwise seen from outside add up to a positive total, so a shell turned
            // inside out would come out negative.
            volume += (q[0][0] * (q[1][1] * q[2][2] - q[1][2] * q[2][1]) -
                       q[0][1] * (q[1][0] * q[2][2] - q[1][2] * q[2][0]) +
                       q[0][2] * (q[1][0] * q[2][1] - q[1][1] * q[2][0])) /
                      6;
        }
        EXPECT_GT(volume, 50000.0) << "a figure some 190 units tall and 50 wide";
    }
}

TEST(WorldBlocks, TextureNamesAreDosNamesOfTheImagesUnderBuildData) {
    std::vector<Object> s = scene0();
    ASSERT_EQ(s[0].names.size(), 9u);
    size_t offset = 0;
    for (int i = 0; i < 9; ++i) {
        // The field is the full 13 bytes: eight characters, a dot, three more and a closing zero
        // at the longest. Whatever follows the first zero must be zero too.
        const std::string& field = s[0].names[i];
        SCOPED_TRACE(field.c_str());
        size_t zero = field.find('\0');
        ASSERT_NE(zero, std::string::npos);
        std::string name = field.substr(0, zero);
        EXPECT_EQ(field.find_first_not_of('\0', zero), std::string::npos);
        size_t dot = name.find('.');
        ASSERT_NE(dot, std::string::npos);
        EXPECT_LE(dot, 8u);
        EXPECT_EQ(name.substr(dot), ".scx");
        // The file under build/data/ is the image of the stream at this place.
        std::ifstream in(std::string(INTRO_BINARY_DIR) + "/data/" + name, std::ios::binary);
        ASSERT_TRUE(in) << name;
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Ten bytes of header, 768 of palette, then one byte per pixel.
        size_t size = 10 + 768 + size_t(IMAGE_SIZES[i]) * IMAGE_SIZES[i];
        ASSERT_EQ(bytes.size(), size);
        // Must come before the comparison, which reads size bytes of the stream from offset
        // without a limit of its own.
        ASSERT_LE(offset + size, data::TEXTURE_IMAGES.size());
        EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), data::TEXTURE_IMAGES.begin() + offset));
        offset += size;
    }
    // Nothing may be left over after the ninth image.
    EXPECT_EQ(offset, data::TEXTURE_IMAGES.size());
}

TEST(WorldBlocks, ImagesHaveTheirSizesAndSixBitPalettes) {
    size_t p = 0;
    const auto& t = data::TEXTURE_IMAGES;
    for (int i = 0; i < 9; ++i) {
        SCOPED_TRACE("image " + std::to_string(i));
        // Header and palette must be there before they are indexed below; 778 is 10 + 768.
        ASSERT_LE(p + 778, t.size());
        EXPECT_EQ(std::memcmp(&t[p], "RIX3", 4), 0);
        // Width and height are 16-bit values with the low byte first.
        EXPECT_EQ(t[p + 4] | t[p + 5] << 8, IMAGE_SIZES[i]);
        EXPECT_EQ(t[p + 6] | t[p + 7] << 8, IMAGE_SIZES[i]);
        EXPECT_EQ(t[p + 8], 0xAF);
        EXPECT_EQ(t[p + 9], 0x00);
        const uint8_t* pal = &t[p + 10];
        EXPECT_LE(*std::max_element(pal, pal + 768), 63);
        if (i == 0) {
            // Image 0 has a grey ramp for its palette: four entries share a level, so entries 4..7
            // hold 1 and entry 255 holds 63, the six-bit maximum.
            for (int k = 0; k < 256; ++k) {
                EXPECT_EQ(pal[3 * k], k / 4);
                EXPECT_EQ(pal[3 * k + 1], k / 4);
                EXPECT_EQ(pal[3 * k + 2], k / 4);
            }
        } else {
            // A ramp that reaches the 40s: level 255 of the fog tables gives 2.25 times it.
            EXPECT_GE(*std::max_element(pal, pal + 768), 50);
        }
        p += 778 + size_t(IMAGE_SIZES[i]) * IMAGE_SIZES[i];
    }
}

// The read position shared by the hook and the tests. It outlives a single test, so SetUp has to
// put it back to zero before loading.
size_t stream_cursor = 0;
// Serves the embedded images as a sequential stream. A request past the end fails as a whole:
// nothing is copied and the position stays put.
bool stream_hook(uint8_t* destination, uint32_t count) {
    if (stream_cursor + count > data::TEXTURE_IMAGES.size()) return false;
    std::memcpy(destination, data::TEXTURE_IMAGES.data() + stream_cursor, count);
    stream_cursor += count;
    return true;
}

// Loads both blocks into one new engine state for each test, scene 0 first. That order gives scene
// 0 the objects 0..53 and the figures 54..60.
class WorldLoad : public ::testing::Test {
protected:
    void SetUp() override {
        platform::boot(platform::Settings{});
        state = std::make_unique<engine::EngineState>();
        ASSERT_TRUE(engine::engine_init(*state));
        stream_cursor = 0;
        // The hook has to be in place before the first load, since scene 0 names the textures
        // whose images are read through it.
        engine::read_hook = stream_hook;
        for (int b = 0; b < 2; ++b) {
            auto block = b == 0 ? data::SCENE_0 : data::SCENE_1;
            std::vector<uint8_t> copy(block.begin(), block.end());
            // The same four zeros as in the size test.
            copy.insert(copy.end(), 4, 0);
            ASSERT_TRUE(engine::scene_load(*state, copy, uint32_t(b), engine::OBJ_ACTIVE, 1.0f))
                << engine::scene_load_message();
        }
    }
    // The hook is global, so it is cleared to keep later tests from reading through this one's
    // stream.
    void TearDown() override { engine::read_hook = nullptr; }
    std::unique_ptr<engine::EngineState> state;
};

TEST_F(WorldLoad, GivesTheIntrosWorld) {
    EXPECT_EQ(state->object_count, 61u);
    EXPECT_EQ(state->texture_count, 9u);
    EXPECT_EQ(state->total_vertices, 1807u);
    EXPECT_EQ(state->total_faces, 1557u);
    // The loader has read all nine images to the last byte, no more and no less.
    EXPECT_EQ(stream_cursor, data::TEXTURE_IMAGES.size());
    for (uint32_t k = 0; k < state->object_count; ++k) {
        const engine::SceneObject& o = state->objects[k];
        // Objects 0..53 come from scene 0 and are textured; the figures after them are flat.
        engine::FillerKind want = k < 54 ? engine::FillerKind::TEXTURED : engine::FillerKind::FLAT;
        for (uint32_t f = 0; f < o.face_count; ++f) ASSERT_EQ(o.faces[f].filler, want) << "object " << k;
    }
    for (int i = 0; i < 9; ++i) EXPECT_EQ(state->textures[i].u_scale, float(IMAGE_SIZES[i] - 1));
}

TEST_F(WorldLoad, TheWobbleObjectRipplesBetweenItsRadii) {
    // r² of the centred rest positions between about 1,500 and 4,740, so the
    // wobble pushes 3.8 to 12 units.
    const engine::SceneObject& o = state->objects[53];
    ASSERT_EQ(o.vertex_count, 130u);
    ASSERT_EQ(o.face_count, 256u);
    float lo = 1e9f, hi = 0;
    for (uint32_t i = 0; i < o.vertex_count; ++i) {
        const engine::Vec3& p = o.vertices[i].position;
        // Measured from the object's own origin, since the loaded positions are centred.
        float r2 = p.x * p.x + p.y * p.y + p.z * p.z;
        lo = std::min(lo, r2);
        hi = std::max(hi, r2);
    }
    EXPECT_GE(lo, 1450.0f);
    EXPECT_LE(lo, 1600.0f);
    EXPECT_GE(hi, 4400.0f);
    EXPECT_LE(hi, 4800.0f);
    // The push falls as r² grows, so the largest r² gives the smallest push: 285.53 / 4740 * 63 is
    // about 3.8, and with 1500 it is about 12.
    EXPECT_NEAR(285.53f / hi * 63, 3.8f, 0.3f);
    EXPECT_NEAR(285.53f / lo * 63, 12.0f, 0.5f);
}

TEST_F(WorldLoad, NoFaceIsDegenerate) {
    for (uint32_t k = 0; k < state->object_count; ++k) {
        const engine::SceneObject& o = state->objects[k];
        for (uint32_t f = 0; f < o.face_count; ++f) {
            const engine::Vec3& n = o.faces[f].normal;
            // A face whose corners fall on one line has no normal to speak of. The length must
            // exceed 60; comparing squares saves the root.
            ASSERT_GT(n.x * n.x + n.y * n.y + n.z * n.z, 60.0f * 60.0f) << "object " << k << " face " << f;
        }
    }
}

}  // namespace
