// What the fuzz targets share (see fuzz_support.h).
#include "fuzz/fuzz_support.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "data/embedded.h"
#include "engine/engine_init.h"
#include "engine/engine_state.h"
#include "engine/scene_loader.h"
#include "platform/boot.h"
#include "platform/keyboard.h"
#include "platform/memory.h"
#include "sound/player_state.h"

namespace fuzz {

const std::vector<uint8_t>& test_picture() {
    static const std::vector<uint8_t> picture = [] {
        std::vector<uint8_t> p(320 * 240 * 4);
        // The product's bits 24 to 31 become the byte, so neighbouring bytes differ widely: i = 1
        // gives 0x9E3779B1 and the byte 0x9E, i = 2 gives 0x13C6EF362 and the byte 0x3C.
        for (size_t i = 0; i < p.size(); ++i) p[i] = uint8_t(i * 2654435761u >> 24);
        return p;
    }();
    return picture;
}

void expect_player_in_range(const sound::PlayerState& p) {
    // The ranges are promised only while playing; in any other play state nothing below is looked
    // at.
    if (p.play_state.load() != sound::PLAYING) return;
    // Between a jump and the next row the position holds the jump's target,
    // which may lie beyond the song; the row read then moves it inside.
    expect(p.jump_pending || p.song_position.load() < p.header.song_length,
           "the song position beyond the orders");
    expect(p.jump_pending || p.song_row.load() < p.pattern_rows, "the song row beyond the pattern");
    for (uint32_t ch = 0; ch < p.header.channel_count; ++ch) {
        const sound::ChannelState& c = p.channels[ch];
        expect(c.final_volume <= sound::MAX_FINAL_VOLUME, "a final volume above 256");
        expect(c.final_panning <= 256, "a final panning above 256");
    }
}

namespace {

// ColoRIX: "RIX3", width, height, palette type, storage type; then the
// 768-byte palette and width x height pixels.
constexpr size_t IMAGE_HEADER_BYTES = 10;
constexpr size_t IMAGE_PALETTE_BYTES = 768;

// Not owned, and null unless hooks are installed. Both callbacks dereference it unchecked because
// the hook signatures carry no context argument.
HookStream* hook_stream = nullptr;

// All or nothing: a refused read copies no bytes and leaves the cursor alone, matching the loader,
// which counts a hook read as consumed only when it succeeds. The subtraction cannot wrap as long
// as the cursor stays within the bytes, which the check before each advance ensures.
bool stream_read(uint8_t* destination, uint32_t count) {
    HookStream& s = *hook_stream;
    if (count > s.bytes.size() - s.cursor) return false;
    std::memcpy(destination, s.bytes.data() + s.cursor, count);
    s.cursor += count;
    return true;
}

void stream_rewind(uint32_t count) {
    HookStream& s = *hook_stream;
    // Must come before the subtraction: the cursor is unsigned, so giving back too much would wrap
    // it to a huge offset.
    expect(count <= s.cursor, "a refused load rewinds the texture stream by more than it took");
    s.cursor -= count;
}

// Empty until scratch_folder has made the folder; that state also tells remove_folder there is
// nothing to delete.
std::string folder;

void remove_folder() {
    std::error_code ec;
    // The error_code overload reports a failed removal through ec, which is ignored, so a leftover
    // file does not raise a filesystem exception during exit.
    if (!folder.empty()) std::filesystem::remove_all(folder, ec);
}

}  // namespace

void broken(const char* what) {
    std::fprintf(stderr, "fuzz: broken promise: %s\n", what);
    std::fflush(stderr);
    // abort runs no atexit handlers, so remove_folder is skipped and the scratch files stay on
    // disk after a broken promise.
    std::abort();
}

platform::Settings quiet_settings(uint32_t high_kib, const std::string& data_dir) {
    platform::Settings settings;
    settings.clock = platform::ClockMode::Stepped;
    settings.echo_console = false;
    settings.high_memory_kib = high_kib;
    if (!data_dir.empty()) settings.data_dir = data_dir;
    settings.key_script = {{0, platform::SCAN_SPACE, true, true}};
    return settings;
}

const std::string& scratch_folder() {
    if (folder.empty()) {
        // mkdtemp replaces the six X characters in place, so this has to be a writable array, not
        // a pointer to a literal.
        char pattern[] = "/tmp/intro_fuzz_XXXXXX";
        const char* made = mkdtemp(pattern);
        if (!made) broken("no scratch folder under /tmp");
        folder = made;
        std::atexit(remove_folder);
    }
    return folder;
}

void write_scratch(const std::string& name, std::span<const uint8_t> bytes) {
    std::string path = scratch_folder() + "/" + name;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) broken("the scratch folder cannot be written");
    // An empty span succeeds without calling fwrite and leaves an empty file, since "wb" has
    // already truncated whatever had this name.
    bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose stands first so that it runs even after a short write; its result matters because
    // buffered bytes may fail only when flushed here.
    ok = std::fclose(f) == 0 && ok;
    if (!ok) broken("the scratch folder cannot be written");
}

// Walks the back-to-back images once and keeps views into the embedded data, not copies. Each
// header gives the length to skip: 256 x 256 pixels make 10 + 768 + 65536 = 66314 bytes. A tail
// shorter than a header ends the walk; an image longer than the rest aborts.
const std::vector<std::span<const uint8_t>>& world_images() {
    static const std::vector<std::span<const uint8_t>> images = [] {
        std::vector<std::span<const uint8_t>> list;
        std::span<const uint8_t> rest = data::TEXTURE_IMAGES;
        while (rest.size() >= IMAGE_HEADER_BYTES) {
            size_t width = size_t(rest[4] | rest[5] << 8), height = size_t(rest[6] | rest[7] << 8);
            size_t bytes = IMAGE_HEADER_BYTES + IMAGE_PALETTE_BYTES + width * height;
            if (bytes > rest.size()) broken("the embedded images are cut short");
            list.push_back(rest.first(bytes));
            rest = rest.subspan(bytes);
        }
        return list;
    }();
    return images;
}

const std::vector<std::string>& world_image_names() {
    static const std::vector<std::string> names = {"anim.scx",   "blocks.scx", "flags.scx",
                                                   "ribs.scx",   "grate.scx",  "drum.scx",
                                                   "panels.scx", "mural.scx",  "core.scx"};
    return names;
}

void install_hooks(HookStream& stream) {
    // Set before the hooks, which dereference it as soon as they are called.
    hook_stream = &stream;
    engine::read_hook = &stream_read;
    engine::rewind_hook = &stream_rewind;
}

void remove_hooks() {
    // With read_hook null, texture_read goes back to opening files under "data\".
    engine::read_hook = nullptr;
    engine::rewind_hook = nullptr;
    hook_stream = nullptr;
}

}  // namespace fuzz

namespace fuzz {

engine::EngineState& fresh_engine(const platform::Settings& settings) {
    // `started` keeps the state as engine_init left it and is only copied from afterwards. Every
    // call returns the same `state`, so a reference from an earlier call sees the reset too.
    static engine::EngineState state, started;
    static uint32_t mark = 0;
    static bool booted = false;
    if (!booted) {
        platform::boot(settings);
        expect(engine::engine_init(started), "engine_init fails on a fresh PC");
        // Taken after engine_init, so the release below keeps whatever the start-up itself
        // reserved and frees only what later loads added.
        mark = platform::high_mark();
        booted = true;
    }
    platform::high_release(mark);
    state = started;
    return state;
}

// Flattens everything into bytes, so comparing snapshots is a bytewise comparison in which even a
// NaN equals itself. The pool mark is read at construction, so the moment of taking a snapshot
// matters.
EngineSnapshot::EngineSnapshot(const engine::EngineState& s) {
    auto add = [this](const void* p, size_t n) {
        auto b = static_cast<const uint8_t*>(p);
        bytes_.insert(bytes_.end(), b, b + n);
    };
    const uint32_t counts[] = {s.object_count, s.texture_count, s.texture_base,       s.total_vertices,
                               s.total_faces,  s.total_lines,   platform::high_mark()};
    add(counts, sizeof counts);
    // The whole table, not just the first object_count entries, so a write into an unused slot
    // shows up as well. Pointers are compared as addresses; the vertices and faces behind them are
    // not captured.
    add(s.objects.data(), sizeof s.objects);
    add(s.textures.data(), sizeof s.textures);
}

namespace {

bool finite(const engine::Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

bool inside(const engine::SceneObject& o, const engine::Vertex* v) {
    return v >= o.vertices && v < o.vertices + o.vertex_count;
}

}  // namespace

void expect_loaded_state(const engine::EngineState& s) {
    // The counts are checked first because the loops below index the tables with them.
    expect(s.object_count <= engine::OBJECT_CAPACITY, "more objects than the table holds");
    expect(s.texture_count <= engine::TEXTURE_CAPACITY, "more textures than the table holds");
    for (uint32_t t = 0; t < s.texture_count; ++t) {
        const engine::Texture& x = s.textures[t];
        expect(x.image && x.palette && x.shade_table, "a loaded texture without its image");
        // The loader stores width - 1 and height - 1 for sizes that divide 256, so 1 gives 0 and
        // 256 gives 255. A NaN fails these comparisons too.
        expect(x.u_scale >= 0 && x.u_scale <= 255 && x.v_scale >= 0 && x.v_scale <= 255,
               "a texture scale outside 0..255");
    }
    for (uint32_t n = 0; n < s.object_count; ++n) {
        const engine::SceneObject& o = s.objects[n];
        expect(o.vertices && o.vertex_count > 0 && o.face_count > 0,
               "an object without vertices or primitives");
        expect(finite(o.position) && std::isfinite(o.radius) && o.radius >= 0,
               "an object's centre or radius");
        for (uint32_t i = 0; i < o.vertex_count; ++i) {
            expect(finite(o.vertices[i].position) && finite(o.vertices[i].normal),
                   "a vertex position or normal that is not finite");
        }
        for (uint32_t i = 0; i < o.face_count; ++i) {
            // face_count counts faces for a mesh and segments otherwise, so the kind decides which
            // array may be read.
            if (o.kind == engine::ObjectKind::MESH) {
                const engine::Face& f = o.faces[i];
                expect(inside(o, f.a) && inside(o, f.b) && inside(o, f.c),
                       "a face names a vertex of no object");
                // Texture 0 passes even when no texture is loaded, when the first comparison
                // cannot hold.
                expect(f.texture < s.texture_count || f.texture == 0, "a face names a texture not loaded");
                expect(finite(f.normal) && std::isfinite(f.plane), "a face normal that is not finite");
            } else {
                const engine::LineSegment& l = o.segments[i];
                expect(inside(o, l.a) && inside(o, l.b), "a segment names a vertex of no object");
            }
        }
    }
}

}  // namespace fuzz
