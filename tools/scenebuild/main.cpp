// scenebuild: builds the intro's two scene blocks from the world's layout.
#include <cstdio>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "cli/files.h"
#include "places.h"
#include "scene_file.h"
#include "world.h"

// Builds the world once, prints its objects or axis rings if asked, then encodes both scenes and
// writes the two blocks. The listings go out before any encoding starts, so they still appear when
// a later step fails. Encoding and writing share one error string, and a failure in either ends in
// cli::fail, whose result becomes the exit code.
int main(int argc, char** argv) {
    cli::CommandLine cl("scenebuild", "Builds the two scene blocks of the intro's world.");
    std::string scene0, scene1;
    bool list = false, rings = false;
    cl.argument("scene0", scene0, "textured block to write");
    cl.argument("scene1", scene1, "flat-coloured block to write");
    cl.flag("--list", list, "print every object with its counts");
    cl.flag("--rings", rings, "print the axis rings of the hall and the tunnel (for writing paths)");
    if (int code = cl.parse(argc, argv); code != cli::GO_ON) return code;

    scenebuild::World world = scenebuild::build_world();
    if (list) {
        // Declared outside both loops, so the numbering runs on from the first scene into the
        // second.
        int k = 0;
        for (const auto* scene : {&world.scene0, &world.scene1}) {
            for (const scenebuild::Mesh& m : *scene) {
                std::printf("%2d %-18s %4zu points %4zu faces\n", k++, m.name.c_str(), m.points.size(),
                            m.faces.size());
            }
        }
    }
    if (rings) {
        for (const auto& [name, list_of] :
             {std::pair{"hall", scenebuild::hall_rings()}, std::pair{"tunnel", scenebuild::tunnel_rings()}}) {
            for (const scenebuild::Ring& r : list_of) {
                std::printf("%s %8.1f %8.1f %8.1f  up %6.3f %6.3f %6.3f  side %6.3f %6.3f %6.3f\n", name,
                            r.centre.x, r.centre.y, r.centre.z, r.up.x, r.up.y, r.up.z, r.side.x, r.side.y,
                            r.side.z);
            }
        }
    }
    std::string error;
    std::vector<uint8_t> block0, block1;
    // The order matters: || stops at the first failure, so neither file is written unless both
    // blocks were made, and the message is that of the step that failed.
    if (!scenebuild::scene_block(world.scene0, true, block0, error) ||
        !scenebuild::scene_block(world.scene1, false, block1, error) ||
        !cli::write_files(std::vector<cli::FileBytes>{{scene0, block0}, {scene1, block1}}, error)) {
        return cli::fail(cl.program(), error);
    }
    return cli::EXIT_OK;
}
