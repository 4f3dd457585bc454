// The nine texture patterns. Each is drawn as a shade field that tiles
// seamlessly at its own size, lit from the upper left, with features of
// several texels so that it holds up when magnified, and a palette chosen
// for the fog tables: their level 255 is 2.25 times the 6-bit value, so the
// ramps reach high into the 40s and 50s to read at all.
#include <algorithm>
#include <vector>

#include "image.h"

namespace texgen {

namespace {

// Ashlar: rows of blocks with mortar joints. Per texel: the block's number,
// the distances to its four edges.
struct Cell {
    int id;
    double left, right, top, bottom;
};

struct Ashlar {
    int size;
    std::vector<int> row_tops;                // ascending, first 0
    std::vector<std::vector<int>> row_cuts;   // per row: block starts (wrap at size)

    Cell at(int x, int y) const {
        size_t r = 0;
        while (r + 1 < row_tops.size() && y >= row_tops[r + 1]) ++r;
        int top = row_tops[r], bottom = r + 1 < row_tops.size() ? row_tops[r + 1] : size;
        const std::vector<int>& cuts = row_cuts[r];
        int best = 0;
        for (size_t k = 0; k < cuts.size(); ++k) {
            int start = cuts[k], end = k + 1 < cuts.size() ? cuts[k + 1] : cuts[0] + size;
            int xx = x < start ? x + size : x;
            if (xx >= start && xx < end) {
                best = int(k);
                return {int(r * 16 + k), double(xx - start) + 0.5, double(end - xx) - 0.5,
                        double(y - top) + 0.5, double(bottom - y) - 0.5};
            }
        }
        return {best, 0, 0, 0, 0};
    }
};

// The face of a dressed stone: light along the top and left bevel, shadow
// along the bottom and right, a dark joint of width `joint`.
double stone(const Cell& c, double joint, double bevel) {
    double d = std::min({c.left, c.right, c.top, c.bottom});
    if (d < joint) return -1;   // joint
    double v = 0;
    if (c.top - joint < bevel) v += 0.16 * (1 - (c.top - joint) / bevel);
    if (c.left - joint < bevel) v += 0.10 * (1 - (c.left - joint) / bevel);
    if (c.bottom - joint < bevel) v -= 0.16 * (1 - (c.bottom - joint) / bevel);
    if (c.right - joint < bevel) v -= 0.10 * (1 - (c.right - joint) / bevel);
    return v;
}

double grain(int x, int y, uint32_t seed) { return (hash01(uint32_t(x), uint32_t(y), seed) - 0.5) * 0.03; }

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
    // Courses of 32 × 16 blocks in running bond, for pillars, beams and crates.
    constexpr int N = 64;
    Ashlar a{N, {0, 16, 32, 48}, {{0, 32}, {16, 48}, {0, 32}, {16, 48}}};
    Field f(N);
    for (int y = 0; y < N; ++y) {
        for (int x = 0; x < N; ++x) {
            Cell c = a.at(x, y);
            double s = stone(c, 1.0, 3.0);
            double tone = 0.56 + (hash01(uint32_t(c.id), 7) - 0.5) * 0.14;
            double n = fractal(x, y, N, 8, 3, 11) - 0.5;
            double pits = fractal(x, y, N, 16, 2, 12) > 0.72 ? -0.1 : 0;
            f.at(x, y) = s < 0 ? 0.12 + n * 0.08 : tone + s + n * 0.16 + pits + grain(x, y, 13);
        }
    }
    return to_image(f, ramp({{0, {4, 3, 4}}, {0.2, {16, 13, 12}}, {0.55, {42, 36, 28}},
                             {0.8, {54, 47, 36}}, {1, {63, 58, 46}}}));
}

Image make_flags() {
    // Big blocks of a cool grey stone in four courses of varied widths.
    constexpr int N = 128;
    Ashlar a{N, {0, 30, 64, 96},
             {{0, 44, 80}, {20, 58, 100}, {8, 40, 86}, {30, 66, 112}}};
    Field f(N);
    for (int y = 0; y < N; ++y) {
        for (int x = 0; x < N; ++x) {
            Cell c = a.at(x, y);
            double s = stone(c, 1.5, 4.0);
            double tone = 0.5 + (hash01(uint32_t(c.id), 21) - 0.5) * 0.16;
            double n = fractal(x, y, N, 8, 4, 22) - 0.5;
            // Worn patches, darker towards the lower edge of each block.
            double wear = (fractal(x, y, N, 16, 2, 23) - 0.5) * 0.12 - 0.04 * (c.top / (c.top + c.bottom));
            f.at(x, y) = s < 0 ? 0.1 + n * 0.06 : tone + s + n * 0.2 + wear + grain(x, y, 25);
        }
    }
    return to_image(f, ramp({{0, {3, 4, 7}}, {0.2, {12, 14, 20}}, {0.5, {32, 36, 44}},
                             {0.78, {46, 50, 56}}, {1, {58, 61, 63}}}));
}

Image make_ribs() {
    // Bronze ribs every 64 texels across, riveted, over recessed panels with
    // grooves.
    constexpr int N = 128;
    Field f(N);
    for (int y = 0; y < N; ++y) {
        for (int x = 0; x < N; ++x) {
            int px = x % 64;
            double n = fractal(x, y, N, 8, 3, 31) - 0.5;
            double v;
            if (px < 20) {
                // The rib: a rounded bar, brightest a third of the way across.
                double t = (px + 0.5) / 20.0;
                v = 0.42 + 0.48 * std::sin(t * 3.14159) - 0.2 * t;
                int ry = (y + 16) % 32;
                double dx = px - 9.5, dy = ry - 15.5;
                double r = std::sqrt(dx * dx + dy * dy);
                if (r < 3.5) v = 0.97 - 0.22 * (dx + dy) / 3.5;
                else if (r < 4.6) v = 0.18;
            } else {
                double t = (px - 20 + 0.5) / 44.0;
                v = 0.38 - 0.16 * std::exp(-t * 8);   // shadow beside the rib
                int gy = y % 16;
                if (gy == 0) v = 0.2;
                else if (gy == 1) v = 0.5;
                if (px == 20 || px == 63) v = 0.12;
            }
            double patina = fractal(x, y, N, 4, 3, 32);
            f.at(x, y) = v + n * 0.14 - (patina > 0.66 ? 0.08 : 0) + grain(x, y, 33);
        }
    }
    return to_image(f, ramp({{0, {5, 3, 2}}, {0.25, {20, 11, 6}}, {0.55, {44, 28, 14}},
                             {0.8, {58, 42, 22}}, {1, {63, 56, 38}}}));
}

Image make_grate() {
    // A floor grating: square holes between bevelled bars, heavier frame bars
    // every 64 texels; the holes fall off into darkness.
    constexpr int N = 128;
    Field f(N);
    for (int y = 0; y < N; ++y) {
        for (int x = 0; x < N; ++x) {
            int gx = x % 16, gy = y % 16;
            bool frame_x = x % 64 < 4, frame_y = y % 64 < 4;
            double n = fractal(x, y, N, 8, 3, 41) - 0.5;
            double v;
            if (frame_x || frame_y) {
                int d = frame_x ? x % 64 : y % 64;
                v = 0.62 + (d == 0 ? 0.2 : d == 3 ? -0.2 : 0.05);
            } else if (gx < 4 || gy < 4) {
                int dx = gx < 4 ? gx : 99, dy = gy < 4 ? gy : 99;
                int d = std::min(dx, dy);
                v = 0.55 + (d == 0 ? 0.18 : d == 3 ? -0.16 : 0);
            } else {
                // Looking down a hole: the lower rim lit, the rest dark.
                double depth = (gy - 4) / 12.0;
                v = 0.05 + 0.12 * depth * depth + (gx == 4 || gy == 4 ? -0.04 : 0);
            }
            f.at(x, y) = v + n * 0.12 + grain(x, y, 43);
        }
    }
    return to_image(f, ramp({{0, {2, 3, 4}}, {0.2, {8, 11, 12}}, {0.5, {28, 34, 36}},
                             {0.78, {44, 50, 50}}, {1, {58, 63, 62}}}));
}

Image make_drum() {
    // Great ashlar of a pale limestone: three courses of blocks of varied
    // widths per tile, each block with a smooth drafted margin round a
    // rough, pitted face, so the drum and the dome read as coursed masonry.
    constexpr int N = 64;
    Ashlar a{N, {0, 22, 43}, {{0, 36}, {18, 50}, {6, 30}}};
    Field f(N);
    for (int y = 0; y < N; ++y) {
        for (int x = 0; x < N; ++x) {
            // One-texel joints on the left and top of each block.
            Cell c = a.at(x, y);
            c.left -= 0.5;
            c.top -= 0.5;
            c.right += 0.5;
            c.bottom += 0.5;
            double s = stone(c, 0.5, 2.5);
            double edge = std::min({c.left, c.right, c.top, c.bottom});
            double tone = 0.72 + (hash01(uint32_t(c.id), 54) - 0.5) * 0.12;
            double n = fractal(x, y, N, 8, 3, 51) - 0.5;
            double fine = fractal(x, y, N, 32, 1, 55) - 0.5;
            double stain = fractal(x, y, N, 4, 2, 52) - 0.5;
            // The drafted margin is dressed smooth; the face inside it is
            // rough and sits a little proud, lit on its upper edge.
            double margin = 4.5;
            double face = 0;
            if (edge > margin) {
                face = fine * 0.16 + n * 0.1;
                if (c.top - margin < 1.5) face += 0.07;
                if (c.bottom - margin < 1.5) face -= 0.09;
                if (fractal(x, y, N, 16, 2, 56) > 0.7) face -= 0.07;   // pits
            }
            double v = s < 0 ? 0.16 + n * 0.06 : tone + s + face + n * 0.06 + stain * 0.1 + grain(x, y, 53);
            // Darker weathering where water ran down the joints below.
            if (s >= 0 && c.top < 9) v -= 0.04 * (9 - c.top) / 9 * (stain > 0 ? 1 : 0.3);
            f.at(x, y) = v;
        }
    }
    return to_image(f, ramp({{0, {5, 4, 5}}, {0.2, {20, 16, 14}}, {0.45, {42, 36, 29}},
                             {0.65, {54, 48, 39}}, {0.82, {61, 57, 47}}, {1, {63, 62, 56}}}));
}

Image make_panels() {
    // Machine panels of 32 × 32: bevelled frames, screws, vents, and on one
    // panel of four a row of small amber lamps (the top sixteen entries of
    // the palette are amber).
    constexpr int N = 64;
    Field f(N);
    for (int y = 0; y < N; ++y) {
        for (int x = 0; x < N; ++x) {
            int px = x % 32, py = y % 32, kind = (x / 32) + 2 * (y / 32);
            double n = fractal(x, y, N, 8, 3, 61) - 0.5;
            double v = 0.5;
            int edge = std::min({px, py, 31 - px, 31 - py});
            if (edge == 0) v = 0.1;
            else if (edge < 3) v = (px == edge || py == edge) ? 0.72 : (31 - px == edge || 31 - py == edge) ? 0.3 : 0.5;
            else {
                v = 0.46;
                if (kind == 0 && py >= 9 && py <= 23 && px >= 7 && px <= 24) {
                    v = (py % 4 == 1) ? 0.14 : (py % 4 == 2) ? 0.62 : 0.42;   // vent slots
                } else if (kind == 3 && px >= 7 && px <= 24 && py >= 9 && py <= 23) {
                    v = (px % 4 == 3) ? 0.14 : (px % 4 == 0) ? 0.62 : 0.42;
                } else if (kind == 1 && py >= 12 && py <= 19) {
                    int lx = (px - 4) % 8;
                    double dx = lx - 3.5, dy = py - 15.5;
                    double r = std::sqrt(dx * dx + dy * dy);
                    if (px >= 4 && px < 28 && r < 2.3) v = 0.94 + 0.06 * (1 - r / 2.3) + 0.02;
                    else if (px >= 4 && px < 28 && r < 3.2) v = 0.16;
                }
                // Screws in the corners.
                for (int sx : {5, 26}) {
                    for (int sy : {5, 26}) {
                        double dx = px - sx, dy = py - sy;
                        double r = std::sqrt(dx * dx + dy * dy);
                        if (r < 1.8) v = 0.7 - 0.1 * (dx + dy);
                        else if (r < 2.5) v = 0.2;
                    }
                }
            }
            double shade = v >= 0.94 ? v : std::min(0.88, v + n * 0.14 + grain(x, y, 63));
            f.at(x, y) = shade;
        }
    }
    auto pal = ramp({{0, {4, 5, 4}}, {0.22, {14, 16, 13}}, {0.5, {32, 36, 30}}, {0.75, {46, 50, 42}},
                     {0.88, {54, 58, 50}}, {1, {58, 60, 54}}});
    auto amber = ramp({{0, {50, 30, 6}}, {1, {63, 56, 24}}});
    for (int i = 240; i < 256; ++i) pal[i] = amber[(i - 240) * 17];
    return to_image(f, pal);
}

Image make_mural() {
    // A rose of gilded tracery: an outer ring, twelve lobes, spokes and a
    // boss, over dark glass; stone in the corners.
    constexpr int N = 128;
    Field f(N);
    for (int y = 0; y < N; ++y) {
        for (int x = 0; x < N; ++x) {
            double dx = x + 0.5 - 64, dy = y + 0.5 - 64;
            double r = std::sqrt(dx * dx + dy * dy), th = std::atan2(dy, dx);
            double n = fractal(x, y, N, 8, 3, 71) - 0.5;
            double lobe = 40 + 14 * std::cos(12 * th);
            double spoke = std::abs(std::sin(6 * th)) * r;   // distance to the nearest of 12 spokes
            auto line = [&](double d, double w) { return d < w ? 1 - d / w * 0.35 : 0; };
            double ink = std::max({line(std::abs(r - 60), 2.6), line(std::abs(r - 55), 1.4),
                                   line(std::abs(r - lobe), 2.0), r > 14 && r < lobe ? line(spoke, 1.5) : 0,
                                   line(std::abs(r - 14), 1.8), r < 7 ? 1 - r / 14 : 0});
            double v;
            if (r > 62) {
                v = 0.36 + n * 0.2 + (fractal(x, y, N, 16, 2, 72) - 0.5) * 0.12;   // stone
            } else if (ink > 0) {
                v = 0.62 + 0.38 * ink - 0.08 * (dx + dy) / (r + 1);   // gilded, lit from the upper left
            } else {
                double glow = 0.22 + 0.14 * (1 - r / 62) + 0.06 * std::cos(12 * th + r * 0.2);
                v = glow + n * 0.1;
            }
            f.at(x, y) = v + grain(x, y, 73);
        }
    }
    return to_image(f, ramp({{0, {4, 3, 4}}, {0.2, {14, 9, 10}}, {0.45, {30, 20, 12}}, {0.7, {50, 36, 14}},
                             {0.88, {60, 50, 24}}, {1, {63, 60, 40}}}));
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
    return to_image(f, ramp({{0, {2, 6, 10}}, {0.3, {8, 20, 30}}, {0.6, {22, 42, 54}}, {0.85, {40, 58, 63}},
                             {1, {58, 63, 63}}}));
}

}  // namespace texgen
