// The song text after parsing and before assembly: settings, instrument
// definitions, tracks and patterns, each line keeping where it came from.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "authoring/song.h"
#include "authoring/song_text.h"
#include "authoring/synth.h"

namespace authoring {

struct Origin {
    const std::string* file = nullptr;
    int line = 0;
    std::string where() const { return (file ? *file : std::string("?")) + ":" + std::to_string(line); }
};

// One row of a track. Commands that act on the note of their cell (note
// delay, tone portamento) are kept apart: they are stored before the note.
struct TrackRow {
    uint32_t row = 0;
    int note = 0;  // 1..120 as written (1..96 is checked where the cell is placed), 0 none
    bool key_off = false;
    std::string instrument;           // name or number as written, empty for none
    int delay = -1;                   // note delay in ticks, -1 none
    int glide = -1;                   // tone portamento speed, -1 none
    int off = -1;                     // key-off after this many ticks, -1 none
    int accent = -1;                  // volume in percent of the instrument's, -1 none
    std::vector<CellEntry> commands;  // after the note, in written order
    Origin origin;
};

struct Track {
    std::string name;
    uint32_t rows = 64;
    std::vector<TrackRow> cells;  // ascending rows
    Origin origin;
};

// A track placed in a channel: transposed by `transpose` semitones, played
// `repeat` times, its rows moved `shift` rows later (wrapping round the
// track), every note and key-off `delay` ticks late, volumes scaled to
// `volume` percent, notes that name an instrument given `instrument`
// instead and panned to `panning`.
struct TrackRef {
    std::string name;
    int transpose = 0;
    int repeat = 1;
    int shift = 0;
    int delay = 0;
    int volume = 100;
    int panning = -1;  // -1: the instrument's own
    std::string instrument;
    Origin origin;
};

// One channel of a pattern: layers of tracks, each played one after another;
// the cells of later layers are merged into those of the first.
struct PatternChannel {
    uint32_t channel = 0;
    std::vector<std::vector<TrackRef>> layers;
    Origin origin;
};

struct PatternDef {
    uint32_t number = 0;
    uint32_t rows = 64;
    std::vector<PatternChannel> channels;
    Origin origin;
};

struct EnvelopeDef {
    SongEnvelope envelope;
    uint16_t fadeout = 0;
};

struct InstrumentDef {
    uint32_t number = 0;
    std::string name;
    std::string generator;
    SynthParams params;
    Origin sample_origin;
    int bits = 8;
    int volume = 64;
    int gain = 100;  // percent of full scale the sample is stored at
    int panning = 128;
    int tune = 0;      // semitones on top of the generator's tuning
    int finetune = 0;  // 1/64 semitone on top of the generator's tuning
    std::optional<EnvelopeDef> volume_envelope;
    std::optional<EnvelopeDef> panning_envelope;
    std::optional<AutoVibrato> auto_vibrato;
    Origin origin;
};

struct Setting {
    int value = 0;
    Origin origin;  // line 0: not written
};

struct SongSource {
    Setting channels{4, {}};
    Setting speed{6, {}};
    Setting tempo{125, {}};
    Setting linear{1, {}};
    Setting restart{0, {}};
    Setting instruments{-1, {}};  // -1: the highest number defined
    std::vector<uint8_t> orders;
    Origin orders_origin;
    std::vector<InstrumentDef> instrument_defs;
    std::vector<Track> tracks;
    std::vector<PatternDef> patterns;
};

// Reads the texts into `out`; false with "file:line: what".
bool parse_song_text(const std::vector<SourceText>& sources, SongSource& out, std::string& error);

// Builds the song from the parsed source: samples, patterns, and the checks
// of what the replay engine plays badly.
bool assemble_song(const SongSource& source, Song& song, std::string& error);

}  // namespace authoring
