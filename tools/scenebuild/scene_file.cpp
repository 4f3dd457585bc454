// The world's meshes as scene objects: texel coordinates scaled to the
// file's u and v, faces grouped into material runs by texture.
#include "scene_file.h"

#include <map>

#include "authoring/scene_writer.h"

namespace scenebuild {

namespace {

// Texel coordinates become the file's u and v: u × (w − 1) and −v × (h − 1)
// are the texels. Texture 0 is addressed as 256 wide once the intro sets its
// scales to 255.
double texel_span(int texture) { return texture == TEX_SCREEN ? 255.0 : TEXTURE_SIZES[texture] - 1.0; }

// The runs of a textured mesh: one plain run when all faces share a
// texture, else a listed run per texture, in texture order.
bool material_runs(const Mesh& m, std::vector<authoring::SceneRun>& runs, std::string& error) {
    std::map<int, std::vector<uint16_t>> by_texture;
    for (size_t k = 0; k < m.faces.size(); ++k) by_texture[m.faces[k].texture].push_back(uint16_t(k));
    for (const auto& [tex, list] : by_texture) {
        if (tex < 0 || tex > 0xFFFF) {
            error = "texture " + std::to_string(tex) + " does not fit 16 bits";
            return false;
        }
    }
    if (by_texture.size() == 1) {
        runs.push_back({uint16_t(by_texture.begin()->first), uint16_t(m.faces.size())});
        return true;
    }
    for (auto& [tex, list] : by_texture) runs.push_back({uint16_t(tex), 0, std::move(list), true});
    return true;
}

}  // namespace

bool scene_block(const std::vector<Mesh>& meshes, bool textured, std::vector<uint8_t>& block,
                 std::string& error) {
    block.clear();
    for (size_t i = 0; i < meshes.size(); ++i) {
        const Mesh& m = meshes[i];
        authoring::SceneMesh object;
        if (textured && i == 0) object.textures.assign(TEXTURE_NAMES.begin(), TEXTURE_NAMES.end());
        for (const Point& p : m.points) {
            object.vertices.push_back(
                {static_cast<float>(p.p.x), static_cast<float>(p.p.y), static_cast<float>(p.p.z)});
        }
        // Each point takes the span of the first face's texture that uses it;
        // a mesh's faces share one span unless it mixes textures of one size.
        std::vector<int> point_texture(m.points.size(), m.texture);
        for (const Triangle& f : m.faces) {
            for (uint16_t k : {f.a, f.b, f.c}) point_texture[k] = f.texture;
        }
        for (size_t k = 0; k < m.points.size(); ++k) {
            double span = textured ? texel_span(point_texture[k]) : 1.0;
            object.mapping.push_back({static_cast<float>(textured ? m.points[k].s / span : 0.0),
                                      static_cast<float>(textured ? -m.points[k].t / span : 0.0)});
        }
        for (const Triangle& f : m.faces) object.faces.push_back({f.a, f.b, f.c});
        if (textured && !material_runs(m, object.runs, error)) return false;
        if (!authoring::append_mesh(block, object, error)) return false;
    }
    return true;
}

}  // namespace scenebuild
