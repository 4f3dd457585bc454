// sceneview: renders scene blocks from a camera to a PNG, headless, with
// the intro's view, light and fog settings.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "authoring/fixture_world.h"
#include "authoring/world/flight.h"
#include "cli/command_line.h"
#include "cli/files.h"
#include "engine/engine_init.h"
#include "engine/engine_state.h"
#include "engine/look.h"
#include "engine/render_frame.h"
#include "engine/scene_loader.h"
#include "engine/vector_math.h"
#include "platform/boot.h"
#include "platform/host/capture.h"
#include "platform/keyboard.h"
#include "raster/flares.h"
#include "tools/sceneview/flight_modes.h"

namespace fixture_world = authoring::fixture_world;

namespace {

// Turns the command line into one rendered picture, or hands over to the fixture writer or the
// flight modes, which finish the run by themselves. For a picture, the scene arguments are checked
// first, then the platform is booted, the engine is given its memory and the blocks are loaded.
// Light, fog, view and camera settings follow, and the frame is drawn and written last. The
// embedded world and scene files share this path; they differ in where the blocks come from and in
// which camera serves as the default.
constexpr const char* PROGRAM = "sceneview";

struct SceneArg {
    std::string path;
    uint32_t fill_kind = 0;
};

// "FILE" or "FILE,KIND" with KIND 0..3.
bool parse_scene(const std::string& text, SceneArg& scene, std::string& error) {
    scene = {text, 0};
    // The last comma separates the kind, so "a,b.scn,2" is the file "a,b.scn" with kind 2. A name
    // that contains a comma needs a kind after it: "a,b.scn" alone is refused.
    size_t comma = text.rfind(',');
    if (comma != std::string::npos) {
        std::string kind = text.substr(comma + 1);
        if (kind.size() != 1 || kind[0] < '0' || kind[0] > '3') {
            error = "--scene " + text + ": the fill kind after the comma must be 0, 1, 2 or 3";
            return false;
        }
        scene = {text.substr(0, comma), uint32_t(kind[0] - '0')};
    }
    // Tested after the split, so that ",2" is caught as well as an empty argument.
    if (scene.path.empty()) {
        error = "--scene needs a file name";
        return false;
    }
    return true;
}

// Largest scene file given a block: far above what the pools could load.
constexpr uint64_t MAX_SCENE_BLOCK_BYTES = 256u << 20;

// A scene file as the virtual PC's DOS reaches it: "data\" and its path
// below the data folder. Empty, with `error` set, when it cannot be reached.
std::string dos_scene_name(const std::string& path, const std::string& data_dir, std::string& error) {
    namespace fs = std::filesystem;
    // With an error code the query reports a missing or unreadable path through the status instead
    // of throwing.
    std::error_code ec;
    fs::file_status status = fs::status(path, ec);
    if (!fs::exists(status)) {
        error = "--scene " + path + ": no such file";
        return {};
    }
    if (fs::is_directory(status)) {
        error = "--scene " + path + ": a folder, not a scene file";
        return {};
    }
    std::error_code file_ec, root_ec;
    // Both paths are made absolute, with links and ".." resolved, because the comparison below
    // works on the text of the paths alone.
    fs::path file = fs::weakly_canonical(path, file_ec);
    fs::path root = fs::weakly_canonical(data_dir, root_ec);
    fs::path below = file.lexically_relative(root);
    // A relative path that begins with ".." leaves the data folder. With the folder /w/data,
    // /w/data/sub/a.scn becomes sub/a.scn and passes, while /w/other/a.scn becomes ../other/a.scn
    // and is refused. The path is empty when no relative form exists.
    if (file_ec || root_ec || below.empty() || *below.begin() == "..") {
        error = "--scene " + path + ": the virtual PC reads files only from its data folder " + data_dir +
                " (--data, by default the first scene's folder)";
        return {};
    }
    std::string name = "data";
    for (const fs::path& part : below) {
        for (unsigned char c : part.string()) {
            // Works on bytes, so any character outside ASCII is refused through its UTF-8 bytes.
            if (c < 0x20 || c > 0x7E) {
                error = "--scene " + path + ": a path that DOS cannot name (only printable ASCII characters)";
                return {};
            }
        }
        // Joins the parts with DOS separators whatever the host uses: sub/a.scn becomes
        // data\sub\a.scn.
        name += "\\" + part.string();
    }
    return name;
}

// The fixture world: FIXTURE.SCN (textured), FIXFLAT.SCN (flat colour) and
// the images the first one names.
int make_fixture(const std::string& folder) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    // An existing folder sets no error, so the fixture can be written again over an earlier one.
    if (ec) return cli::fail(PROGRAM, "cannot create " + folder + ": " + ec.message());
    std::vector<fixture_world::File> files = fixture_world::textures();
    files.push_back({"FIXTURE.SCN", fixture_world::scene()});
    files.push_back({"FIXFLAT.SCN", fixture_world::flat_scene()});
    for (const auto& f : files) {
        std::filesystem::path p = std::filesystem::path(folder) / f.name;
        std::string error;
        // Stops at the first file that cannot be written; those already written stay, and their
        // names have been printed.
        if (!cli::write_file(p.string(), f.bytes, error)) return cli::fail(PROGRAM, error);
        std::printf("%s\n", p.c_str());
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    constexpr const engine::Look& look = engine::INTRO_LOOK;
    char description[320];
    std::snprintf(description, sizeof description,
                  "sceneview: renders scene blocks from a camera into a %dx%d PNG, with the intro's settings "
                  "(view rows %d..%d, the light at the eye, fog, light_gain %g, light_depth %g, far_z %g, %u "
                  "flares) unless told otherwise.",
                  look.frame_width, look.frame_height, look.view_top, look.view_bottom - 1, look.light_gain,
                  look.light_depth, look.far_z, look.flares);
    cli::CommandLine app(PROGRAM, description);
    std::vector<std::string> scene_texts;
    std::string data_dir, out = "scene.png", make_fixture_dir;
    // These camera defaults serve scene files. For the embedded world the start of the flight
    // replaces whichever of them is not given.
    std::vector<float> eye = {0, 20, 260}, target = {0, -40, 0}, up = {0, -1, 0};
    float zoom = 256.0f, far_z = look.far_z, light_gain = look.light_gain, light_depth = look.light_depth;
    uint32_t flares = look.flares, high_kib = platform::Settings{}.high_memory_kib;
    // -1 lies outside the option's range of 0..63, so it can stand for a level that was not given.
    int flare_level = -1;
    bool no_fog = false, full_view = false, stats = false;

    constexpr double INF = std::numeric_limits<double>::infinity();
    app.texts("--scene", scene_texts,
              "FILE[,KIND]: a scene block to load, with fill kind KIND (0 textured, the "
              "default; 1 flat colour; 2 nothing; 3 textured); repeat to load several in order. "
              "Without it, the intro's embedded world, seen from the start of the camera path unless "
              "--eye, --target, --up or --zoom say otherwise",
              "FILE[,KIND]");
    app.text("--data", data_dir,
             "folder of the texture images the scenes name (default: the first scene file's folder)", "DIR");
    app.numbers("--eye", eye, 3, "camera position X,Y,Z");
    app.numbers("--target", target, 3, "point the camera looks at X,Y,Z");
    app.numbers("--up", up, 3,
                "up vector X,Y,Z as the engine's camera takes it: it points to the BOTTOM of the "
                "picture (the camera turns the picture by 180 degrees), so 0,-1,0 shows a y-up "
                "world upright");
    app.number("--zoom", zoom, {0, INF, true}, "focal length in pixels");
    app.text("--out", out, "PNG file to write", "FILE");
    app.whole("--flares", flares, 0, engine::FLARE_CAPACITY,
              "number of flares (random positions in -100..99)");
    app.whole("--flare-level", flare_level, 0, 63,
              "force the flare level index 0..63 as the keys Z X C V B N do (0 2 4 8 16 32)");
    app.number("--far", far_z, {-1e6, 0}, "far_z: objects wholly beyond this camera z are culled");
    app.number("--light-gain", light_gain, {-INF, INF}, "factor of the point light");
    app.number("--light-depth", light_depth, {-INF, INF}, "factor of the depth term of vertex light");
    app.flag("--no-fog", no_fog, "shading tables in light mode (toward white) instead of fog");
    app.flag("--full-view", full_view, "draw all 240 rows instead of rows 20..219");
    app.whole("--high-memory", high_kib, 0, 1u << 20, "extended memory pool of the virtual PC in KiB");
    app.flag("--stats", stats, "also print the frame's statistics");
    app.text("--make-fixture", make_fixture_dir,
             "write the fixture world (FIXTURE.SCN, FIXFLAT.SCN and its images) into DIR and exit", "DIR");
    sceneview::FlightOptions flight_options;
    // Has to come before parse, which would not know the flight options otherwise.
    sceneview::add_flight_options(app, flight_options);
    // Any result but GO_ON is the exit code of a run that ends here.
    if (int code = app.parse(argc, argv); code != cli::GO_ON) return code;
    if (!flight_options.dump_uncovered.empty() && !flight_options.coverage) {
        return app.refuse("--dump-uncovered writes the frames of the coverage check: give --coverage too");
    }
    if (!data_dir.empty() && !std::filesystem::is_directory(data_dir)) {
        return app.refuse("--data " + data_dir + ": no such folder");
    }
    // Asks whether the option was given instead of comparing names, so an explicit "--out
    // scene.png" prints no reminder.
    const bool default_out = !app.given("--out");
    // Writing the fixture needs neither platform nor engine, so it is done before anything is
    // booted.
    if (!make_fixture_dir.empty()) return make_fixture(make_fixture_dir);
    // The flight modes boot the platform and the engine themselves, so control passes to them
    // before main does the same. They receive just the values passed here; scene, camera and light
    // options have no effect on them.
    if (sceneview::flight_mode_requested(flight_options)) {
        int code = sceneview::run_flight_mode(flight_options, out, high_kib, stats);
        // Only the single frame is written to the --out file; the other modes do not touch it, so
        // there is nothing to report for them.
        if (code == 0 && flight_options.flight_step >= 0 && default_out) {
            std::printf("wrote %s (no --out given)\n", out.c_str());
        }
        return code;
    }

    std::vector<SceneArg> scenes;
    for (const auto& t : scene_texts) {
        SceneArg s;
        std::string error;
        // The arguments are all parsed before the boot, so a misspelt one is refused before any
        // loading starts.
        if (!parse_scene(t, s, error)) {
            return app.refuse(error);
        }
        scenes.push_back(s);
    }
    const bool embedded = scenes.empty();

    platform::Settings settings;
    settings.high_memory_kib = high_kib;
    settings.echo_console = false;
    // Space held from the start ends the pause before the graphics mode.
    settings.key_script = {{0, platform::SCAN_SPACE, true, true}};
    settings.data_dir = !data_dir.empty() ? data_dir
                        : embedded        ? std::string(".")
                                          : std::filesystem::path(scenes[0].path).parent_path().string();
    // A bare file name has no parent folder: "room.scn" gives an empty path, which stands for the
    // current folder.
    if (settings.data_dir.empty()) settings.data_dir = ".";
    platform::boot(settings);

    auto state = std::make_unique<engine::EngineState>();
    // Comes after the boot, because the engine's memory is taken from the pool whose size was set
    // there.
    if (!engine::engine_init(*state)) {
        std::fprintf(stderr, "%s: the engine cannot have its memory (try a larger --high-memory)\n", PROGRAM);
        return 1;
    }
    if (embedded) {
        // The intro's world, its images from the embedded stream.
        if (!authoring::load_embedded_world(*state)) return 1;
    }
    // Scene files load as the intro's would: through DOS, from the data folder.
    engine::read_hook = nullptr;
    // With the embedded world the list is empty and nothing more is loaded. Otherwise the blocks
    // go into the same state in the order given.
    for (const SceneArg& s : scenes) {
        std::string error;
        // Checked against the same folder that was given to the platform, so a name that passes
        // here is one that DOS can reach under data\.
        std::string dos_name = dos_scene_name(s.path, settings.data_dir, error);
        if (dos_name.empty()) {
            std::fprintf(stderr, "%s: %s\n", PROGRAM, error.c_str());
            return 1;
        }
        std::error_code ec;
        uint64_t host_size = std::filesystem::file_size(s.path, ec);
        // Sized from the file, with room for the terminator after its bytes. A failed size query
        // counts as 0 bytes, and the cap keeps a huge file from asking for that much host memory.
        std::vector<uint8_t> block(size_t(std::min(ec ? 0 : host_size, MAX_SCENE_BLOCK_BYTES)) +
                                   engine::BLOCK_TERMINATOR_BYTES);
        if (!engine::scene_load(*state, block, s.fill_kind, engine::OBJ_ACTIVE, 1.0f, dos_name.c_str())) {
            std::fprintf(stderr, "%s: --scene %s: %s (data\\ is the folder %s)\n", PROGRAM, s.path.c_str(),
                         engine::scene_load_message(), settings.data_dir.c_str());
            return 1;
        }
    }
    std::printf("objects %u textures %u vertices %u faces %u lines %u\n", state->object_count,
                state->texture_count, state->total_vertices, state->total_faces, state->total_lines);
    std::fflush(stdout);

    // The intro's settings.
    state->light_gain = light_gain;
    state->light_depth = light_depth;
    state->shade_mode = no_fog ? 0 : look.shade_mode;
    state->fog_colour = look.fog_colour;
    // The embedded world's flares fly on their paths: there are 90 of them.
    engine::engine_prepare(*state, embedded ? std::min(flares, look.flares) : flares);
    engine::view_setup(*state, look.view_mode);
    // Narrows the view that view_setup has just established, so the order matters; with
    // --full-view that view stays as it is.
    if (!full_view) engine::set_view_rows(*state, look);
    // Assigned after the view calls so that the option has the last word.
    state->far_z = far_z;
    raster::forced_flare_level = flare_level;

    engine::Camera camera{};
    camera.eye = {eye[0], eye[1], eye[2]};
    camera.target = {target[0], target[1], target[2]};
    camera.up = {up[0], up[1], up[2]};
    state->zoom = zoom;
    if (embedded) {
        // The start of the flight: the monitors' first frame, the wobble and
        // the flares where the loop begins, and its camera for whatever of
        // --eye, --target, --up and --zoom is not given.
        authoring::Flight flight;
        authoring::flight_start(flight);
        engine::Camera start{};
        // Fills a separate camera, so the values from the command line survive and can be chosen
        // one by one below.
        authoring::flight_frame(flight, *state, start);
        if (!app.given("--eye")) camera.eye = start.eye;
        if (!app.given("--target")) camera.target = start.target;
        if (!app.given("--up")) camera.up = start.up;
        // Preparing the flight's frame puts the path's zoom into the state, so a zoom that was
        // given has to be written again.
        if (app.given("--zoom")) state->zoom = zoom;
    }
    // Eye on the target, or up along the line of sight, leaves the camera
    // without a direction: every number of the frame would be NaN.
    const engine::Vec3 sight = engine::vec_sub(camera.target, camera.eye);
    // The squared length of the line of sight is exactly zero when both points coincide.
    if (engine::vec_dot(sight, sight) == 0.0f) {
        std::fprintf(stderr, "%s: the eye and the target are the same point: the camera looks nowhere\n",
                     PROGRAM);
        return 2;
    }
    const engine::Vec3 side = engine::vec_cross(sight, camera.up);
    // The cross product vanishes when up is zero or parallel to the line of sight. The defaults
    // give sight (0, -60, -260) and side (-260, 0, 0), whose square is 67,600. Writing the test as
    // "not greater than zero" also catches NaN, which a comparison with zero would let through.
    if (!(engine::vec_dot(side, side) > 0.0f)) {
        std::fprintf(stderr, "%s: the up vector is zero or along the line of sight: the camera has no up\n",
                     PROGRAM);
        return 2;
    }
    // The light sits at the eye, so it is placed only once the final camera is known.
    state->light_pos = camera.eye;
    state->light_target = camera.target;

    platform::DisplayFrame picture;
    picture.width = look.frame_width;
    picture.height = look.frame_height;
    // Starts black, so rows outside the view and pixels that nothing covers stay black in the PNG.
    picture.pixels.assign(size_t(look.frame_width) * size_t(look.frame_height), 0);
    engine::render_frame(*state, camera, picture.pixels.data());
    // The counters describe the frame just drawn, so they are read after render_frame.
    if (stats) {
        std::printf(
            "visible objects %u vertices transformed %u list entries %u faces %u lines %u flares %u "
            "memory in use %u\n",
            state->visible_objects, state->vertices_transformed, state->list_entries, state->faces_drawn,
            state->lines_drawn, state->flares_drawn, engine::mem_max);
    }
    int code = 0;
    if (engine::render_frame_dropped()) {
        std::fprintf(stderr, "%s: the frame's buffers do not fit in extended memory: nothing was drawn\n",
                     PROGRAM);
        // The run goes on and still writes the black picture, but the exit code tells a script
        // that it holds no scene.
        code = 1;
    }
    if (std::string error; !platform::host::write_png(out, picture, error)) return cli::fail(PROGRAM, error);
    if (default_out) std::printf("wrote %s (no --out given)\n", out.c_str());
    return code;
}
