// The VBE adapter's mode list of --vbe-modes: the input is the option's
// value. A list the parser takes becomes the adapter of a virtual PC, on
// which the program's mode search runs, sets the mode it finds and converts
// one frame into display memory.
#include <string>

#include "display/video_modes.h"
#include "fuzz/fuzz_support.h"
#include "platform/boot.h"
#include "platform/host/host.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    platform::Settings settings = fuzz::quiet_settings(256);
    std::string error;
    if (!platform::host::parse_vbe_modes(text, settings.vbe_modes, settings.vbe_present, error)) {
        fuzz::expect(!error.empty(), "a refused mode list without its reason");
        return 0;
    }
    platform::boot(settings);
    display::video_mode_state = {};
    display::query_vesa_info();
    display::select_video_mode();
    display::convert_frame_to_display(fuzz::test_picture().data());
    return 0;
}
