// The GF1 / InterWave card model's synthesis: every active voice running a
// looping 16-bit sample at its own pitch, volume and pan, rendered through
// the output clock as the machine drives it (1 ms steps). The counter
// realtime_x is virtual seconds rendered per second of wall time.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

#include "bench/frame_copy.h"
#include "platform/machine/audio_out.h"
#include "platform/machine/gus.h"
#include "platform/machine/pic.h"
#include "platform/machine/port_bus.h"

namespace {

using platform::Gus;

struct Rig {
    platform::PortBus bus;
    platform::Pic pic;
    platform::AudioOut audio;
    Gus gus;
    uint16_t base;
    uint64_t now_ns = 0;

    explicit Rig(const platform::GusSettings& s) : gus(pic, audio, s), base(s.base_port) { gus.attach(bus); }

    void out8(uint16_t offset, uint8_t v) { bus.write(uint16_t(base + offset), v); }
    void reg8(uint8_t r, uint8_t v) {
        out8(Gus::REGISTER_SELECT, r);
        out8(Gus::DATA_HIGH, v);
    }
    void reg16(uint8_t r, uint16_t v) {
        out8(Gus::REGISTER_SELECT, r);
        out8(Gus::DATA_LOW, uint8_t(v));
        out8(Gus::DATA_HIGH, uint8_t(v >> 8));
    }
    void poke(uint32_t a, uint8_t v) {
        reg16(Gus::DRAM_ADDRESS_LOW, uint16_t(a));
        reg8(Gus::DRAM_ADDRESS_HIGH, uint8_t(a >> 16));
        out8(Gus::DRAM_DATA, v);
    }
};

// 32 voices' worth of 16-bit sines of 1,000 frames, one after another.
void start_voices(Rig& rig, int voices) {
    constexpr uint32_t FRAMES = 1000;
    for (int v = 0; v < voices; ++v) {
        uint32_t word = uint32_t(v) * (FRAMES + 1);
        for (uint32_t i = 0; i <= FRAMES; ++i) {
            int16_t s =
                int16_t(std::lrint(20000 * std::sin(2 * M_PI * (v + 1) * double(i % FRAMES) / FRAMES)));
            rig.poke(2 * (word + i), uint8_t(s));
            rig.poke(2 * (word + i) + 1, uint8_t(uint16_t(s) >> 8));
        }
        uint32_t start = word;  // below 256 KB the GF1 and enhanced forms agree
        rig.out8(Gus::VOICE_SELECT, uint8_t(v));
        rig.reg8(0x0D, 3);
        rig.reg16(0x02, uint16_t(start >> 7));
        rig.reg16(0x03, uint16_t(start << 9));
        rig.reg16(0x04, uint16_t((start + FRAMES) >> 7));
        rig.reg16(0x05, uint16_t((start + FRAMES) << 9));
        rig.reg16(0x0A, uint16_t(start >> 7));
        rig.reg16(0x0B, uint16_t(start << 9));
        rig.reg16(0x01, uint16_t(300 + 37 * v));
        rig.reg16(0x09, uint16_t(0xC000 + 0x400 * (v % 8)));
        rig.reg8(0x0C, uint8_t(v % 16));
        // A slow ramp keeps the ramp logic busy too.
        rig.reg8(0x08, 0xF0);
        rig.reg8(0x06, 0xC1);
        rig.reg8(0x0D, 0x00);
        rig.reg8(0x00, 0x0C);
    }
}

std::unique_ptr<Rig> make_rig(bool interwave, int voices) {
    platform::GusSettings s;
    s.chip = interwave ? platform::GusChip::InterWave : platform::GusChip::Gf1;
    auto rig = std::make_unique<Rig>(s);
    rig->reg8(Gus::RESET, 0);
    rig->reg8(Gus::RESET, Gus::RESET_RUN | Gus::RESET_DAC_ENABLE);
    rig->out8(Gus::MIX_CONTROL, 0);
    if (interwave) {
        rig->reg8(Gus::GLOBAL_MODE, Gus::ENHANCED_MODE);
        rig->reg16(Gus::MEMORY_CONFIG, 7);  // 1 MB in bank 0
        for (int v = 0; v < Gus::VOICES; ++v) {
            rig->out8(Gus::VOICE_SELECT, uint8_t(v));
            rig->reg8(0x15, v < voices ? 0 : 0x02);
        }
    } else {
        rig->reg8(Gus::ACTIVE_VOICES, uint8_t(0xC0 | (voices - 1)));
    }
    start_voices(*rig, voices);
    return rig;
}

void BM_GusSynthesis(benchmark::State& state) {
    bool interwave = state.range(0) != 0;
    int voices = int(state.range(1));
    auto rig = make_rig(interwave, voices);
    constexpr uint64_t STEP_NS = 1'000'000;     // the machine's step
    constexpr uint64_t BATCH_NS = 100'000'000;  // virtual time per iteration
    uint64_t rendered_ns = 0;
    platform::AudioRun run;
    for (auto _ : state) {
        for (uint64_t t = 0; t < BATCH_NS; t += STEP_NS) {
            rig->now_ns += STEP_NS;
            rig->gus.advance(rig->now_ns);
        }
        while (rig->audio.take(run)) benchmark::DoNotOptimize(run.frames.data());
        rendered_ns += BATCH_NS;
    }
    state.counters["realtime_x"] =
        benchmark::Counter(double(rendered_ns) * 1e-9, benchmark::Counter::kIsRate);
    state.counters["rate_hz"] = rig->gus.output_rate();
    state.SetLabel(interwave ? "InterWave enhanced" : "GF1");
}

}  // namespace

BENCHMARK(bench::BM_MemcpyFrame);
BENCHMARK(BM_GusSynthesis)->Args({0, 14})->Args({0, 32})->Args({1, 32})->Unit(benchmark::kMillisecond);
