// Writing scene objects and ColoRIX images field by field.
#include "authoring/scene_writer.h"

#include <algorithm>
#include <initializer_list>

#include "platform/little_endian.h"

namespace authoring {

namespace {

using platform::append_f32;
using platform::append_u16;

// Turns scene meshes, line sets and palette images into bytes by appending their fields to a
// vector in file order. append_mesh and append_lines first pass their container sizes through
// counts_fit and write only when it agrees, so a refused object leaves the block as it was. The
// small append helpers then emit the tags, the padded names and the counted vertices.
// colorix_image stands apart: it builds a vector of its own and has no failure path.
constexpr uint32_t NAME_FIELD_BYTES = 13;

void append_tag(std::vector<uint8_t>& out, const char (&tag)[5]) { out.insert(out.end(), tag, tag + 4); }

// Copies into a zeroed field, so "wall" becomes 4 letters and 9 zeros, and a longer name is cut
// after its 13th byte.
void append_name(std::vector<uint8_t>& out, const std::string& name) {
    uint8_t field[NAME_FIELD_BYTES] = {};
    std::copy_n(name.begin(), std::min<size_t>(name.size(), NAME_FIELD_BYTES), field);
    out.insert(out.end(), field, field + NAME_FIELD_BYTES);
}

void append_vertices(std::vector<uint8_t>& out, const std::vector<engine::Vec3>& vertices) {
    // The narrowing relies on the caller having passed this size through counts_fit.
    append_u16(out, uint16_t(vertices.size()));
    for (const engine::Vec3& v : vertices) {
        append_f32(out, v.x);
        append_f32(out, v.y);
        append_f32(out, v.z);
    }
}

// False, with the reason, when one of the counts does not fit 16 bits.
bool counts_fit(std::initializer_list<size_t> counts, std::string& error) {
    for (size_t n : counts) {
        if (n > 0xFFFF) {
            error = "count " + std::to_string(n) + " does not fit 16 bits";
            return false;
        }
    }
    return true;
}

}  // namespace

bool append_mesh(std::vector<uint8_t>& block, const SceneMesh& mesh, std::string& error) {
    if (!counts_fit({mesh.textures.size(), mesh.vertices.size(), mesh.faces.size()}, error)) return false;
    // Listed runs are tested before the first tag goes out; a refusal further down would leave
    // half an object in the block.
    for (const SceneRun& r : mesh.runs) {
        if (r.listed && !counts_fit({r.faces.size()}, error)) return false;
    }
    append_tag(block, "Obu!");
    if (!mesh.textures.empty() || mesh.texture_section) {
        append_tag(block, "Txtr");
        append_u16(block, uint16_t(mesh.textures.size()));
        for (const std::string& name : mesh.textures) append_name(block, name);
    }
    append_vertices(block, mesh.vertices);
    if (!mesh.mapping.empty()) {
        append_tag(block, "Uuve");
        for (const auto& [u, v] : mesh.mapping) {
            append_f32(block, u);
            append_f32(block, v);
        }
    }
    append_u16(block, uint16_t(mesh.faces.size()));
    for (const auto& face : mesh.faces) {
        for (uint16_t i : face) append_u16(block, i);
    }
    for (const SceneRun& r : mesh.runs) {
        append_tag(block, "Mate");
        append_u16(block, r.texture);
        // A listed run takes its count from the list and ignores r.count; an unlisted run's count
        // is 16 bits already, so it needed no test.
        append_u16(block, r.listed ? uint16_t(r.faces.size()) : r.count);
        if (r.listed) {
            append_tag(block, "FUCK");
            for (uint16_t f : r.faces) append_u16(block, f);
        }
    }
    return true;
}

bool append_lines(std::vector<uint8_t>& block, const SceneLines& lines, std::string& error) {
    if (!counts_fit({lines.vertices.size(), lines.segments.size()}, error)) return false;
    append_tag(block, "Line");
    append_vertices(block, lines.vertices);
    append_u16(block, uint16_t(lines.segments.size()));
    for (const auto& [a, b] : lines.segments) {
        append_u16(block, a);
        append_u16(block, b);
    }
    return true;
}

std::vector<uint8_t> colorix_image(uint16_t width, uint16_t height, std::span<const uint8_t> palette,
                                   std::span<const uint8_t> pixels, uint8_t storage) {
    // Palette and pixels are copied at the length given, so the caller must pass spans that match
    // width, height and storage.
    std::vector<uint8_t> out = {'R', 'I', 'X', '3'};
    append_u16(out, width);
    append_u16(out, height);
    out.push_back(COLORIX_PALETTE_TYPE);
    out.push_back(storage);
    out.insert(out.end(), palette.begin(), palette.end());
    out.insert(out.end(), pixels.begin(), pixels.end());
    return out;
}

}  // namespace authoring
