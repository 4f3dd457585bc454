// Writing scene blocks: little-endian fields, floats as IEEE singles.
#include "scene_file.h"

#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

namespace scenebuild {

namespace {

struct Writer {
    std::vector<uint8_t> bytes;
    void tag(const char* t) { bytes.insert(bytes.end(), t, t + 4); }
    void u16(uint32_t v) {
        if (v > 0xFFFF) {
            std::fprintf(stderr, "scenebuild: count %u does not fit 16 bits\n", v);
            std::exit(1);
        }
        bytes.push_back(uint8_t(v));
        bytes.push_back(uint8_t(v >> 8));
    }
    void f32(double v) {
        uint32_t b = std::bit_cast<uint32_t>(static_cast<float>(v));
        for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(b >> (8 * i)));
    }
};

// Texel coordinates become the file's u and v: u × (w − 1) and −v × (h − 1)
// are the texels. Texture 0 is addressed as 256 wide once the intro sets its
// scales to 255.
double texel_span(int texture) {
    return texture == TEX_SCREEN ? 255.0 : TEXTURE_SIZES[texture] - 1.0;
}

}  // namespace

std::vector<uint8_t> scene_block(const std::vector<Mesh>& meshes, bool textured) {
    Writer w;
    for (size_t i = 0; i < meshes.size(); ++i) {
        const Mesh& m = meshes[i];
        w.tag("Obu!");
        if (textured && i == 0) {
            w.tag("Txtr");
            w.u16(TEXTURE_COUNT);
            for (const char* name : TEXTURE_NAMES) {
                char field[13] = {0};
                std::strncpy(field, name, 12);
                w.bytes.insert(w.bytes.end(), field, field + 13);
            }
        }
        w.u16(uint32_t(m.points.size()));
        for (const Point& p : m.points) {
            w.f32(p.p.x);
            w.f32(p.p.y);
            w.f32(p.p.z);
        }
        w.tag("Uuve");
        // Each point takes the span of the first face's texture that uses it;
        // a mesh's faces share one span unless it mixes textures of one size.
        std::vector<int> point_texture(m.points.size(), m.texture);
        for (const Triangle& f : m.faces) {
            for (uint16_t k : {f.a, f.b, f.c}) point_texture[k] = f.texture;
        }
        for (size_t k = 0; k < m.points.size(); ++k) {
            double span = textured ? texel_span(point_texture[k]) : 1.0;
            w.f32(textured ? m.points[k].s / span : 0.0);
            w.f32(textured ? -m.points[k].t / span : 0.0);
        }
        w.u16(uint32_t(m.faces.size()));
        for (const Triangle& f : m.faces) {
            w.u16(f.a);
            w.u16(f.b);
            w.u16(f.c);
        }
        if (!textured) continue;
        std::map<int, std::vector<uint16_t>> by_texture;
        for (size_t k = 0; k < m.faces.size(); ++k) by_texture[m.faces[k].texture].push_back(uint16_t(k));
        if (by_texture.size() == 1) {
            w.tag("Mate");
            w.u16(uint32_t(by_texture.begin()->first));
            w.u16(uint32_t(m.faces.size()));
        } else {
            for (const auto& [tex, list] : by_texture) {
                w.tag("Mate");
                w.u16(uint32_t(tex));
                w.u16(uint32_t(list.size()));
                w.tag("FUCK");
                for (uint16_t k : list) w.u16(k);
            }
        }
    }
    return w.bytes;
}

}  // namespace scenebuild
