// The XM importer: the input is an XM file. A song it imports must lay out
// as a module the check accepts; exported as XM and imported again, that
// module must come back byte for byte (the round trip xm2mod, mod2xm,
// xm2mod keeps a module).
#include <string>
#include <vector>

#include "authoring/song.h"
#include "authoring/xm.h"
#include "fuzz/fuzz_support.h"
#include "sound/module.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    authoring::Song song;
    authoring::XmReport report;
    if (!authoring::xm_import(data, size, song, report)) {
        fuzz::expect(!report.error.empty(), "a refused XM file without its reason");
        return 0;
    }
    std::vector<uint8_t> module;
    std::string error;
    fuzz::expect(authoring::song_write(song, module, error),
                 "an imported song that does not lay out as a module");

    std::vector<uint8_t> xm;
    authoring::XmReport exported;
    fuzz::expect(authoring::xm_export(song, "fuzz", xm, exported),
                 "an imported song that cannot be exported");
    authoring::Song again;
    authoring::XmReport reimported;
    fuzz::expect(authoring::xm_import(xm.data(), xm.size(), again, reimported),
                 "an exported song that cannot be imported");
    std::vector<uint8_t> module_again;
    fuzz::expect(authoring::song_write(again, module_again, error) && module_again == module,
                 "a module that does not come back through XM");
    return 0;
}
