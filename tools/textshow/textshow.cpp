// textshow: pictures of the intro's texts, for looking at them: the four
// text pages fully lit (and one while it lights up) over a dim picture, the
// statistics overlay over a test picture, both fonts' glyphs enlarged, and
// the start-up banner and closing screen on the virtual 80 × 50 text screen.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "data/embedded.h"
#include "display/console.h"
#include "display/font_glyph.h"
#include "display/present.h"
#include "display/stats_overlay.h"
#include "display/video_modes.h"
#include "engine/engine_init.h"
#include "engine/engine_state.h"
#include "intro/product_table.h"
#include "intro/text_pages.h"
#include "platform/boot.h"
#include "platform/host/capture.h"
#include "platform/machine/display_render.h"
#include "platform/machine/machine.h"
#include "platform/memory.h"

namespace {

constexpr const char* PROGRAM = "textshow";

using Frame = std::vector<uint8_t>;
// Applies only to the 320 x 240 pictures written by save_frame. The font sheets are enlarged 6
// times and the text screens twice, whatever is given here. The command line limits it to 1..8, so
// the divisions in save never meet a zero.
int scale = 3;
Frame backdrop_picture;  // from --backdrop, or empty

// The picture the texts are drawn over: the --backdrop PNG, or a dim,
// slightly coloured picture in rows 20..219, as the 3D view leaves it.
Frame backdrop() {
    // Each call hands out a fresh copy, so a caller can draw its texts into the result without
    // spoiling the next picture.
    if (!backdrop_picture.empty()) return backdrop_picture;
    Frame f(display::FRAME_BYTES, 0);
    for (int y = 20; y < 220; ++y) {
        for (int x = 0; x < 320; ++x) {
            uint8_t* p = &f[size_t(y) * display::FRAME_PITCH + x * 4];
            // A small repeating texture of 0..22 on top of the slow gradients. At x = 0, y = 20 it
            // is 100 % 23 = 8, giving blue 52, green 26 and red 78. The largest possible sums stay
            // near 105, so no byte wraps round.
            int t = (x * 7 + y * 5) % 23;
            p[0] = uint8_t(40 + y / 5 + t);
            p[1] = uint8_t(22 + x / 12 + t / 2);
            p[2] = uint8_t(30 + (320 - x) / 8 + t);
        }
    }
    return f;
}

// A 320 × 240 PNG as frame pixels (blue, green, red, 0).
bool load_backdrop(const std::string& path) {
    platform::DisplayFrame picture;
    std::string error;
    if (!platform::host::read_png(path, picture, error)) {
        cli::print_error(PROGRAM, error);
        return false;
    }
    // The size has to be checked before the copy below, which takes FRAME_BYTES whatever the
    // picture holds. The global is filled only after both checks, so a failed load leaves it
    // empty.
    if (picture.width != 320 || picture.height != 240) {
        cli::print_error(PROGRAM, path + " is " + std::to_string(picture.width) + "x" +
                                      std::to_string(picture.height) + ", not 320x240");
        return false;
    }
    backdrop_picture.assign(display::FRAME_BYTES, 0);
    std::memcpy(backdrop_picture.data(), picture.pixels.data(), display::FRAME_BYTES);
    return true;
}

// Enlarges by repeating each source pixel s times in both directions, then writes the PNG. The
// integer divisions pick the source: with s = 3, output pixel (7, 4) comes from (2, 1). The path
// is printed only once the file has been written.
bool save(const std::string& path, const uint32_t* pixels, int w, int h, int s) {
    platform::DisplayFrame out;
    out.width = w * s;
    out.height = h * s;
    out.pixels.resize(size_t(out.width) * out.height);
    for (int y = 0; y < out.height; ++y) {
        for (int x = 0; x < out.width; ++x)
            out.pixels[size_t(y) * out.width + x] = pixels[(y / s) * w + x / s];
    }
    if (std::string error; !platform::host::write_png(path, out, error)) {
        cli::print_error(PROGRAM, error);
        return false;
    }
    std::printf("%s\n", path.c_str());
    return true;
}

bool save_frame(const std::string& path, const Frame& f) {
    std::vector<uint32_t> px(320 * 240);
    std::memcpy(px.data(), f.data(), display::FRAME_BYTES);
    // Frame pixels carry a fourth byte that is not colour. Clearing it leaves plain 0x00RRGGBB,
    // the form the font sheets also pass to save.
    for (uint32_t& p : px) p &= 0x00FFFFFF;
    return save(path, px.data(), 320, 240, scale);
}

// One font's glyphs in order, ink white on dark blue with a grey cell per
// glyph, enlarged.
bool save_font(const std::string& path, std::string_view order, std::span<const uint8_t> image,
               std::span<const uint8_t> glyphs, int height) {
    // The first pass only places the glyphs, recording a column and line for each, because the
    // size of the sheet is not known until all of them are placed. The second pass paints them.
    int width = 0, x = 1, line = 0;
    std::vector<int> xs, lines;
    for (size_t i = 0; i < order.size(); ++i) {
        int gw = display::font_glyph(glyphs, uint32_t(i)).width;
        // Wraps when the glyph and one margin column would pass column 162. A glyph 8 wide still
        // fits at x = 153 (162), but at x = 155 (164) it starts the next line.
        if (x + gw + 1 > 162) {
            x = 1;
            ++line;
        }
        xs.push_back(x);
        lines.push_back(line);
        x += gw + 2;
        width = std::max(width, x);
    }
    int rows = line + 1;
    // One blank row on top and three below each line of cells. For a font 8 high on two lines that
    // makes 2 * 11 + 1 = 23 rows, with cells starting at rows 1 and 12; the painting pass must use
    // the same step.
    int h = rows * (height + 3) + 1;
    std::vector<uint32_t> px(size_t(width) * h, 0x00101830);
    for (size_t i = 0; i < order.size(); ++i) {
        display::FontGlyph g = display::font_glyph(glyphs, uint32_t(i));
        int top = 1 + lines[i] * (height + 3);
        for (int r = 0; r < height; ++r) {
            for (int c = 0; c < g.width; ++c) {
                // All glyphs lie in one shared image, so going down a row means adding the image's
                // pitch, not the glyph's width. Any nonzero byte counts as ink.
                bool ink = image[g.offset + r * display::FONT_IMAGE_PITCH + c] != 0;
                px[size_t(top + r) * width + xs[i] + c] = ink ? 0x00FFFFFF : 0x00303848;
            }
        }
    }
    return save(path, px.data(), width, h, 6);
}

bool save_text_screen(const std::string& path, std::span<const uint8_t> text) {
    display::set_text_mode();
    // Only the pointer is passed on, not the span's length, so the text must carry its own end
    // mark.
    display::print_dos_string(text.data());
    platform::DisplayFrame f;
    // The picture is rendered from the virtual machine's display state, which is why main boots
    // the platform before calling this.
    platform::render_display(platform::machine().vga, platform::machine().vbe, f);
    return save(path, f.pixels.data(), f.width, f.height, 2);
}

}  // namespace

// The text pages are drawn first, straight into memory buffers; the platform is booted afterwards
// for the overlay and the text screens. The first picture that cannot be written ends the run,
// leaving the earlier files in place.
int main(int argc, char** argv) {
    cli::CommandLine cl(PROGRAM,
                        "Draws the intro's text pages, overlay, fonts and console screens as PNG files.");
    std::string out_dir, backdrop_path;
    cl.argument("folder", out_dir, "folder for the PNG files");
    cl.whole("--scale", scale, 1, 8, "enlargement of the 320 x 240 pictures (default 3)");
    cl.text("--backdrop", backdrop_path, "a 320 x 240 PNG (a sceneview picture, say) to draw the texts over",
            "FILE");
    if (int code = cl.parse(argc, argv); code != cli::GO_ON) return code;
    if (!backdrop_path.empty() && !load_backdrop(backdrop_path)) return cli::EXIT_FAILED;
    // With an error code the call reports failure instead of throwing. A folder that already
    // exists is not an error.
    std::error_code ec;
    std::filesystem::create_directories(out_dir, ec);
    if (ec) return cli::fail(PROGRAM, "cannot create " + out_dir + ": " + ec.message());

    static intro::ProductTable products;
    intro::build_product_table(products);
    // text_buffer carries the text from one frame to the next and across pages. scratch only
    // serves as the frame the update asks for and is never saved; the pictures are built from a
    // new backdrop plus the glow of text_buffer.
    Frame text_buffer(display::FRAME_BYTES, 0), scratch(display::FRAME_BYTES, 0);
    intro::reset_text_pages();
    intro::TextPageState& s = intro::text_page_state;
    s.text_timer = intro::PAGE_PAUSE;
    for (int page = 1; page <= 4; ++page) {
        // Frames and logic steps one for one, as at 70 frames per second.
        bool halfway_saved = page != 1;
        // Stops as soon as the state turns VANISHING, before any update is made in that state, so
        // the buffer still holds the lit page for the picture below.
        while (s.text_state != intro::TextState::VANISHING) {
            intro::update_text_pages(scratch.data(), text_buffer.data(), products);
            if (!halfway_saved && s.text_line == 3 && s.text_brightness >= 100) {
                Frame f = backdrop();
                intro::add_text_glow(f.data(), text_buffer.data());
                if (!save_frame(out_dir + "/page_1_appearing.png", f)) return cli::EXIT_FAILED;
                halfway_saved = true;
            }
            intro::text_pages_step();
        }
        Frame f = backdrop();
        intro::add_text_glow(f.data(), text_buffer.data());
        if (!save_frame(out_dir + "/page_" + std::to_string(page) + ".png", f)) return cli::EXIT_FAILED;
        // Plays the page out before the next one. Without this the next pass would find the state
        // still VANISHING, skip its loop and save the same page under a new number.
        while (s.text_state != intro::TextState::IDLE) {
            intro::update_text_pages(scratch.data(), text_buffer.data(), products);
            intro::text_pages_step();
        }
        s.text_timer = intro::PAGE_PAUSE;
    }

    platform::Settings settings;
    settings.echo_console = false;
    platform::boot(settings);
    engine::EngineState state{};
    // Fixed sample figures for the overlay to print; no scene is loaded. Only mem_total below is
    // asked of the platform.
    state.object_count = 61;
    state.texture_count = 9;
    state.total_vertices = 2718;
    state.total_faces = 4242;
    state.flare_count = 90;
    state.visible_objects = 17;
    state.vertices_transformed = 1234;
    state.faces_drawn = 987;
    state.flares_drawn = 90;
    state.list_entries = 1077;
    engine::mem_total = platform::high_free();
    engine::mem_max = 3'456'789;
    // These lines only record a mode for the overlay's sake; they do not switch the display.
    display::video_mode_state.mode_index = display::MODE_320X240X32;
    display::video_mode_state.linear_state = display::LinearState::LINEAR;
    Frame f = backdrop();
    display::draw_stats_overlay(f.data(), &state, 123);
    if (!save_frame(out_dir + "/overlay.png", f)) return cli::EXIT_FAILED;

    // The sheets are tried in turn, and a failure of the first skips the second.
    if (!save_font(out_dir + "/font_pages.png", intro::FONT_ORDER, data::PAGE_FONT, data::PAGE_FONT_GLYPHS,
                   intro::FONT_HEIGHT) ||
        !save_font(out_dir + "/font_overlay.png", display::OVERLAY_FONT_ORDER, data::OVERLAY_FONT,
                   data::OVERLAY_FONT_GLYPHS, display::OVERLAY_FONT_HEIGHT)) {
        return cli::EXIT_FAILED;
    }
    if (!save_text_screen(out_dir + "/banner.png", data::STARTUP_BANNER)) return cli::EXIT_FAILED;
    if (!save_text_screen(out_dir + "/closing.png", data::CLOSING_SCREEN)) return cli::EXIT_FAILED;
    return cli::EXIT_OK;
}
