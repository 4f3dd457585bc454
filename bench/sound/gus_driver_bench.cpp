// The GUS path as a whole: the embedded song played on the GF1 and the
// InterWave models through the driver (replay, both phases of every tick,
// the card's synthesis) in 1 ms steps, as multiples of real time; and the
// upload of its samples (a byte at a time on the GF1, words on the
// InterWave), with the module's tables built each time.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "data/embedded.h"
#include "platform/boot.h"
#include "platform/memory.h"
#include "sound/gus_driver.h"
#include "sound/player_state.h"
#include "sound/replay.h"
#include "sound/timer.h"

namespace {

using namespace sound;

struct GusRig {
    std::unique_ptr<PlayerState> player = std::make_unique<PlayerState>();
    DeviceRecord* device = nullptr;
    std::vector<uint8_t> module;

    GusRig(bool interwave, uint32_t dram_kib, bool timer) {
        platform::Settings s;
        s.echo_console = false;
        s.sound = {interwave ? platform::SoundCardKind::InterWave : platform::SoundCardKind::Gus,
                   0x240,
                   11,
                   1,
                   0,
                   dram_kib};
        platform::boot(s);
        timer_reset();
        DeviceRecord& r = player->device_records[DEVICE_GUS];
        r.base_port = 0x240;
        r.variant = interwave ? 1 : 0;
        gus_driver.probe(r);
        if (timer) timer_install();
        platform::HighBlock b = platform::alloc_high(r.driver_memory_size);
        std::memset(b.address, 0, r.driver_memory_size);
        std::memcpy(b.address, &r, sizeof r);
        device = reinterpret_cast<DeviceRecord*>(b.address);
        player_attach(player.get(), device, &gus_driver);
        gus_driver.init(*device, platform::LowBlock{});
        gus_driver.set_master_volume(*device, 13);
    }
    ~GusRig() {
        gus_driver.shutdown(*device);
        timer_remove();
        timer_reset();
        player_attach(nullptr, nullptr, nullptr);
    }
    void load() {
        module.assign(data::MODULE.begin(), data::MODULE.end());
        player->play_state.store(STOPPED);
        module_load(module.data(), *player);
        player->global_volume = 63;
    }
};

void BM_GusSong(benchmark::State& state) {
    bool interwave = state.range(0) != 0;
    GusRig rig(interwave, 1024, true);
    rig.load();
    platform::Machine& m = platform::machine();
    constexpr uint64_t BATCH_NS = 1'000'000'000;  // virtual time per iteration
    uint64_t rendered_ns = 0;
    platform::AudioRun run;
    for (auto _ : state) {
        uint64_t end = m.now() + BATCH_NS;
        while (m.now() < end) m.advance_to(std::min(end, m.now() + platform::NS_PER_MS));
        std::lock_guard lock(m.device_mutex);
        while (m.audio.take(run)) benchmark::DoNotOptimize(run.frames.data());
        rendered_ns += BATCH_NS;
    }
    state.counters["realtime_x"] =
        benchmark::Counter(double(rendered_ns) * 1e-9, benchmark::Counter::kIsRate);
    state.SetLabel(interwave ? "InterWave, 16 channels at 44,100 Hz" : "GF1, 16 voices at 38,587.5 Hz");
}

void BM_GusUpload(benchmark::State& state) {
    bool interwave = state.range(0) != 0;
    uint32_t dram_kib = uint32_t(state.range(1));
    GusRig rig(interwave, dram_kib, false);
    for (auto _ : state) {
        rig.load();
        benchmark::DoNotOptimize(rig.module.data());
    }
    state.counters["bytes"] = double(data::MODULE.size());
    state.SetLabel(std::string(interwave ? "InterWave" : "GF1") + ", " + std::to_string(dram_kib) + " KiB");
}

}  // namespace

BENCHMARK(BM_GusSong)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GusUpload)->Args({0, 1024})->Args({1, 1024})->Unit(benchmark::kMillisecond);
