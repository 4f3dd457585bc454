// Refusal of bad scene blocks and images: every check, one line naming the
// file and the fault, and nothing of the block loaded.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "engine/engine_init.h"
#include "engine/scene_loader.h"
#include "engine/vector_math.h"
#include "platform/boot.h"
#include "platform/machine/machine.h"
#include "platform/memory.h"
#include "scene_builder.h"

namespace {

using fixture::Mesh;

// What a refused load must leave as it was.
struct Snapshot {
    uint32_t object_count, texture_count, texture_base, total_vertices, total_faces, total_lines;
    std::vector<uint8_t> tables;
    uint32_t mark;

    // Take it after boot, since the mark is read from the running platform and not from the state
    // passed in.
    explicit Snapshot(const engine::EngineState& s)
        : object_count(s.object_count),
          texture_count(s.texture_count),
          texture_base(s.texture_base),
          total_vertices(s.total_vertices),
          total_faces(s.total_faces),
          total_lines(s.total_lines),
          mark(platform::high_mark()) {
        // Appends n bytes to tables. Comparing bytes treats a NaN as equal to itself, which
        // comparing float fields would not.
        auto add = [this](const void* p, size_t n) {
            auto b = static_cast<const uint8_t*>(p);
            tables.insert(tables.end(), b, b + n);
        };
        // sizeof covers the entries only because the tables lie inside EngineState; with a
        // container that keeps its elements elsewhere, this length would be wrong.
        add(s.objects.data(), sizeof s.objects);
        add(s.textures.data(), sizeof s.textures);
    }
    bool operator==(const Snapshot&) const = default;
};

class SceneRefusal : public ::testing::Test {
protected:
    void SetUp() override { boot(16384); }

    // Starts the machine with high_kib KiB of high memory and the engine on top of it. A test may
    // call it again to restart with less. The ASSERT leaves this function only, so a test calling
    // it directly would run on after a failure here; after a failure in SetUp the test body is
    // skipped.
    void boot(uint32_t high_kib) {
        platform::Settings settings;
        settings.data_dir = folder.path.string();
        settings.high_memory_kib = high_kib;
        settings.echo_console = true;  // the refusal line is read back from the console
        platform::boot(settings);
        engine::read_hook = nullptr;
        ASSERT_TRUE(engine::engine_init(state));
        // The good image that the cases name whenever a texture itself is not the fault.
        folder.write("OK.SCX", fixture::plain_image(8, 8));
    }
    // The hooks are globals of the engine and outlive the fixture. They are cleared here because a
    // failed ASSERT skips the rest of a test body.
    void TearDown() override {
        engine::read_hook = nullptr;
        engine::rewind_hook = nullptr;
    }

    // Loads `data` as the file data\BAD.SCN (or from memory when `memory`)
    // and expects a refusal whose one printed line contains `fault`.
    void expect_refused(const std::vector<uint8_t>& data, const std::string& fault, bool memory = false,
                        size_t block_size = 0) {
        Snapshot before(state);
        bool loaded;
        testing::internal::CaptureStdout();
        if (memory) {
            block = data;
            loaded = engine::scene_load(state, block, 0, 1, 1.0f);
        } else {
            folder.write("BAD.SCN", data);
            block.assign(block_size ? block_size : data.size() + 4, 0);
            loaded = engine::scene_load(state, block, 0, 1, 1.0f, "data\\BAD.SCN");
        }
        std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_FALSE(loaded) << fault;
        std::string message = engine::scene_load_message();
        EXPECT_NE(message.find(fault), std::string::npos) << "message: " << message << "\nwanted: " << fault;
        // rfind from position 0 can match only at the start, so this is a test of the prefix.
        EXPECT_EQ(
            message.rfind(memory ? "cannot load scene block: " : "cannot load scene data\\BAD.SCN: ", 0), 0u)
            << message;
        EXPECT_EQ(printed, message + "\n");  // exactly one line
        EXPECT_TRUE(Snapshot(state) == before) << "the state changed: " << fault;
    }

    // Loads from memory and adds to what `state` already holds, so successive calls fill the
    // tables further. It returns the result so that the caller can ASSERT on it.
    bool load_ok(const fixture::Scene& scene) {
        block = scene.block();
        return engine::scene_load(state, block, 0, 1, 1.0f);
    }

    fixture::TempFolder folder;
    engine::EngineState state;
    std::vector<uint8_t> block;
};

// The bytes of a scene with one mesh, without the terminator: what a file would hold. For the
// plain cube that is 176 bytes: 4 of tag, 2 of vertex count, 8 × 12 of vertices, 2 of face count
// and 12 × 6 of faces.
std::vector<uint8_t> one(const Mesh& m) {
    fixture::Scene s;
    s.mesh(m);
    return s.data();
}

// A cube with one valid texture coordinate per vertex, then altered by `change`. The mapping is
// filled first so that a case can spoil a single entry; a change in the number of vertices does
// not resize it.
Mesh with(std::function<void(Mesh&)> change) {
    Mesh m = fixture::cube();
    for (size_t i = 0; i < m.vertices.size(); ++i) m.mapping.push_back({0.5f, 0.25f});
    change(m);
    return m;
}

// Overwrites a count in place, low byte first. Nothing else moves, so the block claims a size its
// bytes do not have.
void put16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}

// NaN compares false with every number, so a plain test for values of 128 and above would let it
// through; it needs cases of its own.
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
constexpr float INF = std::numeric_limits<float>::infinity();

// `file` is a function so that a case can build its bytes in steps; it runs when the loop reaches
// the case.
struct Case {
    const char* what;
    std::function<std::vector<uint8_t>()> file;
    const char* fault;
};

// All cases go through the file path and share one state. That works because a refusal must leave
// the tables empty for the next case, whose message may depend on it: 17 textures "would make 17"
// only if none are held.
TEST_F(SceneRefusal, EveryCheckOfTheBlock) {
    const Case cases[] = {
        {"vertex count past the end",
         [] {
             auto b = one(fixture::cube());
             // 1000 vertices of 12 bytes make 12000, counted from byte 6, where the data has 176
             // bytes in all.
             put16(b, 4, 1000);
             return b;
         },
         "object 0: the data ends at byte 176, inside its vertices (12000 bytes from byte 6)"},
        {"face count past the end",
         [] {
             auto b = one(fixture::cube());
             // The face count follows the vertices, at 6 + 96 = 102. Thirteen faces of 6 bytes
             // from byte 104 would end at 182, past 176.
             put16(b, 6 + 8 * 12, 13);
             return b;
         },
         "object 0: the data ends at byte 176, inside its faces (78 bytes from byte 104)"},
        {"vertex index out of range", [] { return one(with([](Mesh& m) { m.faces[3][1] = 8; })); },
         "object 0: face 3 names vertex 8, the object has 8"},
        {"mesh without vertices",
         [] {
             Mesh m;
             return one(m);
         },
         "object 0: a mesh without vertices"},
        {"mesh without faces", [] { return one(with([](Mesh& m) { m.faces.clear(); })); },
         "object 0: a mesh without faces"},
        {"line object without segments",
         [] {
             fixture::Scene s;
             s.lines({{{0, 0, 0}}, {}});
             return s.data();
         },
         "object 0: a line object without segments"},
        {"line object without vertices",
         [] {
             fixture::Scene s;
             s.lines({{}, {{0, 0}}});
             return s.data();
         },
         "object 0: a line object without vertices"},
        {"segment index out of range",
         [] {
             fixture::Scene s;
             // The cube comes first so that the message must give object 1, and its 8 vertices
             // must not count for the line object, which has 2 and so allows indices 0 and 1.
             s.mesh(fixture::cube()).lines({{{0, 0, 0}, {1, 0, 0}}, {{0, 1}, {2, 1}}});
             return s.data();
         },
         "object 1: segment 1 names vertex 2, the object has 2"},
        {"vertex not a number", [] { return one(with([](Mesh& m) { m.vertices[2].y = NaN; })); },
         "object 0: vertex 2 has a coordinate that is not a finite number"},
        {"vertex infinite", [] { return one(with([](Mesh& m) { m.vertices[7].z = -INF; })); },
         "object 0: vertex 7 has a coordinate that is not a finite number"},
        {"u of 128", [] { return one(with([](Mesh& m) { m.mapping[4][0] = 128.0f; })); },
         "object 0: vertex 4 has a texture coordinate that is not a number below 128"},
        {"v of -128", [] { return one(with([](Mesh& m) { m.mapping[5][1] = -128.0f; })); },
         "object 0: vertex 5 has a texture coordinate"},
        {"u not a number", [] { return one(with([](Mesh& m) { m.mapping[0][0] = NaN; })); },
         "object 0: vertex 0 has a texture coordinate"},
        {"run texture in a block without textures",
         [] { return one(with([](Mesh& m) { m.runs = {fixture::plain(0, 12)}; })); },
         "names texture 0, the block introduces 0"},
        {"run texture past the block's textures",
         [] {
             return one(with([](Mesh& m) {
                 m.textures = {"OK.SCX", "OK.SCX"};
                 // Textures 0 and 1 are valid in any order, and the same file named twice counts
                 // as two. The middle run is the one at fault.
                 m.runs = {fixture::plain(1, 2), fixture::plain(2, 2), fixture::plain(0, 2)};
             }));
         },
         "names texture 2, the block introduces 2"},
        {"listed face out of range",
         [] {
             return one(with([](Mesh& m) {
                 m.textures = {"OK.SCX"};
                 m.runs = {fixture::listed(0, {1, 12})};
             }));
         },
         "lists face 12, the object has 12"},
        {"plain runs past the faces",
         [] {
             return one(with([](Mesh& m) {
                 m.textures = {"OK.SCX"};
                 // Plain runs take faces one after another and a listed run does not advance them.
                 // The first takes 0..7, so the last starts at 8 and its 5 faces reach 12, where
                 // the last face is 11.
                 m.runs = {fixture::plain(0, 8), fixture::listed(0, {0}), fixture::plain(0, 5)};
             }));
         },
         "covers faces 8..12, the object has 12"},
        {"17 textures", [] { return one(with([](Mesh& m) { m.textures.assign(17, "OK.SCX"); })); },
         "object 0: 17 more textures would make 17, the table holds 16"},
        {"65 objects",
         [] {
             fixture::Scene s;
             // Objects are numbered from 0, so the 65th is object 64.
             for (int i = 0; i < 65; ++i) s.mesh(fixture::cube(float(i)));
             return s.data();
         },
         "object 64 (byte "},
        {"texture name without a zero byte",
         [] { return one(with([](Mesh& m) { m.textures = {"ABCDEFGHIJKLM"}; })); },
         "texture name at byte 10 has no zero byte"},
        {"empty texture name", [] { return one(with([](Mesh& m) { m.textures = {""}; })); },
         "texture name at byte 10 is empty"},
        {"texture name with a path", [] { return one(with([](Mesh& m) { m.textures = {"..\\OK.SCX"}; })); },
         "texture name \"..\\OK.SCX\" at byte 10 is not a plain file name"},
        {"bytes after the last object",
         [] {
             auto b = one(fixture::cube());
             // Four whole bytes that differ from a mesh tag in the last one. They are reported as
             // unexpected, not as a tag cut short.
             b.insert(b.end(), {'O', 'b', 'u', '?'});
             return b;
         },
         "unexpected bytes at byte 176, after object 0 ends"},
        {"no object at all", [] { return std::vector<uint8_t>{'O', 'b', 'u', '?', 0, 0}; },
         "byte 0: no \"Obu!\" or \"Line\" object begins here"},
    };
    // The trace names the case, since a failure inside expect_refused would otherwise show only
    // the helper's own line.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        expect_refused(c.file(), c.fault);
    }
}

// Width and height must each divide 256, which rules out 48 and 3, and also 512 for being larger.
// Where one dimension is at fault the other is valid, so the message can have one cause only.
TEST_F(SceneRefusal, EveryCheckOfAnImage) {
    struct ImageCase {
        const char* what;
        std::vector<uint8_t> image;
        const char* fault;
    };
    // Takes its own copy and shortens it. The 64 × 64 image needs 778 + 4096 = 4874 bytes, so a
    // cut to 4873 lacks just the last pixel.
    auto cut = [](std::vector<uint8_t> b, size_t n) {
        b.resize(n);
        return b;
    };
    const ImageCase cases[] = {
        {"48 pixels wide", fixture::plain_image(48, 64),
         "texture data\\IMG.SCX: image width 48 does not divide 256"},
        {"3 rows", fixture::plain_image(64, 3), "image height 3 does not divide 256"},
        {"zero wide", fixture::plain_image(0, 64), "image of 0 x 64 pixels is empty"},
        {"no rows", fixture::plain_image(2, 0), "image of 2 x 0 pixels is empty"},
        {"512 wide", fixture::plain_image(512, 1), "image width 512 does not divide 256"},
        {"compressed", fixture::plain_image(64, 64, 1), "image storage type 1 cannot be decoded"},
        {"short pixels", cut(fixture::plain_image(64, 64), 778 + 64 * 64 - 1),
         "ends after 4873 bytes, a 64 x 64 image needs 4874"},
        {"short palette", cut(fixture::plain_image(2, 2), 500), "ends after 500 bytes"},
        {"short header", cut(fixture::plain_image(2, 2), 7), "before the end of its image header"},
    };
    for (const ImageCase& c : cases) {
        SCOPED_TRACE(c.what);
        folder.write("IMG.SCX", c.image);
        // The bad image comes second, after a good one, so the unchanged snapshot also shows that
        // nothing of the good one stayed behind.
        expect_refused(one(with([](Mesh& m) { m.textures = {"OK.SCX", "IMG.SCX"}; })), c.fault);
    }
}

TEST_F(SceneRefusal, MissingFiles) {
    expect_refused(one(with([](Mesh& m) {
                       m.textures = {"OK.SCX", "GONE.SCX"};
                   })),
                   "texture data\\GONE.SCX: file not found");
    // Done by hand because expect_refused writes the scene file it loads, and here the file must
    // not exist.
    Snapshot before(state);
    block.assign(64, 0);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(engine::scene_load(state, block, 0, 1, 1.0f, "data\\NOSUCH.SCN"));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "cannot load scene data\\NOSUCH.SCN: file not found\n");
    EXPECT_TRUE(Snapshot(state) == before);
}

TEST_F(SceneRefusal, FileLongerThanTheBlockIsNotRead) {
    auto data = one(fixture::cube());
    // Room for the data but not for the four terminator bytes.
    std::vector<uint8_t> guard(data.size() + 3 + 16, 0x5A);
    folder.write("BAD.SCN", data);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(
        engine::scene_load(state, std::span(guard).first(data.size() + 3), 0, 1, 1.0f, "data\\BAD.SCN"));
    testing::internal::GetCapturedStdout();
    // The block's capacity is given without the terminator: 179 - 4 = 175.
    EXPECT_NE(std::string(engine::scene_load_message()).find("the file has 176 bytes, the block holds 175"),
              std::string::npos)
        << engine::scene_load_message();
    for (uint8_t b : guard) ASSERT_EQ(b, 0x5A);  // nothing read
    // A block smaller than the terminator itself holds 0 bytes, not 3 - 4 wrapped round to a huge
    // unsigned size.
    expect_refused(data, "the file has 176 bytes, the block holds 0", false, 3);
}

// A block has no lengths: a cut is told from a whole block only by where
// it ends. Every cut of a three-object block, from a file and from memory,
// is refused, unless the bytes left are themselves a whole block: where an
// object ends, after the faces or a run (runs are optional), and after the
// listed run's count (its list tag is optional: it reads as a plain run of
// 2 faces). Nothing at all is a block without objects, refused too.
TEST_F(SceneRefusal, EveryCutIsRefusedUnlessWhatIsLeftIsAWholeBlock) {
    fixture::Scene scene;
    Mesh textured = with([](Mesh& m) {
        m.textures = {"OK.SCX"};
        m.runs = {fixture::plain(0, 6), fixture::listed(0, {7, 9})};
    });
    const fixture::Lines segment = {{{0, 0, 0}, {1, 1, 1}}, {{0, 1}}};
    scene.mesh(textured).lines(segment).mesh(fixture::cube());
    const auto data = scene.data();
    // Lengths that are whole blocks, with their objects.
    std::map<size_t, uint32_t> whole;
    for (size_t runs = 0; runs <= 2; ++runs) {
        Mesh m = textured;
        m.runs.resize(runs);
        // A plain run of 2 stands for the listed run up to its count. It is valid there because 6
        // + 2 = 8 faces are within the cube's 12.
        if (runs == 2) m.runs[1] = fixture::plain(0, 2);
        whole[one(m).size()] = 1;
    }
    whole[one(textured).size()] = 1;
    {
        fixture::Scene s;
        s.mesh(textured).lines(segment);
        whole[s.data().size()] = 2;
    }
    whole[data.size()] = 3;
    // Two equal lengths would share one entry, so a count of 6 also proves the lengths distinct:
    // no run, one run, the count alone, the full mesh, the segment added, and the last cube added.
    ASSERT_EQ(whole.size(), 6u);

    // Whole cuts do load, so the tables are put back from this copy after each; otherwise objects
    // would add up and the counts below would fail. The platform's memory mark is outside the
    // copy, which does no harm as each expect_refused takes its own.
    const engine::EngineState start = state;
    for (bool memory : {false, true}) {
        SCOPED_TRACE(memory ? "from memory" : "from a file");
        for (size_t n = 0; n <= data.size(); ++n) {
            SCOPED_TRACE(n);
            std::vector<uint8_t> cut(data.begin(), data.begin() + long(n));
            auto w = whole.find(n);
            if (w == whole.end()) {
                // In memory the cut gets a proper terminator, so that what is refused is the cut
                // and not a missing terminator. The wanted fault is empty because it differs from
                // cut to cut.
                expect_refused(memory ? fixture::with_terminator(cut) : cut, "", memory);
                ASSERT_EQ(state.object_count, 0u);
                continue;
            }
            state = start;
            if (memory) {
                block = fixture::with_terminator(cut);
                ASSERT_TRUE(engine::scene_load(state, block, 0, 1, 1.0f)) << engine::scene_load_message();
            } else {
                folder.write("PART.SCN", cut);
                // Exactly the file and its four bytes, the smallest block that may be accepted.
                block.assign(n + 4, 0);
                ASSERT_TRUE(engine::scene_load(state, block, 0, 1, 1.0f, "data\\PART.SCN"))
                    << engine::scene_load_message();
            }
            EXPECT_EQ(state.object_count, w->second);
            // A load that succeeds clears the message the refusals before it left.
            EXPECT_STREQ(engine::scene_load_message(), "");
            state = start;
        }
    }
}

// Cuts and noise of either kind give the message of the fault at its byte.
TEST_F(SceneRefusal, WhatACutOrNoiseIsToldAbout) {
    const auto cube = one(fixture::cube());
    auto cut = [&](size_t n) { return std::vector<uint8_t>(cube.begin(), cube.begin() + long(n)); };
    std::vector<uint8_t> noise(300);
    // A fixed seed gives the same noise on each run, so a failure can be repeated.
    std::mt19937 rng(5);
    for (uint8_t& b : noise) b = uint8_t(rng());
    noise[0] = 'X';  // whatever else, no object tag
    const struct {
        const char* what;
        std::vector<uint8_t> data;
        const char* fault;
    } cases[] = {
        {"nothing", {}, "the block holds no object (0 bytes)"},
        {"zeros only", std::vector<uint8_t>(9, 0), "the block holds no object (9 bytes)"},
        {"two bytes of a tag", {'O', 'b'}, "byte 0: no \"Obu!\" or \"Line\" object begins here"},
        {"random bytes", noise, "byte 0: no \"Obu!\" or \"Line\" object begins here"},
        {"inside the faces", cut(175),
         "object 0: the data ends at byte 175, inside its faces (72 bytes from byte 104)"},
        {"a tag cut after the object",
         [&] {
             auto b = cube;
             // Only two bytes of a tag remain. Four from byte 176 would end at 180, and the data
             // ends at 178, even in memory where the terminator's zeros follow.
             b.insert(b.end(), {'M', 'a'});
             return b;
         }(),
         "object 0: the data ends at byte 178, inside a section tag (4 bytes from byte 176)"},
        {"a block followed by noise",
         [&] {
             auto b = cube;
             b.insert(b.end(), {'G', 'A', 'R', 'B', 'A', 'G', 'E', '!'});
             return b;
         }(),
         "unexpected bytes at byte 176, after object 0 ends"},
    };
    for (bool memory : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (memory ? ", from memory" : ", from a file"));
            expect_refused(memory ? fixture::with_terminator(c.data) : c.data, c.fault, memory);
        }
    }
}

TEST_F(SceneRefusal, MemoryBlockWithoutItsTerminator) {
    auto data = one(fixture::cube());
    // The last four of the 176 bytes start at 172 and belong to the final faces, so they are not
    // all zero.
    expect_refused(data, "the block's last four bytes (from byte 172) are not its zero terminator", true);
    expect_refused({0, 0, 0}, "a block of 3 bytes cannot hold a scene and its four-byte terminator", true);
}

// Finite coordinates far beyond any world would make radii, the depth
// reference and every key of the frame infinite or meaningless.
TEST_F(SceneRefusal, CoordinatesBeyondTwoToTheTwentyOnceScaledAreRefused) {
    // The limit is 2^20 = 1048576 itself, inclusive and for either sign; the third case is the
    // next float above it. What counts is the product with the scale: 2000 × 600 = 1,200,000 is
    // refused, while 1e20 loads when scaled down to 1e6.
    const struct {
        float coordinate, scale;
        bool loads;
    } cases[] = {
        {1048576.0f, 1.0f, true},
        {-1048576.0f, 1.0f, true},
        {1048576.0f * 1.0000001f, 1.0f, false},
        {1e20f, 1.0f, false},
        {-3e38f, 1.0f, false},
        {2000.0f, 524.0f, true},  // 1,048,000 once scaled
        {2000.0f, 600.0f, false},
        {1e20f, 1e-14f, true},  // 1e6 once scaled
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.coordinate << " scaled by " << c.scale);
        // Put back at the end of each turn, so that a case that loads always lands in objects[0].
        engine::EngineState before = state;
        Mesh m = fixture::cube();
        // Vertex 3 starts at 6 + 3 × 12 = 42 and its y is 4 bytes further on, the byte 46 of the
        // message.
        m.vertices[3].y = c.coordinate;
        block = fixture::with_terminator(one(m));
        testing::internal::CaptureStdout();
        bool loaded = engine::scene_load(state, block, 0, 1, c.scale);
        std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(loaded, c.loads) << engine::scene_load_message();
        if (c.loads) {
            EXPECT_TRUE(std::isfinite(state.objects[0].radius));
        } else {
            EXPECT_NE(printed.find("object 0: vertex 3 has a coordinate of "), std::string::npos) << printed;
            EXPECT_NE(printed.find(", beyond 1048576 units once scaled (byte 46)"), std::string::npos)
                << printed;
        }
        state = before;
    }
}

TEST_F(SceneRefusal, CapacitiesCountWhatEarlierLoadsHold) {
    fixture::Scene sixty;
    for (int i = 0; i < 60; ++i) sixty.mesh(fixture::cube());
    ASSERT_TRUE(load_ok(sixty));
    fixture::Scene five;
    for (int i = 0; i < 5; ++i) five.mesh(fixture::cube());
    // Four of the five would fit. The fifth, object 4, starts at 4 × 176 = 704, and the refusal
    // must drop the four before it too.
    expect_refused(five.data(), "object 4 (byte 704): more objects than the table's 64 (60 loaded before)");
    fixture::Scene four;
    for (int i = 0; i < 4; ++i) four.mesh(fixture::cube());
    // Fits only if the refused load left no slot taken: 60 + 4 = 64.
    ASSERT_TRUE(load_ok(four));  // exactly full
    EXPECT_EQ(state.object_count, 64u);
}

TEST_F(SceneRefusal, TexturesCountWhatEarlierLoadsHold) {
    fixture::Scene ten;
    ten.mesh(with([](Mesh& m) { m.textures.assign(10, "OK.SCX"); }));
    ASSERT_TRUE(load_ok(ten));
    // 10 held and 7 more make 17. The table's limit is on the total, not on one block.
    expect_refused(one(with([](Mesh& m) { m.textures.assign(7, "OK.SCX"); })),
                   "object 0: 7 more textures would make 17, the table holds 16");
    // Spread over two objects of one block.
    fixture::Scene split;
    // Object 0 fits with 10 + 3 = 13, then object 1 makes 17, so the textures of earlier objects
    // in the same block must be counted as well.
    split.mesh(with([](Mesh& m) { m.textures.assign(3, "OK.SCX"); })).mesh(with([](Mesh& m) {
        m.textures.assign(4, "OK.SCX");
    }));
    expect_refused(split.data(), "object 1: 4 more textures would make 17");
    fixture::Scene six;
    six.mesh(with([](Mesh& m) { m.textures.assign(6, "OK.SCX"); }));
    // 10 + 6 = 16 fills the table, which also shows that neither refusal kept an entry.
    ASSERT_TRUE(load_ok(six));
    EXPECT_EQ(state.texture_count, 16u);
}

TEST_F(SceneRefusal, HookStreamThatRunsOut) {
    // The stream holds one image and the block names two, so the first uses it up and the second
    // finds 0 bytes. No files A or B exist: with the hook set, the images come from the stream.
    fixture::set_hook_stream(fixture::plain_image(4, 4));
    engine::read_hook = fixture::memory_hook;
    fixture::Scene scene;
    scene.mesh(with([](Mesh& m) { m.textures = {"A", "B"}; }));
    expect_refused(scene.block(), "image 1 of the block, from the read hook: ends after 0 bytes", true);
}

TEST_F(SceneRefusal, HookImagesPassTheSameChecks) {
    fixture::set_hook_stream(fixture::plain_image(48, 48));
    engine::read_hook = fixture::memory_hook;
    fixture::Scene scene;
    scene.mesh(with([](Mesh& m) { m.textures = {"A"}; }));
    expect_refused(scene.block(),
                   "image 0 of the block, from the read hook: image width 48 does not divide 256", true);
}

// A refusal at the second image of a block gives back what the block took
// from the stream, so the next load reads the images the refused one
// would have; the message counts the images of the block, not of the run.
TEST_F(SceneRefusal, RefusedLoadLeavesTheHookStreamWhereItWas) {
    const auto first = fixture::plain_image(2, 2), good = fixture::plain_image(4, 4),
               bad = fixture::plain_image(48, 48);
    std::vector<uint8_t> stream = first;
    stream.insert(stream.end(), good.begin(), good.end());
    stream.insert(stream.end(), bad.begin(), bad.end());
    // A second good image behind the bad one. Had the refused images been skipped, the last load
    // would have read this one and still found a 4 × 4 image, so it is the cursor that tells the
    // two apart.
    stream.insert(stream.end(), good.begin(), good.end());
    fixture::set_hook_stream(stream);
    engine::read_hook = fixture::memory_hook;
    engine::rewind_hook = fixture::memory_rewind;
    auto textured = [](std::vector<std::string> names) {
        fixture::Scene s;
        s.mesh(with([&](Mesh& m) { m.textures = names; }));
        return s;
    };
    // Moves the stream on before the refusal, so the rewind has to go back to where the block
    // began and not to the start. The bad image is then the third of the stream, but image 1 of
    // its block.
    ASSERT_TRUE(load_ok(textured({"FIRST"})));
    expect_refused(textured({"GOOD", "BAD"}).block(),
                   "image 1 of the block, from the read hook: image width 48 does not divide 256", true);
    EXPECT_EQ(fixture::hook_cursor, first.size());
    // The same block again is refused the same way: nothing was skipped.
    expect_refused(textured({"GOOD", "BAD"}).block(),
                   "image 1 of the block, from the read hook: image width 48", true);
    ASSERT_TRUE(load_ok(textured({"GOOD"}))) << engine::scene_load_message();
    // Slot 0 holds the 2 × 2 image, so this one is in slot 1; 3 is one less than its width.
    EXPECT_EQ(state.textures[1].u_scale, 3.0f);  // the 4 × 4 image
    EXPECT_EQ(fixture::hook_cursor, first.size() + good.size());
    engine::rewind_hook = nullptr;
}

// Before engine_init the inverse-square-root table is zeros and normals
// would come out short: a load through either path is refused.
TEST_F(SceneRefusal, LoadBeforeTheEngineIsStartedIsRefused) {
    // Rebuilds the table however the test ends. The table is a global of the engine, and zeros
    // left in it would reach code run after this test.
    struct TableBack {
        ~TableBack() { engine::inv_sqrt_table_build(); }
    } table_back;
    engine::inv_sqrt_table.fill(0);
    const auto data = one(with([](Mesh& m) { m.textures = {"OK.SCX"}; }));
    fixture::set_hook_stream(fixture::plain_image(8, 8));
    engine::read_hook = fixture::memory_hook;
    expect_refused(fixture::with_terminator(data), "the engine is not started (engine_init has not run)",
                   true);
    // The refusal has to come before any image is read, or the stream would have moved.
    EXPECT_EQ(fixture::hook_cursor, 0u);
    // Without the hook the texture comes from OK.SCX, so the scene and its image are both in order
    // and the zeroed table is the one cause left.
    engine::read_hook = nullptr;
    expect_refused(data, "the engine is not started (engine_init has not run)");
}

// DOS gives a file's size in DX:AX; a host file that does not fit there
// has no size DOS can give, and must not load as its size modulo 2^32.
TEST_F(SceneRefusal, FileLargerThanFourGibibytesIsRefused) {
    const auto data = one(fixture::cube());
    folder.write("HUGE.SCN", data);
    std::error_code ec;
    // The size modulo 2^32 is 176, and the first 176 bytes are a valid cube. A size cut to 32 bits
    // would therefore load without complaint into the 180-byte block below.
    std::filesystem::resize_file(folder.path / "HUGE.SCN", (uint64_t(1) << 32) + data.size(), ec);
    // The error_code form does not throw, so a host that cannot make such a file skips the test
    // instead of failing it.
    if (ec) GTEST_SKIP() << "no sparse file of 4 GiB here: " << ec.message();
    Snapshot before(state);
    block.assign(data.size() + 4, 0);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(engine::scene_load(state, block, 0, 1, 1.0f, "data\\HUGE.SCN"));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "cannot load scene data\\HUGE.SCN: the file's size cannot be found (DOS error 25)\n");
    EXPECT_TRUE(Snapshot(state) == before);
    std::filesystem::remove(folder.path / "HUGE.SCN", ec);
}

TEST_F(SceneRefusal, OutOfMemoryIsARefusal) {
    // 1 MiB: the flare maps and two image slots fit, a third does not.
    boot(1024);
    expect_refused(one(with([](Mesh& m) { m.textures.assign(3, "OK.SCX"); })),
                   "object 0: out of memory for 3 texture images");
    fixture::Scene scene;
    // Two images just fit, so this load succeeds only if the refused one kept no memory.
    scene.mesh(with([](Mesh& m) { m.textures.assign(2, "OK.SCX"); }));
    EXPECT_TRUE(load_ok(scene)) << engine::scene_load_message();  // the memory was given back
}

TEST_F(SceneRefusal, ScaleThatOverflowsIsRefused) {
    // 1e30 fits in a float, but times 1e10 it is 1e40, past the largest float of about 3.4e38, so
    // the product is infinite although both factors are finite.
    Mesh m = fixture::cube(0, 0, 0, 1e30f);
    fixture::Scene scene;
    scene.mesh(m);
    block = scene.block();
    testing::internal::CaptureStdout();
    EXPECT_FALSE(engine::scene_load(state, block, 0, 1, 1e10f));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(state.object_count, 0u);
}

}  // namespace
