// logogen: letters the intro's name into the 320 × 14 grey strip of the
// opening effect, with strokes drawn from line and arc paths and smoothed
// by 4 × 4 supersampling.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "cli/files.h"

namespace {

constexpr int W = 320, H = 14;
constexpr double PI = 3.14159265358979323846;
const char* const NAME = "UNDERGLOW";

struct P {
    double x, y;
};
using Stroke = std::vector<P>;

// Points of an arc around (cx, cy), radius r, from angle a0 to a1 degrees
// (0 = right, 90 = down, as on screen).
Stroke arc(double cx, double cy, double r, double a0, double a1) {
    Stroke s;
    int n = int(std::ceil(std::abs(a1 - a0) / 10));
    for (int i = 0; i <= n; ++i) {
        double a = (a0 + (a1 - a0) * i / n) * PI / 180;
        s.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
    }
    return s;
}

Stroke join(Stroke a, const Stroke& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The letters on a 10 × 10 box, y down.
std::vector<Stroke> glyph(char c) {
    switch (c) {
    case 'U': return {join(join({{0, 0}}, arc(5, 5, 5, 180, 0)), {{10, 0}})};
    case 'N': return {{{0, 10}, {0, 0}, {10, 10}, {10, 0}}};
    case 'D': return {join(join({{0, 0}, {0, 10}, {4, 10}}, arc(4, 5, 5, 90, -90)), {{0, 0}})};
    case 'E': return {{{10, 0}, {0, 0}, {0, 10}, {10, 10}}, {{0, 5}, {7, 5}}};
    case 'R':
        return {join(join({{0, 10}, {0, 0}, {6, 0}}, arc(6, 2.75, 2.75, -90, 90)), {{0, 5.5}}),
                {{5.5, 5.5}, {10, 10}}};
    case 'G': return {join(arc(5, 5, 5, -40, -350), {{10, 5.5}, {6, 5.5}})};
    case 'L': return {{{0, 0}, {0, 10}, {9, 10}}};
    case 'O': return {arc(5, 5, 5, 0, 360)};
    case 'W': return {{{0, 0}, {2.5, 10}, {5, 3}, {7.5, 10}, {10, 0}}};
    default: return {};
    }
}

double segment_distance(P p, P a, P b) {
    double dx = b.x - a.x, dy = b.y - a.y;
    double t = std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / (dx * dx + dy * dy + 1e-12), 0.0, 1.0);
    return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

}  // namespace

int main(int argc, char** argv) {
    cli::CommandLine cl(
        "logogen", "Letters the intro's name into the opening effect's logo strip (320 x 14 grey bytes).");
    std::string output;
    cl.argument("output", output, "file to write");
    if (int code = cl.parse(argc, argv); code != cli::GO_ON) return code;

    // Letters 10 pixels high between the stroke centres at rows 2 and 12, in
    // strokes 2.4 pixels wide (the opening's glow smears them sideways, so
    // thinner ones fade to streaks), 32 pixels apart, centred.
    constexpr double SCALE = 1.0, ADVANCE = 32, HALF_STROKE = 1.2, TOP = 2.0;
    std::string name = NAME;
    double left = (W - (ADVANCE * (name.size() - 1) + 10 * SCALE)) / 2;
    std::vector<std::vector<P>> segments;  // each a pair of points, in pixels
    for (size_t i = 0; i < name.size(); ++i) {
        for (const Stroke& s : glyph(name[i])) {
            for (size_t k = 0; k + 1 < s.size(); ++k) {
                auto px = [&](P q) { return P{left + i * ADVANCE + q.x * SCALE, TOP + q.y * SCALE}; };
                segments.push_back({px(s[k]), px(s[k + 1])});
            }
        }
    }
    std::vector<uint8_t> strip(W * H);
    for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) {
            int hits = 0;
            for (int sy = 0; sy < 4; ++sy) {
                for (int sx = 0; sx < 4; ++sx) {
                    P p{x + (sx + 0.5) / 4, y + (sy + 0.5) / 4};
                    for (const auto& seg : segments) {
                        if (segment_distance(p, seg[0], seg[1]) < HALF_STROKE) {
                            ++hits;
                            break;
                        }
                    }
                }
            }
            strip[y * W + x] = uint8_t((hits * 255 + 8) / 16);
        }
    }
    std::string error;
    if (!cli::write_file(output, strip, error)) return cli::fail(cl.program(), error);
    return cli::EXIT_OK;
}
