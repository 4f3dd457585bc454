// The module check: the input is a module file. What module_check accepts
// must come apart with song_read and lay out again with song_write into a
// module the check accepts too; that layout, read and laid out once more,
// must come back byte for byte.
#include <string>
#include <vector>

#include "authoring/song.h"
#include "fuzz/fuzz_support.h"
#include "sound/module.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    sound::ModuleCheck check;
    if (!sound::module_check(data, size, check)) {
        fuzz::expect(!check.ok && check.message[0] != 0, "a refused module without its reason");
        return 0;
    }
    fuzz::expect(check.ok && check.size <= size, "an accepted module larger than its bytes");
    authoring::Song song;
    sound::ModuleCheck again;
    fuzz::expect(authoring::song_read(data, size, song, again),
                 "song_read refuses a module the check accepts");
    std::vector<uint8_t> module;
    std::string error;
    fuzz::expect(authoring::song_write(song, module, error),
                 "song_write refuses a song read from a checked module");
    authoring::Song reread;
    fuzz::expect(authoring::song_read(module.data(), module.size(), reread, again),
                 "the check refuses a module song_write made");
    std::vector<uint8_t> twice;
    fuzz::expect(authoring::song_write(reread, twice, error) && twice == module,
                 "a module laid out, read and laid out again changes");
    return 0;
}
