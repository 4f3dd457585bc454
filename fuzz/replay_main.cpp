// The main of a fuzz target in a build without libFuzzer: runs the target
// once on every file named on the command line, and on every file of every
// folder named (in name order), as libFuzzer does when given files. The
// regression cases and the seeds replay this way under ctest.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"

namespace {

bool run_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "replay: cannot read %s\n", path.c_str());
        return false;
    }
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A copy of exactly the input's size, so that a read past its end is one
    // past a heap block, as under libFuzzer.
    std::vector<uint8_t> input(bytes.begin(), bytes.end());
    LLVMFuzzerTestOneInput(input.empty() ? nullptr : input.data(), input.size());
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    LLVMFuzzerInitialize(&argc, &argv);
    std::vector<std::filesystem::path> files;
    for (int i = 1; i < argc; ++i) {
        std::filesystem::path path = argv[i];
        std::error_code ec;
        if (std::filesystem::is_directory(path, ec)) {
            std::vector<std::filesystem::path> in_folder;
            for (const auto& entry : std::filesystem::directory_iterator(path)) {
                if (entry.is_regular_file()) in_folder.push_back(entry.path());
            }
            std::sort(in_folder.begin(), in_folder.end());
            files.insert(files.end(), in_folder.begin(), in_folder.end());
        } else if (std::filesystem::exists(path, ec)) {
            files.push_back(path);
        } else {
            std::fprintf(stderr, "replay: no file or folder %s\n", path.c_str());
            return 1;
        }
    }
    size_t done = 0;
    for (const auto& f : files) {
        if (!run_file(f)) return 1;
        ++done;
    }
    std::printf("replay: %zu inputs ran\n", done);
    return 0;
}
