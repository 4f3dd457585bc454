// The nine texture patterns. Each is drawn as a shade field that tiles
// seamlessly at its own size, lit from the upper left, with features of
// several texels so that it holds up when magnified. Each has a palette of
// its own made of ramps, one per material it shows, so that a place keeps
// its colour: the cool steel of the control room, the honey sandstone and
// rose-red gates of the hall, the verdigris of the tunnel, the pale
// limestone and brass of the rotunda, the stained glass of its two roses.
// The fog tables give 2.25 times a palette's 6-bit value at the full light
// level, so the ramps reach high into the 50s and 60s to read at all.
#include <algorithm>
#include <vector>

#include "image.h"

namespace texgen {

namespace {

// A run of palette entries that one material's shades take, dark to light.
struct Ramp {
    int first = 0, count = 1;
    uint8_t at(double v) const { return uint8_t(first + std::lrint(clamp01(v) * (count - 1))); }
};

// A palette built ramp by ramp from its first entry up.
struct Palette {
    std::array<Rgb6, 256> colours{};
    int used = 0;
    Ramp add(int count, const std::vector<Stop>& stops) {
        std::array<Rgb6, 256> r = ramp(stops);
        for (int i = 0; i < count; ++i)
            colours[size_t(used) + size_t(i)] = r[size_t(std::lrint(i * 255.0 / (count - 1)))];
        Ramp out{used, count};
        used += count;
        return out;
    }
};

// An image of n × n texels whose index `texel(x, y)` gives.
template <typename Texel>
Image paint(int n, const Palette& pal, Texel texel) {
    Image img;
    img.size = n;
    img.palette = pal.colours;
    img.pixels.resize(size_t(n) * n);
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) img.pixels[size_t(y) * n + x] = texel(x, y);
    }
    return img;
}

// Ashlar: rows of blocks with mortar joints, wrapping at width × height.
// Per texel: the block's number, the distances to its four edges.
struct Cell {
    int id;
    double left, right, top, bottom;
};

struct Ashlar {
    int width, height;
    std::vector<int> row_tops;               // ascending, first 0
    std::vector<std::vector<int>> row_cuts;  // per row: block starts (wrap at width)

    Cell at(int x, int y) const {
        size_t r = 0;
        while (r + 1 < row_tops.size() && y >= row_tops[r + 1]) ++r;
        int top = row_tops[r], bottom = r + 1 < row_tops.size() ? row_tops[r + 1] : height;
        const std::vector<int>& cuts = row_cuts[r];
        for (size_t k = 0; k < cuts.size(); ++k) {
            int start = cuts[k], end = k + 1 < cuts.size() ? cuts[k + 1] : cuts[0] + width;
            int xx = x < start ? x + width : x;
            if (xx >= start && xx < end) {
                return {int(r * 16 + k), double(xx - start) + 0.5, double(end - xx) - 0.5,
                        double(y - top) + 0.5, double(bottom - y) - 0.5};
            }
        }
        return {0, 0, 0, 0, 0};
    }
};

// The face of a dressed stone: light along the top and left bevel, shadow
// along the bottom and right; -1 in the joint of width `joint`.
double stone(const Cell& c, double joint, double bevel) {
    double d = std::min({c.left, c.right, c.top, c.bottom});
    if (d < joint) return -1;
    double v = 0;
    if (c.top - joint < bevel) v += 0.16 * (1 - (c.top - joint) / bevel);
    if (c.left - joint < bevel) v += 0.10 * (1 - (c.left - joint) / bevel);
    if (c.bottom - joint < bevel) v -= 0.16 * (1 - (c.bottom - joint) / bevel);
    if (c.right - joint < bevel) v -= 0.10 * (1 - (c.right - joint) / bevel);
    return v;
}

double grain(int x, int y, uint32_t seed) { return (hash01(uint32_t(x), uint32_t(y), seed) - 0.5) * 0.03; }

double distance(double x0, double y0, double x1, double y1) { return std::hypot(x1 - x0, y1 - y0); }

}  // namespace

Image make_screen_placeholder() {
    Image img;
    img.size = 2;
    img.pixels = {64, 192, 192, 64};
    // The grey ramp of the animated texture: index i has the 6-bit grey i / 4.
    for (int i = 0; i < 256; ++i) img.palette[i] = {uint8_t(i / 4), uint8_t(i / 4), uint8_t(i / 4)};
    return img;
}

Image make_blocks() {
    // Two materials side by side, each 32 texels wide, for boxes whose faces
    // are mapped to one half. On the left, great blocks in courses of two
    // stones by turns, a rose-red and a tan one, 32 texels each (the
    // gates, the rotunda's landing and plinths); on the right, the face of a
    // steel crate painted green, framed and braced with an X, a yellow label
    // on it, repeating every 32 rows.
    constexpr int N = 64, HALF = 32;
    Palette pal;
    Ramp rose = pal.add(
        80,
        {{0, {6, 3, 3}}, {0.2, {24, 10, 8}}, {0.5, {48, 23, 16}}, {0.75, {59, 35, 25}}, {1, {63, 50, 38}}});
    Ramp cream = pal.add(
        64,
        {{0, {8, 6, 4}}, {0.2, {24, 18, 12}}, {0.5, {45, 36, 25}}, {0.75, {56, 47, 35}}, {1, {63, 57, 45}}});
    Ramp paint_ramp = pal.add(
        96,
        {{0, {2, 4, 3}}, {0.22, {8, 16, 12}}, {0.5, {22, 36, 26}}, {0.78, {36, 50, 36}}, {1, {52, 60, 50}}});
    Ramp label = pal.add(16, {{0, {40, 30, 4}}, {1, {63, 56, 18}}});
    Ashlar courses{HALF, N, {0, 32}, {{0}, {16}}};
    return paint(N, pal, [&](int x, int y) {
        if (x < HALF) {
            Cell c = courses.at(x, y);
            double s = stone(c, 1.0, 3.5);
            double tone = 0.58 + (hash01(uint32_t(c.id), 7) - 0.5) * 0.1;
            double n = fractal(x, y, HALF, 4, 3, 11) - 0.5;
            double pits = fractal(x, y, HALF, 8, 2, 12) > 0.72 ? -0.1 : 0;
            const Ramp& bed = y < 32 ? rose : cream;
            return bed.at(s < 0 ? 0.14 + n * 0.08 : tone + s + n * 0.16 + pits + grain(x, y, 13));
        }
        int px = x - HALF, py = y % 32;
        double n = fractal(px, py, 32, 4, 3, 14) - 0.5;
        double wear = fractal(px, py, 32, 8, 2, 15) > 0.7 ? -0.08 : 0;
        int edge = std::min({px, py, 31 - px, 31 - py});
        double v;
        if (edge == 0) {
            v = 0.08;
        } else if (edge < 4) {
            // The frame, bevelled: lit above and left, shaded below and right.
            v = (px == edge || py == edge) ? 0.9 : (31 - px == edge || 31 - py == edge) ? 0.42 : 0.72;
            double rx = (px < 16 ? 2 : 29) - px, ry = (py < 16 ? 2 : 29) - py;
            if (std::hypot(rx, ry) < 1.2) v = 1.0;  // rivets in the corners
        } else {
            // Braces from corner to corner over a recessed, ribbed panel.
            double d1 = std::abs(px - py) / 1.41421356, d2 = std::abs(px + py - 31) / 1.41421356;
            double d = std::min(d1, d2);
            if (d < 1.6) {
                v = 0.78 - 0.18 * (d1 < d2 ? (px - py) : (px + py - 31)) / 2.3;
            } else if (d < 2.4) {
                v = 0.22;
            } else {
                v = 0.5 + (px % 4 == 0 ? -0.12 : px % 4 == 1 ? 0.08 : 0);
                if (px >= 11 && px <= 20 && py >= 5 && py <= 8) {
                    return label.at(0.65 + n * 0.4 + (py == 5 ? 0.3 : 0));
                }
            }
        }
        return paint_ramp.at(v + n * 0.12 + wear + grain(px, py, 16));
    });
}

Image make_flags() {
    // Big blocks of a honey sandstone in four courses of varied widths; a
    // third of them of a paler, rosier bed of the same stone.
    constexpr int N = 128;
    Palette pal;
    Ramp honey = pal.add(
        128,
        {{0, {7, 4, 2}}, {0.2, {24, 15, 7}}, {0.5, {48, 33, 16}}, {0.75, {60, 45, 24}}, {1, {63, 56, 36}}});
    Ramp buff = pal.add(
        128,
        {{0, {7, 5, 4}}, {0.2, {24, 17, 13}}, {0.5, {50, 39, 30}}, {0.75, {60, 51, 40}}, {1, {63, 60, 50}}});
    Ashlar a{N, N, {0, 30, 64, 96}, {{0, 44, 80}, {20, 58, 100}, {8, 40, 86}, {30, 66, 112}}};
    return paint(N, pal, [&](int x, int y) {
        Cell c = a.at(x, y);
        double s = stone(c, 1.5, 4.0);
        double tone = 0.55 + (hash01(uint32_t(c.id), 21) - 0.5) * 0.16;
        double n = fractal(x, y, N, 8, 4, 22) - 0.5;
        // Worn patches, darker towards the lower edge of each block.
        double wear = (fractal(x, y, N, 16, 2, 23) - 0.5) * 0.12 - 0.04 * (c.top / (c.top + c.bottom));
        if (s < 0) return honey.at(0.16 + n * 0.06);
        const Ramp& bed = hash01(uint32_t(c.id), 24) < 0.34 ? buff : honey;
        return bed.at(tone + s + n * 0.2 + wear + grain(x, y, 25));
    });
}

Image make_ribs() {
    // Copper ribs every 64 texels across, riveted, over panels gone green
    // with verdigris, grooved, streaked, worn back to the copper in places.
    constexpr int N = 128;
    Palette pal;
    Ramp copper = pal.add(
        112,
        {{0, {5, 2, 1}}, {0.25, {24, 11, 5}}, {0.55, {48, 26, 12}}, {0.8, {61, 40, 20}}, {1, {63, 56, 38}}});
    Ramp verdigris = pal.add(
        144,
        {{0, {2, 7, 7}}, {0.25, {8, 22, 20}}, {0.5, {18, 40, 35}}, {0.75, {30, 54, 46}}, {1, {48, 63, 56}}});
    return paint(N, pal, [&](int x, int y) {
        int px = x % 64;
        double n = fractal(x, y, N, 8, 3, 31) - 0.5;
        if (px < 20) {
            // The rib: a rounded bar, brightest a third of the way across.
            double t = (px + 0.5) / 20.0;
            double v = 0.42 + 0.48 * std::sin(t * 3.14159) - 0.2 * t;
            int ry = (y + 16) % 32;
            double dx = px - 9.5, dy = ry - 15.5;
            double r = std::sqrt(dx * dx + dy * dy);
            if (r < 3.5) v = 0.97 - 0.22 * (dx + dy) / 3.5;
            else if (r < 4.6) v = 0.18;
            return copper.at(v + n * 0.12 + grain(x, y, 33));
        }
        double t = (px - 20 + 0.5) / 44.0;
        double v = 0.6 - 0.26 * std::exp(-t * 8);  // shadow beside the rib
        int gy = y % 16;
        if (gy == 0) v = 0.28;
        else if (gy == 1) v = 0.78;
        if (px == 20 || px == 63) v = 0.16;
        // Streaks of patina run along the panels; where it is worn through
        // the copper shows.
        double streak = fractal(x * 4, y, N * 4, 16, 2, 34) - 0.5;
        double worn = fractal(x, y, N, 8, 3, 35);
        if (worn > 0.7 && gy > 1 && px > 21 && px < 62) return copper.at(v * 0.9 + n * 0.14);
        return verdigris.at(v + n * 0.16 + streak * 0.2 + grain(x, y, 36));
    });
}

Image make_grate() {
    // A floor grating of brass: square holes between bevelled bars, heavier
    // frame bars every 64 texels; in the holes a cool darkness falls away.
    constexpr int N = 128;
    Palette pal;
    Ramp depth = pal.add(48, {{0, {1, 2, 4}}, {1, {14, 18, 26}}});
    Ramp brass = pal.add(
        208,
        {{0, {4, 3, 2}}, {0.2, {14, 10, 5}}, {0.5, {40, 30, 12}}, {0.78, {56, 46, 20}}, {1, {63, 60, 38}}});
    return paint(N, pal, [&](int x, int y) {
        int gx = x % 16, gy = y % 16;
        bool frame_x = x % 64 < 4, frame_y = y % 64 < 4;
        double n = fractal(x, y, N, 8, 3, 41) - 0.5;
        double v;
        if (frame_x || frame_y) {
            int d = frame_x ? x % 64 : y % 64;
            v = 0.66 + (d == 0 ? 0.24 : d == 3 ? -0.22 : 0.06);
        } else if (gx < 4 || gy < 4) {
            int dx = gx < 4 ? gx : 99, dy = gy < 4 ? gy : 99;
            int d = std::min(dx, dy);
            v = 0.58 + (d == 0 ? 0.22 : d == 3 ? -0.18 : 0);
        } else {
            // Looking down a hole: the lower rim lit, the rest dark.
            double fall = (gy - 4) / 12.0;
            return depth.at(0.15 + 0.6 * fall * fall + (gx == 4 || gy == 4 ? -0.1 : 0) + n * 0.2);
        }
        return brass.at(v + n * 0.12 + grain(x, y, 43));
    });
}

Image make_drum() {
    // Great ashlar of a pale limestone: a frieze of blue glazed tiles set
    // with cream lozenges between two mouldings, then three courses of
    // blocks of varied widths, each block with a smooth drafted margin round
    // a rough, pitted face, so the drum and the dome read as coursed masonry
    // with a blue string course every tile.
    constexpr int N = 64, FRIEZE = 13;
    Palette pal;
    Ramp lime = pal.add(176, {{0, {10, 7, 5}},
                              {0.2, {30, 23, 15}},
                              {0.45, {53, 42, 28}},
                              {0.65, {61, 52, 37}},
                              {0.82, {63, 58, 45}},
                              {1, {63, 62, 54}}});
    Ramp glaze = pal.add(80, {{0, {2, 5, 16}}, {0.45, {8, 22, 50}}, {0.75, {18, 38, 62}}, {1, {44, 56, 63}}});
    Ashlar a{N, N, {FRIEZE, 30, 47}, {{0, 36}, {18, 50}, {6, 30}}};
    return paint(N, pal, [&](int x, int y) {
        double n = fractal(x, y, N, 8, 3, 51) - 0.5;
        double stain = fractal(x, y, N, 4, 2, 52) - 0.5;
        if (y < FRIEZE) {
            // Mouldings above and below: a lit roll, a shadowed fillet.
            if (y == 0) return lime.at(0.2 + n * 0.06);
            if (y <= 2) return lime.at((y == 1 ? 0.97 : 0.82) + n * 0.06);
            if (y == FRIEZE - 2) return lime.at(0.74 + n * 0.06);
            if (y == FRIEZE - 1) return lime.at(0.36 + n * 0.06);
            // The tiles: a lozenge on each, lit from the upper left.
            double dx = (x % 8) - 3.5, dy = y - 6.5;
            double d = std::abs(dx) / 1.1 + std::abs(dy);
            if (d < 2.6) return lime.at(0.9 - 0.08 * (dx + dy) + n * 0.1);
            if (d < 3.4) return glaze.at(0.15);
            double tile = (x % 8 == 7) ? -0.25 : 0;
            return glaze.at(0.62 + n * 0.25 - 0.04 * (y - 3) + tile);
        }
        // One-texel joints on the left and top of each block.
        Cell c = a.at(x, y);
        c.left -= 0.5;
        c.top -= 0.5;
        c.right += 0.5;
        c.bottom += 0.5;
        double s = stone(c, 0.5, 2.5);
        double edge = std::min({c.left, c.right, c.top, c.bottom});
        double tone = 0.74 + (hash01(uint32_t(c.id), 54) - 0.5) * 0.14;
        double fine = fractal(x, y, N, 32, 1, 55) - 0.5;
        // The drafted margin is dressed smooth; the face inside it is
        // rough and sits a little proud, lit on its upper edge.
        double margin = 4.5;
        double face = 0;
        if (edge > margin) {
            face = fine * 0.16 + n * 0.1;
            if (c.top - margin < 1.5) face += 0.07;
            if (c.bottom - margin < 1.5) face -= 0.09;
            if (fractal(x, y, N, 16, 2, 56) > 0.7) face -= 0.07;  // pits
        }
        double v = s < 0 ? 0.3 + n * 0.06 : tone + s + face + n * 0.06 + stain * 0.1 + grain(x, y, 53);
        // Darker weathering where water ran down the joints below.
        if (s >= 0 && c.top < 9) v -= 0.04 * (9 - c.top) / 9 * (stain > 0 ? 1 : 0.3);
        return lime.at(v);
    });
}

Image make_panels() {
    // Machine panels of 32 × 32 in a cool blue steel: bevelled frames,
    // screws, vents, a gauge, and on one panel of four a row of lamps lit
    // green, amber and red.
    constexpr int N = 64;
    Palette pal;
    Ramp steel = pal.add(200, {{0, {2, 3, 6}},
                               {0.22, {8, 12, 20}},
                               {0.5, {20, 29, 41}},
                               {0.75, {34, 44, 55}},
                               {0.9, {46, 54, 61}},
                               {1, {56, 61, 63}}});
    const Ramp lamps[3] = {pal.add(16, {{0, {8, 36, 12}}, {1, {40, 63, 44}}}),
                           pal.add(16, {{0, {48, 28, 4}}, {1, {63, 58, 26}}}),
                           pal.add(16, {{0, {44, 6, 4}}, {1, {63, 34, 26}}})};
    Ramp glass = pal.add(8, {{0, {10, 30, 30}}, {1, {40, 63, 60}}});
    return paint(N, pal, [&](int x, int y) {
        int px = x % 32, py = y % 32, kind = (x / 32) + 2 * (y / 32);
        double n = fractal(x, y, N, 8, 3, 61) - 0.5;
        double v;
        int edge = std::min({px, py, 31 - px, 31 - py});
        if (edge == 0) {
            v = 0.12;
        } else if (edge < 3) {
            v = (px == edge || py == edge) ? 0.8 : (31 - px == edge || 31 - py == edge) ? 0.34 : 0.56;
        } else {
            v = kind == 2 ? 0.5 : 0.56;
            if (kind == 0 && py >= 9 && py <= 23 && px >= 7 && px <= 24) {
                v = (py % 4 == 1) ? 0.16 : (py % 4 == 2) ? 0.72 : 0.48;  // vent slots
            } else if (kind == 3 && px >= 7 && px <= 24 && py >= 9 && py <= 23) {
                v = (px % 4 == 3) ? 0.16 : (px % 4 == 0) ? 0.72 : 0.48;
            } else if (kind == 1 && py >= 12 && py <= 19 && px >= 4 && px < 28) {
                int lamp = (px - 4) / 8, lx = (px - 4) % 8;
                double r = distance(lx, py, 3.5, 15.5);
                if (r < 2.3) return lamps[lamp].at(1.1 - r / 2.3 - 0.15 * (lx - 3.5 + py - 15.5) / 2.3);
                if (r < 3.2) v = 0.14;
            } else if (kind == 2) {
                // A round gauge: a glass face, its needle and a rim.
                double r = distance(px, py, 15.5, 14.5);
                if (r < 7.5) {
                    double along = (px - 15.5) * 0.6 + (py - 14.5) * -0.8;
                    double off = std::abs((px - 15.5) * 0.8 + (py - 14.5) * 0.6);
                    if (off < 0.7 && along > -1 && along < 6.5) v = 0.1;
                    else return glass.at(0.9 - r / 9);
                } else if (r < 9) {
                    v = 0.86 - 0.3 * (px + py - 30) / 18;
                }
                if (py >= 26 && py <= 27 && px >= 8 && px <= 23) v = 0.2;  // a name plate's slot
            }
            // Screws in the corners.
            for (int sx : {5, 26}) {
                for (int sy : {5, 26}) {
                    double dx = px - sx, dy = py - sy;
                    double r = std::sqrt(dx * dx + dy * dy);
                    if (r < 1.8) v = 0.8 - 0.1 * (dx + dy);
                    else if (r < 2.5) v = 0.22;
                }
            }
        }
        return steel.at(v + n * 0.14 + grain(x, y, 63));
    });
}

Image make_mural() {
    // A rose window of stained glass in a stone frame: a gilded boss and
    // ring, twelve ruby petals, sapphire and emerald glass between them
    // and round them, every pane led and glowing brightest at its middle.
    constexpr int N = 128;
    constexpr double PI = 3.14159265358979323846;
    Palette pal;
    Ramp lead = pal.add(24, {{0, {2, 2, 3}}, {1, {12, 11, 12}}});
    Ramp frame = pal.add(40, {{0, {10, 9, 9}}, {0.5, {34, 31, 28}}, {1, {54, 51, 46}}});
    Ramp gold = pal.add(48, {{0, {20, 12, 3}}, {0.5, {46, 34, 10}}, {1, {63, 58, 30}}});
    Ramp ruby = pal.add(40, {{0, {16, 1, 3}}, {0.55, {50, 6, 10}}, {1, {63, 32, 30}}});
    Ramp sapphire = pal.add(40, {{0, {2, 4, 18}}, {0.55, {10, 22, 56}}, {1, {36, 50, 63}}});
    Ramp emerald = pal.add(40, {{0, {1, 12, 6}}, {0.55, {8, 44, 20}}, {1, {34, 63, 42}}});
    Ramp amber = pal.add(24, {{0, {30, 14, 2}}, {1, {63, 52, 20}}});
    return paint(N, pal, [&](int x, int y) {
        double dx = x + 0.5 - 64, dy = y + 0.5 - 64;
        double r = std::sqrt(dx * dx + dy * dy), th = std::atan2(dy, dx);
        double n = fractal(x, y, N, 8, 3, 71) - 0.5;
        double mottle = fractal(x, y, N, 16, 2, 72) - 0.5;
        if (r > 62) return frame.at(0.55 + n * 0.3 + mottle * 0.2 - (r < 63.5 ? 0.3 : 0));
        double lobe = 40 + 14 * std::cos(12 * th);
        double spoke = std::abs(std::sin(6 * th)) * r;  // distance to the nearest of 12 spokes
        auto line = [&](double d, double w) { return d < w ? 1 - d / w * 0.35 : 0; };
        double tracery = std::max({line(std::abs(r - 60), 2.4), line(std::abs(r - lobe), 1.8),
                                   line(std::abs(r - 14), 1.8), r < 6 ? 1 - r / 12 : 0});
        if (tracery > 0) return gold.at(0.55 + 0.45 * tracery - 0.1 * (dx + dy) / (r + 1) + n * 0.1);
        // The panes: each lit most at its middle, the leading dark.
        double shine = 0.7 + n * 0.25 + mottle * 0.2;
        if (r > 14 && r < lobe && spoke < 1.4) return lead.at(0.4 + n);
        if (std::abs(r - 55) < 1.0) return lead.at(0.4 + n);
        int sector = int(std::floor((th + PI) / (PI / 6))) % 12;
        if (r < 14) return amber.at(shine + 0.25 * (1 - r / 14));
        if (r < lobe) {
            double mid = 1 - std::abs(r - (14 + lobe) / 2) / ((lobe - 14) / 2);
            return ruby.at(shine - 0.15 + 0.3 * mid);
        }
        if (r < 55) return (sector % 2 ? sapphire : emerald).at(shine - 0.1 + 0.2 * (1 - spoke / 30));
        return (sector % 2 ? emerald : sapphire).at(shine);
    });
}

Image make_core() {
    // Hexagonal cells with glowing seams. The cell centres lie on the lines
    // x = 0, 16, 32, 48, so the pattern is its own mirror image: the core's
    // mapping runs out and back around it.
    constexpr int N = 64;
    const double centres[4][2] = {{0, 0}, {32, 0}, {16, 32}, {48, 32}};
    Field f(N);
    for (int y = 0; y < N; ++y) {
        for (int x = 0; x < N; ++x) {
            double d1 = 1e9, d2 = 1e9;
            for (auto& c : centres) {
                for (int ox = -1; ox <= 1; ++ox) {
                    for (int oy = -1; oy <= 1; ++oy) {
                        double dx = x + 0.5 - (c[0] + ox * N), dy = (y + 0.5 - (c[1] + oy * N)) * 1.15;
                        double d = std::sqrt(dx * dx + dy * dy);
                        if (d < d1) {
                            d2 = d1;
                            d1 = d;
                        } else if (d < d2) {
                            d2 = d;
                        }
                    }
                }
            }
            double seam = d2 - d1;
            double v;
            if (seam < 1.6) v = 1.0 - seam * 0.1;
            else if (seam < 3.2) v = 0.3;
            else v = 0.42 + 0.3 * (1 - d1 / 18) + (fractal(x, y, N, 8, 2, 81) - 0.5) * 0.1;
            f.at(x, y) = v;
        }
    }
    return to_image(f, ramp({{0, {2, 6, 10}},
                             {0.3, {8, 20, 30}},
                             {0.6, {22, 42, 54}},
                             {0.85, {40, 58, 63}},
                             {1, {58, 63, 63}}}));
}

}  // namespace texgen
