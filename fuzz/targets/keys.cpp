// The scripted keys of --keys: the input is the option's value. A script the
// parser takes must be a list of presses and releases of known keys in time
// order, each release after its press; the virtual PC then runs 100 ms of it
// with the program's keyboard handler installed.
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/boot.h"
#include "platform/host/host.h"
#include "platform/keyboard.h"
#include "platform/machine/machine.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<platform::KeyEvent> events;
    std::string error;
    if (!platform::host::parse_key_script(text, events, error)) {
        fuzz::expect(!error.empty(), "a refused key script without its reason");
        return 0;
    }
    for (size_t i = 0; i < events.size(); ++i) {
        const platform::KeyEvent& e = events[i];
        fuzz::expect(e.scan != 0 && e.scan < 128, "a scripted key without a scan code");
        fuzz::expect(i == 0 || events[i - 1].time_ns <= e.time_ns, "scripted keys out of time order");
        fuzz::expect(e.down || !e.hold, "a release that holds");
    }
    platform::Settings settings = fuzz::quiet_settings(256);
    settings.key_script = events;
    platform::boot(settings);
    platform::keyboard_install();
    platform::Machine& m = platform::machine();
    for (int ms = 0; ms < 100; ++ms) m.advance_to(m.now() + platform::NS_PER_MS);
    platform::keyboard_remove();
    for (auto& key : platform::KeyTable) key.store(0);
    return 0;
}
