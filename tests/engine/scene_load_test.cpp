// Loading scene blocks: objects, textures, material runs, images and the
// load-time derivations.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/engine_init.h"
#include "engine/scene_loader.h"
#include "platform/boot.h"
#include "platform/memory.h"
#include "scene_builder.h"

namespace {

using engine::Vec3;
using fixture::Mesh;
using fixture::Run;

// Boots the virtual PC with a fresh temporary folder as its data folder and starts an engine in
// it. Images come from files in that folder until a test calls use_hook(), which serves them from
// memory instead. The state lasts for the whole test, so a second load() adds its objects and
// textures behind those of the first.
class SceneLoad : public ::testing::Test {
protected:
    void SetUp() override {
        platform::Settings settings;
        settings.data_dir = folder.path.string();
        settings.echo_console = false;
        platform::boot(settings);
        // The hook is a global that outlives a test, so it is cleared here as well as in TearDown;
        // a test that wants files must not find one set.
        engine::read_hook = nullptr;
        ASSERT_TRUE(engine::engine_init(state));
    }
    void TearDown() override { engine::read_hook = nullptr; }

    bool load(const fixture::Scene& scene, uint32_t fill_kind = 0, uint32_t flags = engine::OBJ_ACTIVE,
              float scale = 1.0f) {
        // block() appends the four zero bytes that end a block in memory, which data() leaves out.
        block = scene.block();
        return engine::scene_load(state, block, fill_kind, flags, scale);
    }
    // Joins the images into one stream and rewinds the cursor. The stream carries no names or
    // separators, so the order given here must be the order in which the scenes name their
    // textures, over all loads of the test.
    void use_hook(const std::vector<std::vector<uint8_t>>& images) {
        std::vector<uint8_t> stream;
        for (const auto& i : images) stream.insert(stream.end(), i.begin(), i.end());
        fixture::set_hook_stream(stream);
        engine::read_hook = fixture::memory_hook;
    }
    const engine::SceneObject& object(uint32_t i) const { return state.objects[i]; }

    fixture::TempFolder folder;
    engine::EngineState state;
    std::vector<uint8_t> block;
};

// Gives each of the 8 corners its own mapping, (i / 8, i / 4), so that a swapped vertex or axis
// shows: corner 3 has (0.375, 0.75). Without names the cube has coordinates but brings in no
// texture, and x moves its centre along the x axis.
Mesh textured_cube(std::vector<std::string> names = {}, float x = 0) {
    Mesh m = fixture::cube(x);
    m.textures = std::move(names);
    for (size_t i = 0; i < m.vertices.size(); ++i) m.mapping.push_back({float(i) / 8, float(i) / 4});
    return m;
}

TEST_F(SceneLoad, MeshRecordsAndArrays) {
    fixture::Scene scene;
    scene.mesh(textured_cube());
    ASSERT_TRUE(load(scene, 0, engine::OBJ_ACTIVE | engine::OBJ_NO_CULL));
    ASSERT_EQ(state.object_count, 1u);
    const auto& o = object(0);
    EXPECT_EQ(o.kind, engine::ObjectKind::MESH);
    EXPECT_EQ(o.flags, engine::OBJ_ACTIVE | engine::OBJ_NO_CULL);
    EXPECT_EQ(o.scale, 1.0f);
    EXPECT_EQ(o.angles, (std::array<int32_t, 3>{0, 0, 0}));
    EXPECT_EQ(o.vertex_count, 8u);
    EXPECT_EQ(o.face_count, 12u);
    EXPECT_EQ(uintptr_t(o.vertices) % 16, 0u);
    EXPECT_EQ(uintptr_t(o.faces) % 16, 0u);
    for (uint32_t i = 0; i < 12; ++i) {
        const engine::Face& f = o.faces[i];
        EXPECT_EQ(f.kind, engine::PrimitiveKind::FACE);
        EXPECT_EQ(f.filler, engine::FillerKind::TEXTURED);
        EXPECT_EQ(f.visible, 0u);
        EXPECT_EQ(f.texture, 0u);
        // Face corners are pointers into the object's own vertex array, not indices, so the
        // expected value is the array's start plus the index the cube was built with.
        EXPECT_EQ(f.a, o.vertices + fixture::cube().faces[i][0]);
        EXPECT_EQ(f.c, o.vertices + fixture::cube().faces[i][2]);
    }
    // u as stored, v negated; the fields the frame sets start at 0.
    EXPECT_EQ(o.vertices[3].u, 3.0f / 8);
    EXPECT_EQ(o.vertices[3].v, -3.0f / 4);
    EXPECT_EQ(o.vertices[3].flags, 0u);
    EXPECT_EQ(o.vertices[3].light, 0.0f);
    EXPECT_EQ(state.total_vertices, 8u);
    EXPECT_EQ(state.total_faces, 12u);
}

TEST_F(SceneLoad, FillKindChoosesTheFillerOfEveryFace) {
    // Indexed by fill kind: 0 is textured, 1 flat, 2 draws nothing, and 3 gives textured again.
    const engine::FillerKind expected[] = {engine::FillerKind::TEXTURED, engine::FillerKind::FLAT,
                                           engine::FillerKind::NOTHING, engine::FillerKind::TEXTURED};
    for (uint32_t kind = 0; kind < 4; ++kind) {
        fixture::Scene scene;
        scene.mesh(fixture::cube());
        ASSERT_TRUE(load(scene, kind));
        // Nothing resets the state between passes, so the object loaded in pass `kind` has that
        // same number.
        const auto& o = object(kind);
        for (uint32_t i = 0; i < o.face_count; ++i) EXPECT_EQ(o.faces[i].filler, expected[kind]) << kind;
    }
}

TEST_F(SceneLoad, InactiveObjectsAreNotCounted) {
    fixture::Scene scene;
    scene.mesh(fixture::cube()).lines({{{0, 0, 0}, {1, 1, 1}}, {{0, 1}}});
    // With flags 0 both objects are stored and take their numbers, but their vertices, faces and
    // lines stay out of the totals.
    ASSERT_TRUE(load(scene, 1, 0));
    EXPECT_EQ(state.object_count, 2u);
    EXPECT_EQ(state.total_vertices, 0u);
    EXPECT_EQ(state.total_faces, 0u);
    EXPECT_EQ(state.total_lines, 0u);
    ASSERT_TRUE(load(scene, 1, engine::OBJ_ACTIVE));
    // The second load adds the cube's 8 vertices and the line's 2, making 10; the inactive copies
    // still add nothing.
    EXPECT_EQ(state.total_vertices, 10u);
    EXPECT_EQ(state.total_faces, 12u);
    EXPECT_EQ(state.total_lines, 1u);
}

TEST_F(SceneLoad, LineObject) {
    fixture::Scene scene;
    scene.lines({{{10, 0, 0}, {14, 2, 0}, {12, 6, -2}}, {{0, 1}, {1, 2}, {2, 0}}});
    ASSERT_TRUE(load(scene));
    const auto& o = object(0);
    EXPECT_EQ(o.kind, engine::ObjectKind::LINES);
    // A line object keeps its number of segments in face_count.
    EXPECT_EQ(o.face_count, 3u);
    EXPECT_EQ(o.segments[1].kind, engine::PrimitiveKind::SEGMENT);
    EXPECT_EQ(o.segments[1].a, o.vertices + 1);
    EXPECT_EQ(o.segments[1].b, o.vertices + 2);
    // The position is the middle of the bounding box, not the mean of the points: x runs from 10
    // to 14, y from 0 to 6 and z from −2 to 0, giving (12, 3, −1). The mean of y would be 8/3.
    EXPECT_EQ(o.position.x, 12.0f);
    EXPECT_EQ(o.position.y, 3.0f);
    EXPECT_EQ(o.position.z, -1.0f);
    // The radius reaches the farthest centred point. Vertex 0 becomes (−2, −3, 1), squared length
    // 14; the other two have 6 and 10.
    EXPECT_FLOAT_EQ(o.radius, std::sqrt(4.0f + 9.0f + 1.0f));
    EXPECT_EQ(o.vertices[0].weight, 0.0f);  // weights belong to meshes
    EXPECT_EQ(state.total_lines, 3u);
}

TEST_F(SceneLoad, CentringMakesTheBoxSymmetricAboutTheOrigin) {
    Mesh m;
    m.vertices = {{100, -7, 3}, {104, -1, 9}, {101, -3, 4.5f}, {102, -5, 8}};
    m.faces = {{0, 1, 2}, {0, 2, 3}};
    fixture::Scene scene;
    scene.mesh(m);
    ASSERT_TRUE(load(scene, 0, engine::OBJ_ACTIVE, 2.0f));  // the scale multiplies every coordinate
    const auto& o = object(0);
    // Scaling comes before centring, so the position is in scaled units: x runs from 200 to 208, y
    // from −14 to −2 and z from 6 to 18, with the middles 204, −8 and 12.
    EXPECT_EQ(o.position.x, 204.0f);
    EXPECT_EQ(o.position.y, -8.0f);
    EXPECT_EQ(o.position.z, 12.0f);
    Vec3 lo = o.vertices[0].position, hi = lo;
    float largest = 0;
    for (uint32_t i = 0; i < o.vertex_count; ++i) {
        const Vec3& p = o.vertices[i].position;
        lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
        hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
        largest = std::max(largest, p.x * p.x + p.y * p.y + p.z * p.z);
    }
    // Exact equality holds because these coordinates and their middles are all represented exactly
    // in a float; x, for one, runs from −4 to 4. Inputs that round would need a tolerance here.
    EXPECT_EQ(lo.x, -hi.x);
    EXPECT_EQ(lo.y, -hi.y);
    EXPECT_EQ(lo.z, -hi.z);
    // Vertices 0 and 1 are farthest, at (∓4, ∓6, ∓6), so the radius is the square root of 16 + 36
    // + 36 = 88.
    EXPECT_EQ(o.radius, std::sqrt(largest));
    EXPECT_EQ(o.vertices[1].position.x, 4.0f);  // 208 − 204
}

TEST_F(SceneLoad, WeightsCountEveryCornerAndUnusedVerticesKeepZero) {
    Mesh m;
    m.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {5, 5, 5}};
    // Vertex 0 in three faces, twice in the last one; vertex 4 in none.
    m.faces = {{0, 1, 2}, {1, 3, 2}, {0, 3, 1}, {0, 0, 3}};
    fixture::Scene scene;
    scene.mesh(m);
    ASSERT_TRUE(load(scene));
    const auto& o = object(0);
    // A weight is one over the number of face corners that use the vertex. Vertex 0 fills one
    // corner in faces 0 and 2 and two in face 3, so it gets 1/4, not 1/3.
    EXPECT_EQ(o.vertices[0].weight, 1.0f / 4);
    EXPECT_EQ(o.vertices[1].weight, 1.0f / 3);
    EXPECT_EQ(o.vertices[2].weight, 1.0f / 2);
    EXPECT_EQ(o.vertices[3].weight, 1.0f / 3);
    // A vertex in no face has a count of 0 and no reciprocal; its weight and normal must stay 0
    // rather than become infinite or NaN.
    EXPECT_EQ(o.vertices[4].weight, 0.0f);
    EXPECT_EQ(o.vertices[4].normal.x, 0.0f);
    EXPECT_EQ(o.vertices[4].normal.y, 0.0f);
    EXPECT_EQ(o.vertices[4].normal.z, 0.0f);
    // Face 3 repeats a vertex: it is collinear.
    EXPECT_EQ(o.faces[3].normal.z, 0.0f);
    EXPECT_EQ(o.faces[3].plane, 0.0f);
}

TEST_F(SceneLoad, FaceNormalsPlanesAndVertexNormals) {
    Mesh m;
    // Two triangles of the plane z = 2 (before centring), facing +z, and a
    // collinear one.
    m.vertices = {{0, 0, 2}, {4, 0, 2}, {0, 4, 2}, {4, 4, 2}, {0, 0, 6}, {1, 1, 6}, {2, 2, 6}};
    m.faces = {{0, 1, 2}, {1, 3, 2}, {4, 5, 6}};
    fixture::Scene scene;
    scene.mesh(m);
    ASSERT_TRUE(load(scene));
    const auto& o = object(0);
    for (int i = 0; i < 2; ++i) {
        const auto& f = o.faces[i];
        EXPECT_EQ(f.normal.x, 0.0f);
        EXPECT_EQ(f.normal.y, 0.0f);
        // Face normals have a length of about 63, not 1; the tolerance leaves room for a scale
        // slightly off 63.
        EXPECT_NEAR(f.normal.z, 63.0f, 0.02f);
        // The plane term is minus the dot product of the normal and a corner, taken after
        // centring. Here z is 2 − 4 = −2 and only the z product is left, so it comes to about 126.
        EXPECT_FLOAT_EQ(f.plane, -(f.normal.z * f.a->position.z));
    }
    EXPECT_FLOAT_EQ(o.vertices[0].position.z, -2.0f);  // centred between z 2 and 6
    // Vertex 1 is in both faces: the mean of two equal normals.
    EXPECT_FLOAT_EQ(o.vertices[1].normal.z, o.faces[0].normal.z);
    // Vertex 0 is in one face, so its weight is 1 and it takes that face's normal unchanged.
    EXPECT_FLOAT_EQ(o.vertices[0].normal.z, o.faces[0].normal.z);
    // Three points on a line span no area, so there is no direction to scale to length 63. The
    // normal must be exactly zero, not NaN, which would spread to the plane and the vertex
    // normals.
    const auto& collinear = o.faces[2];
    EXPECT_EQ(collinear.normal.x, 0.0f);
    EXPECT_EQ(collinear.normal.y, 0.0f);
    EXPECT_EQ(collinear.normal.z, 0.0f);
    EXPECT_EQ(collinear.plane, 0.0f);
    EXPECT_EQ(o.vertices[5].normal.z, 0.0f);
}

TEST_F(SceneLoad, CubeNormalsPointOutward) {
    fixture::Scene scene;
    scene.mesh(fixture::cube(3, 4, 5, 2));
    ASSERT_TRUE(load(scene));
    const auto& o = object(0);
    // Centring removes the offset (3, 4, 5), which leaves corners at (±2, ±2, ±2) and a radius of
    // √(4 + 4 + 4).
    EXPECT_FLOAT_EQ(o.radius, std::sqrt(12.0f));
    for (uint32_t i = 0; i < o.face_count; ++i) {
        const auto& f = o.faces[i];
        Vec3 centre = {(f.a->position.x + f.b->position.x + f.c->position.x) / 3,
                       (f.a->position.y + f.b->position.y + f.c->position.y) / 3,
                       (f.a->position.z + f.b->position.z + f.c->position.z) / 3};
        // The cube is centred on the origin, so the vector to a face's centre points outward, and
        // a positive dot product means that the normal does too.
        EXPECT_GT(f.normal.x * centre.x + f.normal.y * centre.y + f.normal.z * centre.z, 0.0f) << i;
        // The origin is inside: behind every face.
        EXPECT_LT(f.plane, 0.0f) << i;
    }
}

TEST_F(SceneLoad, TexturesMayBeIntroducedByALaterObject) {
    use_hook({fixture::plain_image(64, 64), fixture::plain_image(128, 128)});
    Mesh first = fixture::cube();
    Mesh second = textured_cube({"ONE.SCX", "TWO.SCX"}, 5);
    second.runs = {fixture::plain(1, 12)};
    fixture::Scene scene;
    scene.mesh(first).mesh(second);
    ASSERT_TRUE(load(scene));
    EXPECT_EQ(state.texture_count, 2u);
    EXPECT_EQ(state.texture_base, 2u);
    // The first cube has no run and so keeps texture 0, which here is the image that the second
    // object brings in.
    EXPECT_EQ(object(0).faces[0].texture, 0u);
    EXPECT_EQ(object(1).faces[11].texture, 1u);
    // The scales are the image's size less one, the last texel's index: 63 for 64 texels and 127
    // for 128.
    EXPECT_EQ(state.textures[0].u_scale, 63.0f);
    EXPECT_EQ(state.textures[1].v_scale, 127.0f);
}

TEST_F(SceneLoad, MeshWithoutMappingHasZeroCoordinatesButKeepsItsTexture) {
    use_hook({fixture::plain_image(2, 2)});
    Mesh m = fixture::cube();
    m.textures = {"A.SCX"};
    m.runs = {fixture::plain(0, 12)};
    fixture::Scene scene;
    scene.mesh(m);
    ASSERT_TRUE(load(scene));
    const auto& o = object(0);
    for (uint32_t i = 0; i < o.vertex_count; ++i) {
        // Comparing with 0 also accepts −0, which negating a zero v would give.
        EXPECT_EQ(o.vertices[i].u, 0.0f);
        EXPECT_EQ(o.vertices[i].v, 0.0f);
    }
    EXPECT_EQ(o.faces[5].texture, 0u);
}

TEST_F(SceneLoad, PlainAndListedRunsMix) {
    use_hook({fixture::plain_image(2, 2), fixture::plain_image(2, 2), fixture::plain_image(2, 2)});
    Mesh m = textured_cube({"A.SCX", "B.SCX", "C.SCX"});
    m.runs = {
        fixture::plain(1, 3),             // faces 0..2
        fixture::listed(2, {10, 11, 0}),  // does not move the cursor
        fixture::plain(0, 2),             // faces 3..4
        fixture::listed(2, {}),           // an empty list
        fixture::plain(1, 4),             // faces 5..8
    };
    fixture::Scene scene;
    scene.mesh(m);
    ASSERT_TRUE(load(scene));
    // The first plain run gives faces 0 to 2 texture 1, then the list changes face 0 to 2 and sets
    // 10 and 11. The next plain run goes on at face 3, since lists leave the cursor alone, and the
    // last covers 5 to 8. Face 9 is in no run and keeps 0.
    const uint32_t expected[12] = {2, 1, 1, 0, 0, 1, 1, 1, 1, 0, 2, 2};
    for (uint32_t i = 0; i < 12; ++i) EXPECT_EQ(object(0).faces[i].texture, expected[i]) << i;
}

TEST_F(SceneLoad, RunNumbersCountFromTheBlocksFirstTexture) {
    // One stream serves both loads: the first takes two images and the second goes on at the
    // cursor with the 4 × 4 one.
    use_hook({fixture::plain_image(2, 2), fixture::plain_image(2, 2), fixture::plain_image(4, 4)});
    fixture::Scene first;
    first.mesh(textured_cube({"A.SCX", "B.SCX"}));
    ASSERT_TRUE(load(first));
    Mesh m = textured_cube({"C.SCX"});
    m.runs = {fixture::plain(0, 6)};  // faces 6..11 stay uncovered
    fixture::Scene second;
    second.mesh(m);
    ASSERT_TRUE(load(second));
    EXPECT_EQ(state.texture_count, 3u);
    EXPECT_EQ(state.texture_base, 3u);
    EXPECT_EQ(object(1).faces[0].texture, 2u);   // the second block's texture 0
    EXPECT_EQ(object(1).faces[11].texture, 0u);  // no run: the engine's texture 0
    EXPECT_EQ(state.textures[2].u_scale, 3.0f);
}

TEST_F(SceneLoad, HookTakesImagesInOrderAndIgnoresNames) {
    auto marked = [](uint8_t mark) {
        return fixture::image(2, 2, [mark](uint32_t, uint32_t) { return mark; });
    };
    use_hook({marked(11), marked(22), marked(33)});
    Mesh a = textured_cube({"\\..\\x"});  // not a usable file name: names are not read
    Mesh b = textured_cube({"", "NOPE"});
    fixture::Scene scene;
    scene.mesh(a).mesh(b);
    ASSERT_TRUE(load(scene)) << engine::scene_load_message();
    // Each image is filled with its own mark, so one texel tells which image a slot received.
    // Index 300 is row 1, column 44, outside the 2 × 2 source, so it also depends on the tiling.
    EXPECT_EQ(state.textures[0].image[300], 11);
    EXPECT_EQ(state.textures[1].image[300], 22);
    EXPECT_EQ(state.textures[2].image[65535], 33);
    // The loads must consume each image to its last byte; a leftover would shift the start of the
    // image after it.
    EXPECT_EQ(fixture::hook_cursor, fixture::hook_stream.size());
}

TEST_F(SceneLoad, SmallImagesAreTiledTo256Squared) {
    auto two_by_two = fixture::image(2, 2, [](uint32_t x, uint32_t y) { return uint8_t(10 * y + x + 1); });
    auto eight_by_two =
        fixture::image(8, 2, [](uint32_t x, uint32_t y) { return uint8_t(100 + 10 * y + x); });
    use_hook({two_by_two, eight_by_two});
    fixture::Scene scene;
    scene.mesh(textured_cube({"A.SCX", "B.SCX"}));
    ASSERT_TRUE(load(scene));
    for (int t = 0; t < 2; ++t) {
        const engine::Texture& tex = state.textures[t];
        uint32_t w = t == 0 ? 2 : 8;
        int base = t == 0 ? 1 : 100;
        for (uint32_t y = 0; y < 256; ++y) {
            for (uint32_t x = 0; x < 256; ++x) {
                // The source pixel is the position modulo the image's size. At (13, 3) the 8 × 2
                // image gives x 5 and y 1, so 100 + 10 + 5 = 115.
                ASSERT_EQ(tex.image[256 * y + x], base + 10 * int(y % 2) + int(x % w))
                    << t << " " << x << "," << y;
            }
        }
    }
    // Palettes are the images' own, and each slot is image + shading table.
    const engine::Texture& t0 = state.textures[0];
    // Palette entry 5 is (5, 2, 58), three bytes each, so byte 16 is its second component, stored
    // in the file's 0 to 63 range.
    EXPECT_EQ(t0.palette[3 * 5 + 1], 2);
    // On a 64 KiB boundary, the low 16 bits of a texel's address equal 256 × y + x.
    EXPECT_EQ(uintptr_t(t0.image) % 65536, 0u);
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(t0.shade_table), t0.image + engine::IMAGE_BYTES);
    EXPECT_EQ(state.textures[1].image, t0.image + engine::IMAGE_SLOT_BYTES);
    EXPECT_EQ(state.textures[1].palette, t0.palette + engine::PALETTE_BYTES);
}

TEST_F(SceneLoad, FromFilesInTheDataFolder) {
    folder.write("WALL.SCX", fixture::plain_image(4, 8));
    folder.write("floor.scx", fixture::plain_image(16, 16));
    Mesh m = textured_cube({"WALL.SCX", "FLOOR.SCX"});  // DOS names match without regard to case
    m.runs = {fixture::plain(1, 12)};
    fixture::Scene scene;
    scene.mesh(m).lines({{{0, 0, 0}, {2, 2, 2}}, {{1, 0}}});
    folder.write("SCENE.SCN", scene.data());
    block.assign(scene.data().size() + 4, 0xEE);  // exactly room for the file and the terminator
    ASSERT_TRUE(engine::scene_load(state, block, 0, 1, 1.0f, "data\\SCENE.SCN"))
        << engine::scene_load_message();
    EXPECT_EQ(state.object_count, 2u);
    EXPECT_EQ(state.texture_count, 2u);
    EXPECT_EQ(state.textures[0].u_scale, 3.0f);
    // Width and height differ, so u and v scales that were exchanged would show: 4 × 8 gives 3 and
    // 7.
    EXPECT_EQ(state.textures[0].v_scale, 7.0f);
    // Column 33 and row 17 both wrap to 1 in the 16 × 16 image, whose pixel there is 1 + 16 = 17.
    EXPECT_EQ(state.textures[1].image[256 * 17 + 33], uint8_t(1 + 16 * 1));
    EXPECT_EQ(object(0).faces[4].texture, 1u);
    // The block was filled with 0xEE, so zeros in its last four bytes show that the loader wrote
    // the terminator behind the file's data.
    EXPECT_EQ(std::vector<uint8_t>(block.end() - 4, block.end()), std::vector<uint8_t>(4, 0));
}

TEST_F(SceneLoad, FileMayCarryItsOwnTerminator) {
    fixture::Scene scene;
    scene.mesh(fixture::cube());
    folder.write("S.SCN", scene.block());
    block.assign(4096, 0);
    ASSERT_TRUE(engine::scene_load(state, block, 0, 1, 1.0f, "data\\S.SCN")) << engine::scene_load_message();
    // Reading must end at the file's own four zeros; they must not count as another object.
    EXPECT_EQ(state.object_count, 1u);
}

// A block shaped like the intro's: 61 objects and 9 textures over two loads.
TEST_F(SceneLoad, TwoBlocksOfTheIntrosShape) {
    const uint32_t sizes[9] = {2, 64, 128, 128, 128, 64, 64, 128, 64};
    std::vector<std::vector<uint8_t>> images;
    std::vector<std::string> names;
    for (uint32_t s : sizes) {
        images.push_back(fixture::plain_image(s, s));
        names.push_back("T.SCX");
    }
    use_hook(images);
    fixture::Scene first;
    for (int i = 0; i < 54; ++i) {
        // The first object names all nine textures; the other 53 refer to them by number alone.
        Mesh m = i == 0 ? textured_cube(names, float(i)) : textured_cube({}, float(i));
        m.runs = {fixture::plain(uint16_t(i % 9), 12)};
        first.mesh(m);
    }
    fixture::Scene second;
    for (int i = 0; i < 7; ++i) second.mesh(fixture::cube(float(i)));
    ASSERT_TRUE(load(first, 0));
    // The first load has used up the stream, so this block must ask for no image. Its fill kind 1
    // applies to its own seven objects, 54 to 60.
    ASSERT_TRUE(load(second, 1));
    EXPECT_EQ(state.object_count, 61u);
    EXPECT_EQ(state.texture_count, 9u);
    EXPECT_EQ(object(53).faces[0].filler, engine::FillerKind::TEXTURED);
    EXPECT_EQ(object(54).faces[0].filler, engine::FillerKind::FLAT);
    // The first block's textures start at 0, so a run's number is also the engine's: object 17
    // uses 17 mod 9 = 8.
    EXPECT_EQ(object(17).faces[0].texture, 17u % 9);
}

}  // namespace
