// The DOS environment the program finds its sound card by: the input's first
// byte picks the card the virtual PC really has (as --sound names them, in
// the order none, gus, interwave, sb16, sbpro, sb201, sb2, sb1, taken
// modulo 8), the rest is the environment, one variable a line, as a host's
// BLASTER, ULTRASND and INTERWAVE would set it. The program's sound start-up
// detects, probes and starts what the environment names, plays the embedded
// song for 300 ms of virtual time and stops, whatever the variables say.
#include <mutex>
#include <string>
#include <vector>

#include "data/embedded.h"
#include "fuzz/fuzz_support.h"
#include "platform/boot.h"
#include "platform/host/host.h"
#include "platform/machine/machine.h"
#include "sound/sound_start.h"
#include "sound/timer.h"

namespace {

constexpr const char* CARDS[] = {"none", "gus", "interwave", "sb16", "sbpro", "sb201", "sb2", "sb1"};
constexpr uint64_t PLAY_NS = 300 * platform::NS_PER_MS;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    platform::host::Options options;
    options.sound = CARDS[data[0] % 8];
    options.settings = fuzz::quiet_settings(2048);
    platform::host::build_environment(options);
    std::vector<std::string>& env = options.settings.environment;
    env.clear();
    std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    for (size_t start = 0; start < text.size();) {
        size_t end = std::min(text.find('\n', start), text.size());
        // An empty string would end the block early; a zero byte ends a variable.
        std::string variable = text.substr(start, end - start);
        variable = variable.substr(0, variable.find('\0'));
        if (!variable.empty()) env.push_back(variable);
        start = end + 1;
    }
    platform::boot(options.settings);
    platform::Machine& m = platform::machine();
    {
        std::lock_guard lock(m.device_mutex);
        m.audio.set_discard(true);
    }
    std::vector<uint8_t> module(data::MODULE.begin(), data::MODULE.end());
    sound::sound_reset();
    sound::timer_reset();
    sound::sound_init();
    sound::music_start(module.data(), 64);
    const uint64_t end = m.now() + PLAY_NS;
    while (m.now() < end) m.advance_to(m.now() + platform::NS_PER_MS);
    sound::music_stop();
    sound::sound_reset();
    return 0;
}
