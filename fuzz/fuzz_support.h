// What the fuzz targets share: the entry points every target defines, a
// booted virtual PC, a host folder behind "data\", the embedded images one
// by one, a memory texture stream, a byte reader for generated inputs, and
// the check that turns a broken promise into a crash the fuzzer keeps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/machine/settings.h"

namespace sound {
struct PlayerState;
}

// The two entry points of an OSS-Fuzz style target; libFuzzer calls them, and
// so does replay_main.cpp in the builds without libFuzzer.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace fuzz {

// A promise of the code under test that the input broke: prints the fact and
// aborts, which the fuzzer reports and keeps like any crash.
[[noreturn]] void broken(const char* what);
inline void expect(bool promise, const char* what) {
    if (!promise) broken(what);
}

// What a playing replay promises after every tick: the song position and row
// inside the song (or a pending jump's target), every channel's final volume
// and panning within their ranges.
void expect_player_in_range(const sound::PlayerState& p);

// The virtual PC the targets run on: stepped time, no echo of its console to
// the terminal, Space held from the start (so that a mode search ends its
// pause at once), `high_kib` of extended memory and `data_dir` behind
// "data\" (empty: the default).
platform::Settings quiet_settings(uint32_t high_kib = 8192, const std::string& data_dir = "");

// A 320x240 picture of 4-byte pixels with every byte value in it, for the
// conversions into display memory.
const std::vector<uint8_t>& test_picture();

// A fresh folder under the system's temporary folder, made once per process
// and removed at exit.
const std::string& scratch_folder();
// Writes `bytes` to scratch_folder()/name.
void write_scratch(const std::string& name, std::span<const uint8_t> bytes);

// The nine ColoRIX images of the embedded world, each as its own byte span,
// and the names scene 0's texture list gives them.
const std::vector<std::span<const uint8_t>>& world_images();
const std::vector<std::string>& world_image_names();

// A texture stream in memory for engine::read_hook and rewind_hook.
struct HookStream {
    std::span<const uint8_t> bytes;
    size_t cursor = 0;
};
// Installs both hooks over `stream` (which must outlive the loads).
void install_hooks(HookStream& stream);
// Removes both hooks.
void remove_hooks();

// Takes bytes of an input as numbers; once the input runs out every read
// gives 0, so any input, even an empty one, makes a whole value.
class Reader {
public:
    Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    uint8_t u8() { return at_ < size_ ? data_[at_++] : 0; }
    uint16_t u16() { return uint16_t(u8() | u8() << 8); }
    uint32_t u32() { return uint32_t(u16()) | uint32_t(u16()) << 16; }
    // A whole number in lo..hi, from as few bytes as the span needs.
    uint32_t range(uint32_t lo, uint32_t hi) {
        if (hi <= lo) return lo;
        uint64_t span = uint64_t(hi) - lo + 1;
        uint32_t raw = span <= 256 ? u8() : span <= 65536 ? u16() : u32();
        return lo + uint32_t(raw % span);
    }
    // A real number in lo..hi, in 65,536 steps.
    float real(float lo, float hi) { return lo + (hi - lo) * float(u16()) / 65535.0f; }
    bool flag() { return u8() & 1; }
    size_t left() const { return size_ - at_; }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

}  // namespace fuzz

namespace engine {
struct EngineState;
}

namespace fuzz {

// The engine as engine_init leaves it on a PC booted from `settings`: the PC
// is booted and the engine started on the first call only; every later call
// gives the extended pool back to the mark it had then and the state its
// value, so that inputs run one after another without a boot each.
engine::EngineState& fresh_engine(const platform::Settings& settings);

// What a refused scene load must leave as it was: the counts, the object
// and texture tables and the extended pool's mark.
class EngineSnapshot {
public:
    explicit EngineSnapshot(const engine::EngineState& state);
    bool operator==(const EngineSnapshot&) const = default;

private:
    std::vector<uint8_t> bytes_;
};

// The loader's promises about what it stored: every face and segment names
// vertices of its own object, every face a loaded texture (or texture 0),
// positions, radii and normals finite, every texture with its image.
void expect_loaded_state(const engine::EngineState& state);

}  // namespace fuzz
