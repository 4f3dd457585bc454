// The song text compiler: the input is a song text (as one file). A refusal
// must say what is wrong; a song it compiles either lays out as a module the
// check accepts or is refused by the layout with its reason, never laid out
// into a module the check refuses.
#include <string>
#include <vector>

#include "authoring/song.h"
#include "authoring/song_text.h"
#include "fuzz/fuzz_support.h"
#include "sound/module.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<authoring::SourceText> sources = {
        {"fuzz.txt", std::string(reinterpret_cast<const char*>(data), size)}};
    authoring::Song song;
    std::string error;
    if (!authoring::compile_song(sources, song, error)) {
        fuzz::expect(!error.empty(), "a refused song text without its reason");
        return 0;
    }
    std::vector<uint8_t> module;
    if (!authoring::song_write(song, module, error)) {
        fuzz::expect(!error.empty() && error.rfind("written module fails its check", 0) != 0,
                     "a compiled song laid out into a module the check refuses");
        return 0;
    }
    sound::ModuleCheck check;
    fuzz::expect(sound::module_check(module.data(), module.size(), check) && check.size == module.size(),
                 "a compiled song's module that the check refuses");
    return 0;
}
