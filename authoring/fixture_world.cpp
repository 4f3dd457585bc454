// The fixture world's images and blocks, drawn and built in code.
#include "authoring/fixture_world.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "authoring/scene_writer.h"

namespace authoring::fixture_world {

namespace {

// ---- ColoRIX images --------------------------------------------------------------

using Rgb = std::array<uint8_t, 3>;  // 0..63 each

// Both callables fill lookup tables: palette(i) runs once for each of the 256 colour indexes, and
// pixel(x, y) returns the index to store at that texel. A pixel function therefore never sees a
// colour, only a position on the ramp that its palette lays out.
template <typename Palette, typename Pixel>
std::vector<uint8_t> colorix(uint32_t width, uint32_t height, Palette palette, Pixel pixel) {
    std::vector<uint8_t> colours, pixels;
    for (uint32_t i = 0; i < 256; ++i) {
        Rgb c = palette(i);
        // The cap only catches a component above 63; ramp() between end colours in range stays in
        // range by itself.
        for (uint8_t v : c) colours.push_back(std::min<uint8_t>(v, 63));
    }
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) pixels.push_back(pixel(x, y));
    }
    // The sizes are narrowed to 16 bits here while the loops above use the full values, so width
    // and height must stay below 65,536.
    return colorix_image(uint16_t(width), uint16_t(height), colours, pixels);
}

// A repeatable hash noise in 0..255.
uint32_t noise(uint32_t x, uint32_t y, uint32_t seed) {
    // Unsigned arithmetic wraps modulo 2^32, which keeps the result the same on every host; signed
    // integers would overflow here.
    uint32_t h = x * 374761393u + y * 668265263u + seed * 2246822519u;
    // A product's low bits depend only on the low bits of its inputs, and the result is the low
    // byte, so the shifts fold the high bits down first.
    h = (h ^ (h >> 13)) * 1274126177u;
    return (h ^ (h >> 16)) & 0xFF;
}

// A ramp of 256 entries from `from` to `to`.
Rgb ramp(uint32_t i, Rgb from, Rgb to) {
    Rgb c;
    // The difference is taken as int so that a component may also fall. Entry 0 gives `from` and
    // entry 255 gives `to` exactly: 4 to 44 at i = 128 is 4 + 40 * 128 / 255 = 24. An index above
    // 255 would run past `to`.
    for (int k = 0; k < 3; ++k) c[k] = uint8_t(from[k] + (int(to[k]) - from[k]) * int(i) / 255);
    return c;
}

// ---- Meshes -------------------------------------------------------------------------

// A mesh with the shapes of the world; every run is a plain one.
struct Mesh : SceneMesh {
    // The quad a, b, c, d (a → b the texture's u, a → d its v) as an n × n
    // grid of triangles whose normals point along `facing`.
    void quad(engine::Vec3 a, engine::Vec3 b, engine::Vec3 c, engine::Vec3 d, int n, float u_repeat,
              float v_repeat, engine::Vec3 facing) {
        auto lerp = [](engine::Vec3 p, engine::Vec3 q, float t) {
            return engine::Vec3{p.x + (q.x - p.x) * t, p.y + (q.y - p.y) * t, p.z + (q.z - p.z) * t};
        };
        engine::Vec3 e1{b.x - a.x, b.y - a.y, b.z - a.z}, e2{d.x - a.x, d.y - a.y, d.z - a.z};
        engine::Vec3 normal{e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z, e1.x * e2.y - e1.y * e2.x};
        // The unflipped triangles have the normal e1 × e2. If that points against `facing`, the
        // winding is reversed, so callers may list the corners in either direction and only
        // `facing` decides the visible side.
        bool flip = normal.x * facing.x + normal.y * facing.y + normal.z * facing.z < 0;
        // Indexes are offset by the vertices already present, so one mesh can collect several
        // quads. They are 16 bits wide, which limits a mesh to 65,536 vertices.
        uint16_t first = uint16_t(vertices.size());
        for (int j = 0; j <= n; ++j) {
            for (int i = 0; i <= n; ++i) {
                // n must be at least 1; with 0 this is 0 / 0 and the single vertex gets NaN
                // coordinates.
                float s = float(i) / float(n), t = float(j) / float(n);
                vertices.push_back(lerp(lerp(a, b, s), lerp(d, c, s), t));
                mapping.push_back({s * u_repeat, t * v_repeat});
            }
        }
        for (int j = 0; j < n; ++j) {
            for (int i = 0; i < n; ++i) {
                // A row holds n + 1 vertices for n cells. With n = 4, the vertex at (1, 2) is
                // first + 2 * 5 + 1 = first + 11.
                auto at = [&](int ii, int jj) { return uint16_t(first + jj * (n + 1) + ii); };
                // Both branches cut the cell along the same diagonal, from (i, j) to (i + 1, j +
                // 1); only the order of the last two corners differs.
                if (flip) {
                    faces.push_back({at(i, j), at(i + 1, j + 1), at(i + 1, j)});
                    faces.push_back({at(i, j), at(i, j + 1), at(i + 1, j + 1)});
                } else {
                    faces.push_back({at(i, j), at(i + 1, j), at(i + 1, j + 1)});
                    faces.push_back({at(i, j), at(i + 1, j + 1), at(i, j + 1)});
                }
            }
        }
    }

    // An axis-aligned box from lo to hi, faces outward, or inward for a room;
    // on the walls u runs across and v up.
    void box(engine::Vec3 lo, engine::Vec3 hi, int n, float repeat, bool inward,
             std::array<uint16_t, 3> textures_floor_ceiling_walls = {0, 0, 0}, int floor_n = 0) {
        using V = engine::Vec3;
        // The digits stand for x, y and z: 0 takes the value from lo, 1 the one from hi.
        V p000{lo.x, lo.y, lo.z}, p100{hi.x, lo.y, lo.z}, p010{lo.x, hi.y, lo.z}, p110{hi.x, hi.y, lo.z};
        V p001{lo.x, lo.y, hi.z}, p101{hi.x, lo.y, hi.z}, p011{lo.x, hi.y, hi.z}, p111{hi.x, hi.y, hi.z};
        float sign = inward ? -1.0f : 1.0f;
        auto side = [&](V a, V b, V c, V d, V out, uint16_t texture, int grid) {
            size_t before = faces.size();
            // Scaling by grid / n keeps the texture share of a cell constant. The room's walls
            // repeat 3 times over 4 cells, so its floor of 10 cells repeats 7.5 times.
            float r = repeat * float(grid) / float(n);
            quad(a, b, c, d, grid, r, r, {out.x * sign, out.y * sign, out.z * sign});
            // A run holds a texture and a face count but no start, so runs must be added in the
            // same order as their faces. A side adds 2 * grid * grid triangles: 200 for the room's
            // floor, 32 for each other side.
            runs.push_back({texture, uint16_t(faces.size() - before)});
        };
        const auto [floor, ceiling, walls] = textures_floor_ceiling_walls;
        side(p000, p100, p101, p001, {0, -1, 0}, floor, floor_n ? floor_n : n);
        side(p010, p110, p111, p011, {0, 1, 0}, ceiling, n);
        // On the walls the first edge is horizontal and a → d goes up in y, which gives the
        // mapping its direction. Swapping corners b and d would turn the texture on its side.
        side(p000, p100, p110, p010, {0, 0, -1}, walls, n);
        side(p001, p101, p111, p011, {0, 0, 1}, walls, n);
        side(p000, p001, p011, p010, {-1, 0, 0}, walls, n);
        side(p100, p101, p111, p110, {1, 0, 0}, walls, n);
    }

    // A four-sided pyramid on the square base centred at (x, y, z).
    void pyramid(float x, float y, float z, float half, float height) {
        using V = engine::Vec3;
        // Five vertices and six triangles: the apex is first + 4, shared by the four sides, and
        // the base is two triangles. No mapping or runs are added, so the mesh carries no texture
        // data.
        uint16_t first = uint16_t(vertices.size());
        V base[4] = {{x - half, y, z - half},
                     {x + half, y, z - half},
                     {x + half, y, z + half},
                     {x - half, y, z + half}};
        for (const V& b : base) vertices.push_back(b);
        vertices.push_back({x, y + height, z});
        for (int i = 0; i < 4; ++i) {
            // Going from corner to apex to next corner turns the side's normal outward; the base
            // triangles below run the other way round so that theirs points down. The % 4 joins
            // the last side back to corner 0.
            faces.push_back({uint16_t(first + i), uint16_t(first + 4), uint16_t(first + (i + 1) % 4)});
        }
        faces.push_back({first, uint16_t(first + 1), uint16_t(first + 2)});
        faces.push_back({first, uint16_t(first + 2), uint16_t(first + 3)});
    }

    // Appends to the block, so successive meshes add up in it. The largest mesh built here is the
    // room, with 246 vertices and 360 faces.
    void write(std::vector<uint8_t>& block) const {
        std::string error;
        append_mesh(block, *this, error);  // the world's counts fit 16 bits
    }
};

// A line object: the twelve edges of a box.
void wire_box(std::vector<uint8_t>& block, engine::Vec3 lo, engine::Vec3 hi) {
    SceneLines box;
    // The bits of i choose the corner: bit 0 picks x, bit 1 y and bit 2 z. Corner 5 is (hi.x,
    // lo.y, hi.z).
    for (int i = 0; i < 8; ++i)
        box.vertices.push_back({i & 1 ? hi.x : lo.x, i & 2 ? hi.y : lo.y, i & 4 ? hi.z : lo.z});
    // An edge joins two corners whose numbers differ in one bit: by 1 along x for the first four,
    // by 2 along y for the next four, by 4 along z for the rest.
    box.segments = {{0, 1}, {2, 3}, {4, 5}, {6, 7}, {0, 2}, {1, 3},
                    {4, 6}, {5, 7}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
    std::string error;
    append_lines(block, box, error);
}

// These are positions in the list that textures() returns, and scene() copies the names in that
// order. Reordering the images means changing these values too.
enum : uint16_t { FLOOR = 0, BRICK = 1, PANEL = 2, CRATE = 3, STRIPE = 4 };

}  // namespace

std::vector<File> textures() {
    std::vector<File> t;
    // Floor tiles: two tones with a little grain, 16-texel squares.
    t.push_back({"FLOOR.SCX", colorix(
                                  64, 64,
                                  [](uint32_t i) {
                                      return ramp(i, {4, 6, 10}, {44, 46, 52});
                                  },
                                  [](uint32_t x, uint32_t y) {
                                      bool dark = ((x / 16) + (y / 16)) & 1;
                                      bool seam = x % 16 == 0 || y % 16 == 0;
                                      // With grain of 0 to 39 the seams use entries 30 to 69, dark
                                      // tiles 90 to 129 and light ones 170 to 209, so nothing
                                      // wraps in the byte.
                                      uint32_t base = seam ? 30 : dark ? 90 : 170;
                                      return uint8_t(base + noise(x, y, 1) % 40);
                                  })});
    // Bricks 32 × 16 with dark mortar, every other row shifted.
    t.push_back({"BRICK.SCX", colorix(
                                  128, 128,
                                  [](uint32_t i) {
                                      // The palette is split: entries 0 to 63 are mortar, 64 to
                                      // 255 brick. Each part is stretched over the ramp, i * 4
                                      // reaching 252 and (i - 64) * 255 / 191 reaching 255.
                                      return i < 64 ? ramp(i * 4, {6, 6, 6}, {26, 24, 22})
                                                    : ramp((i - 64) * 255 / 191, {26, 8, 4}, {60, 30, 16});
                                  },
                                  [](uint32_t x, uint32_t y) {
                                      uint32_t row = y / 16;
                                      uint32_t sx = (x + (row & 1) * 16) % 32;
                                      // At most 20 + 29 = 49, which stays within the mortar
                                      // entries.
                                      if (y % 16 < 2 || sx < 2) return uint8_t(20 + noise(x, y, 2) % 30);
                                      // Hashing the brick's column and row instead of the texel
                                      // gives the whole brick one tone. The sum below is at most
                                      // 64 + 99 + 59 = 222, so it stays within the brick entries.
                                      uint32_t brick = noise((x + (row & 1) * 16) / 32, row, 3);
                                      return uint8_t(64 + (brick % 100) + noise(x, y, 4) % 60);
                                  })});
    // Ceiling panels: bright centres fading to dark frames.
    t.push_back({"PANEL.SCX", colorix(
                                  64, 64,
                                  [](uint32_t i) {
                                      return ramp(i, {2, 4, 8}, {40, 52, 63});
                                  },
                                  [](uint32_t x, uint32_t y) {
                                      int dx = std::abs(int(x % 32) - 16), dy = std::abs(int(y % 32) - 16);
                                      // The larger of the two distances makes square contours
                                      // around the panel's centre. The index falls from 250 at the
                                      // centre to 94 at distance 13, then drops to 20 for the
                                      // frame.
                                      int d = std::max(dx, dy);
                                      return uint8_t(d > 13 ? 20 : 250 - d * 12);
                                  })});
    // Crates: planks with a frame and a diagonal brace.
    t.push_back({"CRATE.SCX", colorix(
                                  64, 64,
                                  [](uint32_t i) {
                                      return ramp(i, {8, 4, 1}, {58, 40, 18});
                                  },
                                  [](uint32_t x, uint32_t y) {
                                      bool frame = x < 6 || x >= 58 || y < 6 || y >= 58;
                                      bool brace = std::abs(int(x) - int(y)) < 5;
                                      // Halving x makes neighbouring pairs of texels share a grain
                                      // value, while each row gets its own, so the grain runs
                                      // along the planks.
                                      uint32_t grain = noise(x / 2, y * 7, 5) % 50;
                                      if (frame || brace) return uint8_t(180 + grain);
                                      return uint8_t((y % 13 == 0 ? 40 : 110) + grain);
                                  })});
    // A 2 × 2 pattern: tiled to 256 × 256 it makes fine stripes.
    t.push_back(
        {"STRIPE.SCX", colorix(
                           2, 2,
                           [](uint32_t i) {
                               return i == 0 ? Rgb{63, 60, 20} : i == 1 ? Rgb{10, 30, 50} : Rgb{30, 50, 63};
                           },
                           [](uint32_t x, uint32_t y) { return uint8_t(y == 0 ? x : 2 * x); })});
    return t;
}

std::vector<uint8_t> scene() {
    std::vector<uint8_t> b;
    Mesh room;
    // Only the room's mesh gets the texture names; the crates and pillars just carry indexes into
    // the same list.
    for (const File& f : textures()) room.textures.push_back(f.name);
    room.box({-300, -100, -300}, {300, 100, 300}, 4, 3.0f, true, {FLOOR, PANEL, BRICK}, 10);
    room.write(b);
    const struct {
        float x, z, half;
    } crates[] = {{-120, -80, 25}, {-70, -110, 18}, {90, -60, 30},  {150, 40, 20},
                  {-160, 90, 35},  {20, 120, 22},   {-30, -20, 15}, {200, -180, 40}};
    for (const auto& c : crates) {
        Mesh m;
        // `half` is half an edge, so each crate is a cube standing on the floor at y = -100. The
        // first spans x from -145 to -95 and y from -100 to -50.
        m.box({c.x - c.half, -100, c.z - c.half}, {c.x + c.half, -100 + 2 * c.half, c.z + c.half}, 1, 1.0f,
              false, {CRATE, CRATE, CRATE});
        m.write(b);
    }
    for (float x : {-60.0f, 60.0f}) {
        Mesh m;
        // The pillars run from floor to ceiling, from y = -100 to 100, on a base of 16 × 16.
        m.box({x - 8, -100, -200}, {x + 8, 100, -184}, 1, 4.0f, false, {STRIPE, STRIPE, STRIPE});
        m.write(b);
    }
    return b;
}

std::vector<uint8_t> flat_scene() {
    std::vector<uint8_t> b;
    for (float x : {-200.0f, 0.0f, 200.0f}) {
        Mesh m;
        m.pyramid(x, -100, 220, 40, 90);
        m.write(b);
    }
    // The middle pyramid is 80 wide and its apex is at y = -10, so the wire box clears it by 10
    // units at the sides and at the top.
    wire_box(b, {-50, -100, 170}, {50, 0, 270});
    return b;
}

}  // namespace authoring::fixture_world
