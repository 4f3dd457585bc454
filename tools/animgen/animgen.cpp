// animgen: the sixteen frames of the screens' animation, 64 × 32 grey
// indices each, and the 65 bytes behind them that the enlargement of the
// last frame's last row reads (a copy of the first frame's first 65 bytes).
//
// A frame shows the core's monitor: on the left a radar sweep that turns
// 22.5 degrees a frame over three fixed echoes, on the right a trace that
// scrolls, a bar meter below it. Rows 0 and 31 and columns 0 and 63 are the
// dark bezel, so that the enlargement's wrap to the next row and the next
// frame blends bezel into bezel.
#include <algorithm>
#include <cmath>
#include <vector>

#include "cli/command_line.h"
#include "cli/files.h"

namespace {

constexpr int W = 64, H = 32, FRAMES = 16;
constexpr double PI = 3.14159265358979323846;

// Grey indices (the screens' palette gives index i the 6-bit grey i / 4).
// The glass glows a mid grey, so the screens stay the brightest thing on
// their walls; the traces burn white on it.
constexpr double BEZEL = 40, GLASS = 160, GRID = 200, TRACE = 255;

void draw_frame(int f, uint8_t* out) {
    std::vector<double> v(W * H, GLASS);
    auto put = [&](int x, int y, double value) {
        if (x >= 0 && x < W && y >= 0 && y < H) v[y * W + x] = std::max(v[y * W + x], value);
    };
    // Radar: centre (16, 16), radius 13, two range rings and cross hairs.
    const double cx = 16, cy = 15.5, R = 13;
    double sweep = f * PI / 8;
    const double echo[3][2] = {{0.7, 9}, {2.6, 6}, {4.4, 11}};  // angle, range
    for (int y = 1; y < H - 1; ++y) {
        for (int x = 1; x < 31; ++x) {
            double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
            double r = std::hypot(dx, dy), a = std::atan2(dy, dx);
            if (r > R + 0.5) continue;
            if (std::abs(r - R) < 0.6 || std::abs(r - R * 0.5) < 0.45) put(x, y, GRID + 28);
            if (std::abs(dx) < 0.5 || std::abs(dy) < 0.5) put(x, y, GRID);
            // Trail: bright at the sweep line, fading over a quarter turn behind it.
            double behind = std::fmod(sweep - a + 4 * PI, 2 * PI);
            if (behind < PI / 2) put(x, y, GLASS + (236 - GLASS) * std::pow(1 - behind / (PI / 2), 2));
            if (behind < 0.12 && r < R) put(x, y, TRACE);
            for (auto& e : echo) {
                double ex = cx + std::cos(e[0]) * e[1], ey = cy + std::sin(e[0]) * e[1];
                double d = std::hypot(x + 0.5 - ex, y + 0.5 - ey);
                double age = std::fmod(sweep - e[0] + 4 * PI, 2 * PI);
                if (d < 1.3) put(x, y, 190 + 65 * std::max(0.0, 1 - age / PI));
            }
        }
    }
    // Trace: x 34..61, rows 3..19, scrolling two pixels a frame.
    for (int x = 34; x <= 61; ++x) {
        for (int y = 3; y <= 19; y += 4) put(x, y, GRID - 20);
        double t = (x + 2 * f) * 0.42;
        double y = 11 + 5.5 * std::sin(t) * std::cos(t * 0.31 + f * 0.4);
        for (int yy = 3; yy <= 19; ++yy) {
            double d = std::abs(yy + 0.5 - y);
            if (d < 1.2) put(x, yy, TRACE - d * 60);
            else if (d < 2.5) put(x, yy, 200);
        }
    }
    // Bar meter: eight bars, rows 22..28.
    for (int b = 0; b < 8; ++b) {
        double level = 0.5 + 0.45 * std::sin(f * 0.9 + b * 1.7) * std::cos(f * 0.35 + b);
        int top = 28 - int(std::lrint(level * 6));
        for (int y = 22; y <= 28; ++y) {
            for (int x = 34 + b * 3; x < 36 + b * 3; ++x) put(x, y, y >= top ? 250 : GRID - 20);
        }
    }
    for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) {
            bool bezel = x == 0 || x == W - 1 || y == 0 || y == H - 1 || x == 32;
            out[y * W + x] = uint8_t(std::lrint(bezel ? BEZEL : std::clamp(v[y * W + x], 0.0, 255.0)));
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    cli::CommandLine cl("animgen", "Draws the sixteen frames of the animated screens.");
    std::string output;
    cl.argument("output", output, "file to write (16 × 2,048 + 65 bytes)");
    if (int code = cl.parse(argc, argv); code != cli::GO_ON) return code;

    std::vector<uint8_t> bytes(FRAMES * W * H + 65);
    for (int f = 0; f < FRAMES; ++f) draw_frame(f, &bytes[f * W * H]);
    std::copy(bytes.begin(), bytes.begin() + 65, bytes.begin() + FRAMES * W * H);
    std::string error;
    if (!cli::write_file(output, bytes, error)) return cli::fail(cl.program(), error);
    return cli::EXIT_OK;
}
