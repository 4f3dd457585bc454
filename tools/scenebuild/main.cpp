// scenebuild: builds the intro's two scene blocks from the world's layout.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <fstream>
#include <string>

#include "places.h"
#include "scene_file.h"
#include "world.h"

namespace {

bool write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!out) {
        std::fprintf(stderr, "scenebuild: cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"Builds the two scene blocks of the intro's world."};
    std::string scene0, scene1;
    bool list = false, rings = false;
    app.add_option("scene0", scene0, "textured block to write")->required();
    app.add_option("scene1", scene1, "flat-coloured block to write")->required();
    app.add_flag("--list", list, "print every object with its counts");
    app.add_flag("--rings", rings, "print the axis rings of the hall and the tunnel (for writing paths)");
    CLI11_PARSE(app, argc, argv);

    scenebuild::World world = scenebuild::build_world();
    if (list) {
        int k = 0;
        for (const auto* scene : {&world.scene0, &world.scene1}) {
            for (const scenebuild::Mesh& m : *scene) {
                std::printf("%2d %-18s %4zu points %4zu faces\n", k++, m.name.c_str(), m.points.size(),
                            m.faces.size());
            }
        }
    }
    if (rings) {
        for (const auto& [name, list_of] : {std::pair{"hall", scenebuild::hall_rings()},
                                            std::pair{"tunnel", scenebuild::tunnel_rings()}}) {
            for (const scenebuild::Ring& r : list_of) {
                std::printf("%s %8.1f %8.1f %8.1f  up %6.3f %6.3f %6.3f  side %6.3f %6.3f %6.3f\n", name,
                            r.centre.x, r.centre.y, r.centre.z, r.up.x, r.up.y, r.up.z, r.side.x, r.side.y,
                            r.side.z);
            }
        }
    }
    if (!write_file(scene0, scenebuild::scene_block(world.scene0, true))) return 1;
    if (!write_file(scene1, scenebuild::scene_block(world.scene1, false))) return 1;
    return 0;
}
