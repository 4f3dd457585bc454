// A virtual PC with a GF1 or InterWave card, the GUS driver started on it as
// the sound start-up and music start call it, and the card's output
// collected as virtual time runs.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/boot.h"
#include "platform/machine/gus.h"
#include "platform/memory.h"
#include "platform/ports.h"
#include "song_fixture.h"
#include "sound/gus_driver.h"
#include "sound/gus_driver_internal.h"
#include "sound/timer.h"
#include "strongest_frequency.h"

namespace sound_test {

using platform::AudioFrame;
using platform::SoundCardKind;

constexpr uint16_t GUS_PORT = 0x240;
// The fraction of the voices' sum the board's line output carries.
inline const double LINE_OUT_LEVEL = platform::GusSettings{}.line_out_sixteenths / 16.0;
constexpr uint32_t MASTER_VOLUME = 13;

struct CardSpec {
    SoundCardKind kind = SoundCardKind::Gus;
    uint32_t dram_kib = 1024;
    // InterWave: memory per bank in 256 KB units, when not laid out from
    // dram_kib (the card then joins the PC as an added device).
    std::array<uint8_t, 4> banks{};
};
inline CardSpec gf1(uint32_t kib = 1024) { return {SoundCardKind::Gus, kib}; }
inline CardSpec interwave(uint32_t kib = 1024) { return {SoundCardKind::InterWave, kib}; }
inline CardSpec interwave_banks(std::array<uint8_t, 4> banks) { return {SoundCardKind::InterWave, 0, banks}; }

class GusTest : public ::testing::Test {
protected:
    void TearDown() override {
        if (device) gus_driver.shutdown(*device);
        timer_remove();
        timer_reset();
        player_attach(nullptr, nullptr, nullptr);
    }

    // Power-on with the card; the PlayerState zeroed, the GUS record as the
    // environment scan leaves it.
    void power_on(const CardSpec& card) {
        platform::Settings settings;
        settings.echo_console = false;
        bool custom = card.banks != std::array<uint8_t, 4>{};
        if (!custom) settings.sound = {card.kind, GUS_PORT, 11, 1, 0, card.dram_kib};
        platform::boot(settings);
        card_ = static_cast<platform::Gus*>(machine().sound_card());
        if (custom) {
            platform::GusSettings gus;
            gus.base_port = GUS_PORT;
            gus.chip = platform::GusChip::InterWave;
            gus.interwave_banks = card.banks;
            card_ = &machine().add_device<platform::Gus>(machine().pic, machine().audio, gus);
        }
        timer_reset();
        player = std::make_unique<PlayerState>();
        player->device_type = DEVICE_GUS;
        record().base_port = GUS_PORT;
        record().variant = card.kind == SoundCardKind::InterWave ? 1 : 0;
    }
    DeviceRecord& record() { return player->device_records[DEVICE_GUS]; }

    // What sound_init does once the probe has found the card: the timer, the
    // driver memory with the record's copy at its start, init and the master
    // volume.
    void start(const CardSpec& card) {
        power_on(card);
        ASSERT_EQ(gus_driver.probe(record()), 1);
        ASSERT_EQ(record().driver_memory_size, GUS_DRIVER_MEMORY);
        timer_install();
        platform::HighBlock block = platform::alloc_high(record().driver_memory_size);
        ASSERT_FALSE(block.failed);
        std::memset(block.address, 0, record().driver_memory_size);
        std::memcpy(block.address, &record(), sizeof(DeviceRecord));
        device = reinterpret_cast<DeviceRecord*>(block.address);
        player_attach(player.get(), device, &gus_driver);
        gus_driver.init(*device, platform::LowBlock{});
        gus_driver.set_master_volume(*device, MASTER_VOLUME);
    }

    // music_start: module_load (samples into the card, the tick rate), then
    // the global volume.
    void play(const Song& song, int32_t global_volume = 64) {
        module = layout(song);
        ModuleCheck check;
        ASSERT_TRUE(module_load_checked(module.data(), module.size(), *player, check)) << check.message;
        player->global_volume = global_volume;
    }

    GusDriverMemory& memory() { return gus_memory(*device); }
    platform::Gus& card() { return *card_; }
    platform::Machine& machine() { return platform::machine(); }

    // Runs virtual time on and collects what the card put out.
    void run_ms(double ms) {
        uint64_t end = machine().now() + uint64_t(ms * 1e6);
        while (machine().now() < end)
            machine().advance_to(std::min(end, machine().now() + platform::NS_PER_MS));
        collect();
    }
    // Moves virtual time to the next device event (an interrupt at the
    // earliest) until `done` holds: the state is then that right after the
    // handler, before the card has put out anything more.
    template <class Done>
    bool run_until(Done done, double max_ms) {
        uint64_t end = machine().now() + uint64_t(max_ms * 1e6);
        while (!done()) {
            if (machine().now() >= end) return false;
            machine().wait_for_interrupt();
        }
        collect();
        return true;
    }
    void collect() {
        std::lock_guard lock(machine().device_mutex);
        platform::AudioRun run;
        while (machine().audio.take(run)) {
            rate = run.rate_hz;
            frames.insert(frames.end(), run.frames.begin(), run.frames.end());
        }
    }
    std::vector<AudioFrame> take() {
        collect();
        std::vector<AudioFrame> out;
        out.swap(frames);
        return out;
    }

    // A voice register as the driver would read it back (index + 0x80).
    uint16_t voice_reg16(int voice, uint8_t reg) {
        GusPorts ports = GusPorts::at(GUS_PORT);
        ports.voice(uint32_t(voice));
        return ports.get16(uint8_t(reg | 0x80));
    }
    uint8_t voice_reg8(int voice, uint8_t reg) {
        GusPorts ports = GusPorts::at(GUS_PORT);
        ports.voice(uint32_t(voice));
        return ports.get8(uint8_t(reg | 0x80));
    }
    // The sample a voice is at (9 fraction bits dropped).
    uint32_t voice_address(int voice) {
        uint32_t high = voice_reg16(voice, GUS_POSITION), low = voice_reg16(voice, GUS_POSITION + 1);
        return ((high << 16 | low) >> 9) & 0xFFFFF;
    }

    // The Sample record `k` of instrument `i` (1-based) in the loaded module.
    uint8_t* sample_record(uint32_t i, uint32_t k = 0) {
        uint32_t s = player->first_sample_table[i - 1];
        for (uint32_t n = 0; n < k; ++n) s += read_u32(module.data() + s);
        return module.data() + s;
    }
    uint32_t device_address(uint32_t i, uint32_t k = 0) {
        return read_u32(sample_record(i, k) + SAMPLE_DEVICE_ADDRESS);
    }

    std::unique_ptr<PlayerState> player;
    DeviceRecord* device = nullptr;
    std::vector<uint8_t> module;
    std::vector<AudioFrame> frames;
    double rate = 0;
    platform::Gus* card_ = nullptr;
};

// Where the tests leave sound to listen to and measure: build/look/NAME.wav,
// 16-bit stereo at the card's rate.
inline void write_look_wav(const std::string& name, const std::vector<AudioFrame>& frames, double rate) {
    std::filesystem::path dir = std::filesystem::path(INTRO_BINARY_DIR) / "look";
    std::error_code ignored;  // several test processes may create it at once
    std::filesystem::create_directories(dir, ignored);
    std::FILE* f = std::fopen((dir / (name + ".wav")).c_str(), "wb");
    if (!f) return;
    uint32_t data = uint32_t(frames.size() * 4), hz = uint32_t(std::lrint(rate));
    auto u32 = [&](uint32_t v) { std::fwrite(&v, 4, 1, f); };
    auto u16 = [&](uint16_t v) { std::fwrite(&v, 2, 1, f); };
    std::fwrite("RIFF", 1, 4, f);
    u32(36 + data);
    std::fwrite("WAVEfmt ", 1, 8, f);
    u32(16);
    u16(1);
    u16(2);
    u32(hz);
    u32(hz * 4);
    u16(4);
    u16(16);
    std::fwrite("data", 1, 4, f);
    u32(data);
    std::fwrite(frames.data(), 4, frames.size(), f);
    std::fclose(f);
}

// A looping 16-bit sine sample: `periods` periods of `period` frames at
// `amplitude`, from `phase` (radians).
inline SongSample sine_sample(uint32_t period, uint32_t periods, double amplitude = 30000, double phase = 0) {
    SongSample s;
    s.flags = SAMPLE_16BIT | SAMPLE_LOOP;
    for (uint32_t i = 0; i < period * periods; ++i)
        s.frames.push_back(
            int16_t(std::lrint(amplitude * std::sin(2 * M_PI * double(i) / double(period) + phase))));
    return s;
}

inline SongInstrument instrument_of(SongSample s) {
    SongInstrument ins;
    ins.samples.push_back(std::move(s));
    return ins;
}

inline std::vector<int16_t> left_of(const std::vector<AudioFrame>& f, size_t from = 0, size_t to = SIZE_MAX) {
    std::vector<int16_t> out;
    for (size_t i = from; i < std::min(to, f.size()); ++i) out.push_back(f[i].left);
    return out;
}
inline std::vector<int16_t> right_of(const std::vector<AudioFrame>& f, size_t from = 0,
                                     size_t to = SIZE_MAX) {
    std::vector<int16_t> out;
    for (size_t i = from; i < std::min(to, f.size()); ++i) out.push_back(f[i].right);
    return out;
}

inline int peak_of(const std::vector<int16_t>& s) {
    int p = 0;
    for (int16_t x : s) p = std::max(p, std::abs(int(x)));
    return p;
}
// Half the distance from the lowest to the highest frame.
inline double amplitude_of(const std::vector<int16_t>& s) {
    if (s.empty()) return 0;
    auto [lo, hi] = std::minmax_element(s.begin(), s.end());
    return (double(*hi) - double(*lo)) / 2;
}

// The largest step between neighbouring frames: a click shows as a step
// far above what the music's own slopes make.
inline int largest_step(const std::vector<int16_t>& s) {
    int d = 0;
    for (size_t i = 1; i < s.size(); ++i) d = std::max(d, std::abs(int(s[i]) - int(s[i - 1])));
    return d;
}

}  // namespace sound_test
