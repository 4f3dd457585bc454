// An editable form of a module for the tools and tests: song_write lays it
// out in the module layout (guard frames included), song_read takes a checked
// module apart again.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sound/module.h"

namespace authoring {

struct CellEntry {
    uint8_t type;  // NOTE_ENTRY | note, NOTE_ENTRY alone, or a Command
    uint8_t param;
    bool operator==(const CellEntry&) const = default;
};

using Cell = std::vector<CellEntry>;

struct SongPattern {
    uint32_t rows = 64;
    std::vector<Cell> cells;  // rows x channel_count, row by row; empty = all cells empty

    Cell& cell(uint32_t row, uint32_t channel, uint32_t channel_count);
    const Cell* find(uint32_t row, uint32_t channel, uint32_t channel_count) const;
    bool operator==(const SongPattern&) const = default;
};

struct EnvelopePoint {
    uint16_t ticks;  // since the previous point; 0 for point 0
    uint16_t value;  // 0..256
    bool operator==(const EnvelopePoint&) const = default;
};

struct SongEnvelope {
    std::vector<EnvelopePoint> points;  // 1..256
    uint8_t sustain = sound::ENVELOPE_NONE;
    uint8_t loop_start = 0;
    uint8_t loop_end = sound::ENVELOPE_NONE;
    bool operator==(const SongEnvelope&) const = default;
};

struct AutoVibrato {
    uint8_t waveform = 0;  // 0 sine, 1 square, 2 ramp down, 3 ramp up
    uint8_t sweep = 0;
    uint8_t depth = 0;
    uint8_t rate = 0;
    bool operator==(const AutoVibrato&) const = default;
};

struct SongSample {
    uint32_t loop_start = 0;
    uint8_t flags = 0;         // SAMPLE_16BIT, SAMPLE_LOOP, SAMPLE_PINGPONG
    int8_t finetune = 0;       // 1/64 semitone
    int8_t relative_note = 0;  // semitones
    uint8_t volume = 64;
    uint8_t panning = 128;
    std::vector<int16_t> frames;  // without guard frames; a looping sample ends at its loop end
    bool operator==(const SongSample&) const = default;
};

struct SongInstrument {
    std::optional<std::array<uint8_t, sound::SAMPLE_MAP_SIZE>> sample_map;
    std::optional<SongEnvelope> volume_envelope;
    uint16_t fadeout = 0;  // per tick after key-off, from 32,768
    std::optional<SongEnvelope> panning_envelope;
    std::optional<AutoVibrato> auto_vibrato;
    std::vector<SongSample> samples;  // none: an empty instrument
    bool operator==(const SongInstrument&) const = default;
};

struct Song {
    uint32_t channel_count = 4;
    uint32_t restart_position = 0;
    uint32_t flags = sound::LINEAR_FREQUENCIES;
    uint32_t speed = 6;
    uint32_t bpm = 125;
    std::vector<uint8_t> orders;
    std::vector<SongPattern> patterns;
    std::vector<SongInstrument> instruments;  // numbered from 1
    bool operator==(const Song&) const = default;
};

// Lays the song out; false with a message when it exceeds what the layout
// holds (orders, patterns, instruments, channels, entries per cell, ...).
bool song_write(const Song& song, std::vector<uint8_t>& out, std::string& error);

// Takes a module apart; the bytes go through module_check first. Guard frames
// are dropped, device fields ignored.
bool song_read(const uint8_t* data, size_t size, Song& song, sound::ModuleCheck& check);

}  // namespace authoring
