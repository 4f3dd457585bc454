// The virtual PC's command line and the DOS command tail: the input is the
// arguments, one a line. What the options parser takes boots the PC it
// describes (its extended pool cut to 64 MiB, its clock stepped); the tail
// in the program segment prefix must be the arguments the parser passed on,
// and the program reads it, searches and sets its display mode and converts
// one frame.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "display/video_modes.h"
#include "fuzz/fuzz_support.h"
#include "platform/boot.h"
#include "platform/host/host.h"
#include "platform/system.h"

namespace {

constexpr uint32_t MOST_HIGH_KIB = 65536;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> args = {"intro"};
    std::string text(reinterpret_cast<const char*>(data), size);
    for (size_t start = 0; start <= text.size();) {
        size_t end = std::min(text.find('\n', start), text.size());
        args.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    platform::host::Options options;
    int code = platform::host::parse_options(int(args.size()), argv.data(), "intro", options);
    if (code != -1) {
        fuzz::expect(code == 0 || code == 2, "the options parser ends with an exit code other than 0 or 2");
        return 0;
    }
    platform::Settings settings = options.settings;
    const std::string& tail = settings.command_tail;
    fuzz::expect(tail.size() <= 126, "a command tail longer than the PSP holds");
    settings.clock = platform::ClockMode::Stepped;
    settings.echo_console = false;
    settings.high_memory_kib = std::min(settings.high_memory_kib, MOST_HIGH_KIB);
    settings.key_script = fuzz::quiet_settings().key_script;
    platform::boot(settings);

    std::span<const uint8_t> psp_tail = platform::command_tail();
    fuzz::expect(psp_tail.size() == tail.size() + 2 && psp_tail[0] == tail.size() &&
                     std::memcmp(psp_tail.data() + 1, tail.data(), tail.size()) == 0 &&
                     psp_tail[tail.size() + 1] == '\r',
                 "the PSP's command tail is not the arguments passed on");
    display::video_mode_state = {};
    display::query_vesa_info();
    display::select_video_mode();
    display::convert_frame_to_display(fuzz::test_picture().data());
    return 0;
}
