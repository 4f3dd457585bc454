// The song's assembly: instruments with their synthesized samples, patterns
// laid out from the tracks their channels play, and the refusals of what the
// replay engine plays badly, each naming the pattern, row and channel.
#include <algorithm>
#include <cmath>
#include <map>

#include "authoring/notes.h"
#include "authoring/song_source.h"
#include "sound/player_state.h"

namespace authoring {

namespace {

// Builds a Song from a song source, refusing what would not play as written. assemble_song sets
// the header values, then builds the instruments, then the patterns; that order matters, because
// placing a track row looks up instrument numbers and default volumes. For each pattern, track
// rows become cells through place_row, layers are joined by merge_cell, and the finished grid goes
// through the row and loop checks. A Context carries the source, the song and the lookup maps
// through all steps. The first refusal stores its message there and the false result ends the
// assembly, leaving the song partly filled.
constexpr uint32_t MIN_TEMPO = 32;  // the engine raises lower tempos to this
constexpr uint32_t MAX_GLOBAL_VOLUME = 64;

// Holds references and pointers into the source and the song, so it must not outlive the
// assemble_song call that makes it.
struct Context {
    const SongSource& src;
    Song& song;
    std::string& error;
    std::map<std::string, uint32_t> instrument_numbers;  // names and numbers as written
    std::map<std::string, const Track*> tracks;
    uint32_t instrument_count = 0;

    // Returns false so that a caller can report and leave in one statement; the origin puts the
    // source position in front of the message.
    bool fail(const Origin& o, const std::string& what) {
        error = o.where() + ": " + what;
        return false;
    }
};

std::string cell_name(uint32_t pattern, uint32_t row, uint32_t channel) {
    return "pattern " + std::to_string(pattern) + " row " + std::to_string(row) + " channel " +
           std::to_string(channel);
}

// ---- instruments ---------------------------------------------------------

bool build_instrument(Context& cx, const InstrumentDef& d, SongInstrument& out) {
    if (d.generator.empty()) return cx.fail(d.origin, "instrument " + d.name + " has no sample line");
    SynthSample synth;
    std::string why;
    if (!synthesize(d.generator, d.params, synth, why)) return cx.fail(d.sample_origin, why);
    SongSample s;
    bool wide = d.bits == 16;
    // Frames of -1..1 are scaled to the sample's width and by the gain in percent. For 8 bits at
    // gain 50 the scale is 63.5, so 1.0 becomes 64 and -1.0 becomes -63, as floor(x + 0.5) rounds
    // halves upwards.
    double scale = (wide ? 32767.0 : 127.0) * d.gain / 100.0;
    for (double v : synth.frames) s.frames.push_back(int16_t(std::floor(v * scale + 0.5)));
    if (synth.loop) {
        // A loop runs from its start to the last frame, so a start at or past the end leaves
        // nothing to repeat.
        if (synth.loop_start >= s.frames.size())
            return cx.fail(d.sample_origin, "the sample's loop has length 0");
        s.flags |= sound::SAMPLE_LOOP;
        s.loop_start = synth.loop_start;
    }
    if (wide) s.flags |= sound::SAMPLE_16BIT;
    // Summed as int so that the range tests see the true value before it is narrowed to 8 bits. A
    // finetune of 100 on top of 50 is refused as 150, not carried over into a semitone.
    int relative = synth.relative_note + d.tune, finetune = synth.finetune + d.finetune;
    if (relative < -96 || relative > 95)
        return cx.fail(d.origin, "tune takes the relative note outside -96..95");
    if (finetune < -128 || finetune > 127) return cx.fail(d.origin, "finetune outside -128..127");
    s.relative_note = int8_t(relative);
    s.finetune = int8_t(finetune);
    s.volume = uint8_t(d.volume);
    s.panning = uint8_t(d.panning);
    // The instrument gets this one sample, which place_row later reads as samples[0] for the
    // default volume.
    out.samples.push_back(std::move(s));
    if (d.volume_envelope) {
        out.volume_envelope = d.volume_envelope->envelope;
        out.fadeout = d.volume_envelope->fadeout;
    }
    if (d.panning_envelope) out.panning_envelope = d.panning_envelope->envelope;
    out.auto_vibrato = d.auto_vibrato;
    return true;
}

bool build_instruments(Context& cx) {
    int highest = 0;
    for (const InstrumentDef& d : cx.src.instrument_defs) highest = std::max(highest, int(d.number));
    // A declared count wins; otherwise the highest number used sets it, with at least 1 because
    // song_write refuses a song without instruments. Definitions 1 and 5 alone give 5 instruments,
    // of which 2 to 4 stay empty.
    int count = cx.src.instruments.value > 0 ? cx.src.instruments.value : std::max(highest, 1);
    cx.instrument_count = uint32_t(count);
    cx.song.instruments.assign(size_t(count), SongInstrument{});
    for (const InstrumentDef& d : cx.src.instrument_defs) {
        if (int(d.number) > count)
            return cx.fail(d.origin, "instrument " + std::to_string(d.number) + " is above the " +
                                         std::to_string(count) + " instruments of the song");
        cx.instrument_numbers[d.name] = d.number;
        // Instrument numbers start at 1 while the vector starts at 0, so number 0 must not reach
        // this point.
        if (!build_instrument(cx, d, cx.song.instruments[d.number - 1])) return false;
    }
    return true;
}

// ---- cells ---------------------------------------------------------------

bool has_speed_commands(const SongSource& src) {
    // Looks through all tracks, whether a pattern plays them or not. One speed command anywhere
    // means that song.speed no longer tells how many ticks a row has, so assemble_song then turns
    // the delay checks off.
    for (const Track& t : src.tracks)
        for (const TrackRow& r : t.cells)
            for (const CellEntry& e : r.commands)
                if (e.type == sound::SET_SPEED) return true;
    return false;
}

// The entries of one track row placed through `ref`, in the order the
// player runs them: note delay, tone portamento, the note, its volume, the
// written commands, then a key-off that waits for its tick.
bool place_row(Context& cx, const TrackRow& r, const TrackRef& ref, const std::string& where,
               bool check_delays, Cell& cell) {
    auto refuse = [&](const std::string& what) { return cx.fail(r.origin, where + ": " + what); };
    uint32_t instrument = 0;
    if (!r.instrument.empty()) {
        // The reference's instrument replaces the one in the row, but only where the row names
        // one; rows without an instrument stay without.
        const std::string& written = ref.instrument.empty() ? r.instrument : ref.instrument;
        // Names are tried before numbers, so an instrument called "3" is found by its name even
        // when its number is another.
        auto it = cx.instrument_numbers.find(written);
        int number = 0;
        if (it != cx.instrument_numbers.end()) {
            number = int(it->second);
        } else {
            bool digits =
                std::all_of(written.begin(), written.end(), [](char c) { return c >= '0' && c <= '9'; });
            // At most 4 digits are let through, which keeps std::stoi well inside the range of
            // int.
            if (!digits || written.size() > 4) return refuse("no instrument is called " + written);
            number = std::stoi(written);
        }
        if (number < 1 || uint32_t(number) > cx.instrument_count)
            return refuse("instrument " + std::to_string(number) + " is outside the song's 1.." +
                          std::to_string(cx.instrument_count));
        instrument = uint32_t(number);
    }
    int note = 0;
    if (r.note) {
        // Transposing applies only to a row that has a note, so note 0 keeps its meaning of no
        // note. Note 90 transposed by 7 gives 97 and is refused.
        note = r.note + ref.transpose;
        if (note < 1 || note > int(sound::NOTE_COUNT))
            return refuse("note " + std::to_string(note) + (ref.transpose ? " (after transposing)" : "") +
                          " is outside 1..96 (C-0..B-7)");
    }
    bool sounding = note || r.key_off || instrument;
    // A negative r.delay means none was written. The reference's delay is added only when the row
    // has a note, a key-off or an instrument: with 2 in the row and 3 in the reference such a row
    // waits 5 ticks, while a row of other commands waits 2.
    int delay = std::max(r.delay, 0) + (sounding ? ref.delay : 0);
    if (delay > 15) return refuse("a note delay of " + std::to_string(delay) + " ticks (at most 15)");
    // The ticks of a row count from 0, so at speed 6 a delay of 5 still plays and one of 6 does
    // not.
    if (check_delays && delay >= int(cx.song.speed))
        return refuse("a note delay of " + std::to_string(delay) + " ticks at speed " +
                      std::to_string(cx.song.speed) + ": what it delays never plays");

    cell.clear();
    // A delay holds back the entries behind it, so it has to stand first. A delay of 0 is left out
    // and saves one of the cell's few entries.
    if (delay > 0) cell.push_back({sound::NOTE_DELAY, uint8_t(delay)});
    // Only a negative glide means none; a glide of 0 is written as an entry.
    if (r.glide >= 0) cell.push_back({sound::TONE_PORTA, uint8_t(r.glide)});
    // An instrument without a note gives a bare NOTE_ENTRY with the instrument in param.
    if (note || instrument) cell.push_back({uint8_t(sound::NOTE_ENTRY | note), uint8_t(instrument)});
    if (r.key_off) cell.push_back({sound::KEY_OFF, 0});
    // Volumes: vol= as written, acc= in percent of the instrument's volume;
    // a track placed at another volume scales both, and gives every note
    // that names an instrument its scaled default volume.
    auto instrument_volume = [&cx](uint32_t number) {
        // Expects a number already checked against 1..instrument_count. An instrument without
        // samples counts as volume 64.
        const SongInstrument& ins = cx.song.instruments[number - 1];
        return ins.samples.empty() ? 64 : int(ins.samples[0].volume);
    };
    auto scaled = [](int v, int percent) {
        // Adding 50 rounds halves up: 33 at 50 percent is 1700 / 100 = 17. The result is held to
        // the highest volume, since a reference may ask for more than 100 percent.
        return uint8_t(std::min<int>((v * percent + 50) / 100, sound::MAX_VOLUME));
    };
    // Works on a copy because the same track row may be placed again through another reference
    // with another volume.
    std::vector<CellEntry> commands = r.commands;
    bool volume_written = false;
    for (CellEntry& e : commands) {
        if (e.type != sound::SET_VOLUME) continue;
        volume_written = true;
        e.param = scaled(e.param, ref.volume);
    }
    if (r.accent >= 0) {
        if (!instrument) return refuse("acc= needs an instrument in its cell");
        if (volume_written) return refuse("both vol= and acc= in one cell");
        // Both percentages are applied in one division, so rounding happens once: volume 64 with
        // accent 50 at track volume 50 gives (160000 + 5000) / 10000 = 16.
        int v = (instrument_volume(instrument) * r.accent * ref.volume + 5000) / 10000;
        cell.push_back({sound::SET_VOLUME, uint8_t(std::min<int>(v, sound::MAX_VOLUME))});
    } else if (ref.volume != 100 && !volume_written && instrument) {
        cell.push_back({sound::SET_VOLUME, scaled(instrument_volume(instrument), ref.volume)});
    }
    // Stands before the written commands, so a panning command written in the row runs after it.
    if (ref.panning >= 0 && instrument) cell.push_back({sound::SET_PANNING, uint8_t(ref.panning)});
    cell.insert(cell.end(), commands.begin(), commands.end());
    if (r.off >= 0) {
        // The key-off is written relative to the note, while its entry counts from the start of
        // the row, hence the sum: off 2 with a row delay of 1 and a reference delay of 1 waits
        // until tick 4.
        int off = r.off + std::max(r.delay, 0) + ref.delay;
        if (off > 15) return refuse("a key-off after " + std::to_string(off) + " ticks (at most 15)");
        if (check_delays && off >= int(cx.song.speed))
            return refuse("a key-off after " + std::to_string(off) + " ticks at speed " +
                          std::to_string(cx.song.speed) + ": it never happens");
        // At 0 ticks no delay entry is needed and the key-off simply closes the cell.
        if (off > 0) cell.push_back({sound::NOTE_DELAY, uint8_t(off)});
        cell.push_back({sound::KEY_OFF, 0});
    }
    // Refuses values the engine would not play as written, such as a tempo it would raise, so the
    // source never says one thing and the song another.
    for (const CellEntry& e : cell) {
        if (e.type == sound::SET_BPM && e.param < MIN_TEMPO)
            return refuse("tempo " + std::to_string(e.param) + " is below 32 BPM");
        if (e.type == sound::SET_GLOBAL_VOLUME && e.param > MAX_GLOBAL_VOLUME)
            return refuse("global volume " + std::to_string(e.param) + " is above 64");
    }
    return true;
}

// What one row does badly across its channels: two pattern loops, and a
// speed or pattern-delay change that follows a note delay (the row may then
// end before the delayed entries, or be stretched from inside a delay).
bool check_row(Context& cx, uint32_t pattern, uint32_t row, const SongPattern& p,
               const std::vector<const Origin*>& origins, uint32_t channels) {
    // Both variables live across the channels, which are visited in playing order. A delay in
    // channel 1 therefore refuses a speed change in channel 2, while a speed change in channel 0
    // passes. Two loops inside one cell are refused just like loops in two channels.
    int loop_channel = -1;
    int delay_channel = -1;
    for (uint32_t ch = 0; ch < channels; ++ch) {
        const Cell& cell = p.cells[size_t(row) * channels + ch];
        const Origin* o = origins[size_t(row) * channels + ch];
        for (const CellEntry& e : cell) {
            if (e.type == sound::PATTERN_LOOP) {
                if (loop_channel >= 0)
                    return cx.fail(*o, cell_name(pattern, row, ch) +
                                           ": two pattern loops on one row (the other in channel " +
                                           std::to_string(loop_channel) + ")");
                loop_channel = int(ch);
            }
            if (e.type == sound::NOTE_DELAY && delay_channel < 0) delay_channel = int(ch);
            if ((e.type == sound::SET_SPEED || e.type == sound::PATTERN_DELAY) && delay_channel >= 0)
                return cx.fail(*o, cell_name(pattern, row, ch) + ": a " +
                                       (e.type == sound::SET_SPEED ? "speed" : "pattern-delay") +
                                       " change after a note delay in the same row (channel " +
                                       std::to_string(delay_channel) + ")");
        }
    }
    return true;
}

// A loop end needs its start on an earlier row of the same pattern and
// channel: the loop's row is otherwise left from elsewhere, or the loop has
// no rows at all.
bool check_loops(Context& cx, uint32_t pattern, const SongPattern& p,
                 const std::vector<const Origin*>& origins, uint32_t channels) {
    for (uint32_t ch = 0; ch < channels; ++ch) {
        // Starts anew for each channel, as a loop start in one channel does not serve another. The
        // latest start stays in force after a loop end: with loop=0 on row 4, ends on rows 8 and
        // 12 both pass, but one on row 4 does not.
        int start = -1;
        for (uint32_t row = 0; row < p.rows; ++row) {
            for (const CellEntry& e : p.cells[size_t(row) * channels + ch]) {
                if (e.type != sound::PATTERN_LOOP) continue;
                if (e.param == 0) {
                    start = int(row);
                } else if (start < 0 || start >= int(row)) {
                    return cx.fail(
                        *origins[size_t(row) * channels + ch],
                        cell_name(pattern, row, ch) +
                            ": a pattern loop of length 0: no loop start (loop=0) on an earlier row of "
                            "this pattern and channel");
                }
            }
        }
    }
    return true;
}

// A cell's leading note delays and tone portamentos, its note entry, and the
// rest.
struct CellParts {
    Cell lead, note, rest;
};
// Takes entries from the front until one is neither a delay nor a tone portamento, then one note
// entry if it comes next. A key-off that waits behind a note keeps its delay in rest, which
// merge_cell uses to place it.
CellParts split_cell(const Cell& c) {
    CellParts parts;
    size_t i = 0;
    while (i < c.size() && (c[i].type == sound::NOTE_DELAY || c[i].type == sound::TONE_PORTA))
        parts.lead.push_back(c[i++]);
    if (i < c.size() && (c[i].type & sound::NOTE_ENTRY)) parts.note.push_back(c[i++]);
    parts.rest.assign(c.begin() + long(i), c.end());
    return parts;
}

// Finds a delay at any position, so it serves both for whole cells and for the rest part alone.
bool has_delay(const Cell& c) {
    return std::any_of(c.begin(), c.end(), [](const CellEntry& e) { return e.type == sound::NOTE_DELAY; });
}

// Merges a layer's cell into the cell below it: delays and tone portamentos
// first, then the one note, then the other entries, a waiting key-off last.
bool merge_cell(Context& cx, const Origin& o, const std::string& where, const Cell& upper, Cell& cell) {
    if (upper.empty()) return true;
    if (cell.empty()) {
        cell = upper;
        return true;
    }
    // With both cells split, the note test has to look at only one place in each, and the parts
    // can be joined kind by kind.
    CellParts a = split_cell(cell), b = split_cell(upper);
    if (!a.note.empty() && !b.note.empty()) return cx.fail(o, where + ": two layers put a note in one cell");
    // Covers leading delays and waiting key-offs alike. Past this test at most one of the two
    // cells has a delay, which the choice of order below relies on.
    if (has_delay(cell) && has_delay(upper))
        return cx.fail(o, where + ": two layers put a note delay in one cell");
    Cell merged = a.lead;
    merged.insert(merged.end(), b.lead.begin(), b.lead.end());
    merged.insert(merged.end(), a.note.begin(), a.note.end());
    merged.insert(merged.end(), b.note.begin(), b.note.end());
    // The rest that contains a delay goes last, because a delay also holds back what follows it.
    // If the lower rest is a delay of 3 and a key-off and the upper one sets the volume, the
    // volume comes first and does not wait for tick 3.
    const Cell& first = has_delay(a.rest) ? b.rest : a.rest;
    const Cell& second = has_delay(a.rest) ? a.rest : b.rest;
    merged.insert(merged.end(), first.begin(), first.end());
    merged.insert(merged.end(), second.begin(), second.end());
    cell = std::move(merged);
    return true;
}

bool build_pattern(Context& cx, const PatternDef& def, bool check_delays) {
    const uint32_t channels = cx.song.channel_count;
    SongPattern p;
    p.rows = def.rows;
    p.cells.assign(size_t(p.rows) * channels, Cell{});
    // Runs parallel to p.cells and gives each cell the source position to blame. The address of
    // def.origin doubles as the mark for a cell that no track row has claimed yet.
    std::vector<const Origin*> origins(p.cells.size(), &def.origin);
    for (const PatternChannel& pc : def.channels) {
        if (pc.channel >= channels)
            return cx.fail(pc.origin, "channel " + std::to_string(pc.channel) + " of a song of " +
                                          std::to_string(channels) + " channels");
        for (size_t layer = 0; layer < pc.layers.size(); ++layer) {
            // Each layer starts again at row 0 and lies over the earlier ones, whereas the tracks
            // inside a layer follow one another.
            uint32_t at = 0;
            for (const TrackRef& ref : pc.layers[layer]) {
                auto it = cx.tracks.find(ref.name);
                if (it == cx.tracks.end()) return cx.fail(ref.origin, "no track is called " + ref.name);
                const Track& t = *it->second;
                for (int k = 0; k < ref.repeat; ++k) {
                    // Tested for each repeat before anything is placed, so the cell index below
                    // stays inside the grid. Tracks may end early; the rows left over stay empty.
                    if (at + t.rows > p.rows)
                        return cx.fail(ref.origin, "channel " + std::to_string(pc.channel) +
                                                       ": the tracks run past the " + std::to_string(p.rows) +
                                                       " rows of pattern " + std::to_string(def.number));
                    for (const TrackRow& r : t.cells) {
                        // The shift turns the rows round within the track: in a 16-row track
                        // shifted by 4, row 14 lands on row 2 of the same repeat.
                        uint32_t row = at + (r.row + uint32_t(ref.shift)) % t.rows;
                        size_t i = size_t(row) * channels + pc.channel;
                        std::string where = cell_name(def.number, row, pc.channel);
                        Cell placed;
                        if (!place_row(cx, r, ref, where, check_delays, placed)) return false;
                        if (!merge_cell(cx, r.origin, where, placed, p.cells[i])) return false;
                        // The lowest layer that fills a cell gives its origin, and higher layers
                        // do not replace it.
                        if (layer == 0 || origins[i] == &def.origin) origins[i] = &r.origin;
                    }
                    at += t.rows;
                }
            }
        }
    }
    for (uint32_t row = 0; row < p.rows; ++row) {
        for (uint32_t ch = 0; ch < channels; ++ch) {
            size_t i = size_t(row) * channels + ch;
            // Can be judged only now, since each merged layer adds entries to a cell.
            if (p.cells[i].size() > sound::MAX_CELL_ENTRIES)
                return cx.fail(*origins[i], cell_name(def.number, row, ch) + ": " +
                                                std::to_string(p.cells[i].size()) +
                                                " entries in one cell; the layout holds at most 8");
        }
        // Needs the complete row, as it compares entries across all channels.
        if (!check_row(cx, def.number, row, p, origins, channels)) return false;
    }
    if (!check_loops(cx, def.number, p, origins, channels)) return false;
    bool any = std::any_of(p.cells.begin(), p.cells.end(), [](const Cell& c) { return !c.empty(); });
    // Brings an empty pattern into the short form without cells, the same form in which song_read
    // returns it.
    if (!any) p.cells.clear();
    cx.song.patterns[def.number] = std::move(p);
    return true;
}

}  // namespace

bool assemble_song(const SongSource& src, Song& song, std::string& error) {
    song = Song{};
    // Bound to the song just reset above, so everything the helpers build goes straight into the
    // caller's object.
    Context cx{src, song, error, {}, {}, 0};
    song.channel_count = uint32_t(src.channels.value);
    song.speed = uint32_t(src.speed.value);
    song.bpm = uint32_t(src.tempo.value);
    song.flags = src.linear.value ? sound::LINEAR_FREQUENCIES : 0;
    song.restart_position = uint32_t(src.restart.value);
    if (song.bpm < MIN_TEMPO)
        return cx.fail(src.tempo.origin, "tempo " + std::to_string(song.bpm) + " is below 32 BPM");
    if (src.orders.empty()) return cx.fail(src.orders_origin, "the song has no orders");
    if (src.orders.size() > sound::MAX_ORDERS) return cx.fail(src.orders_origin, "more than 256 orders");
    if (song.restart_position >= src.orders.size())
        return cx.fail(src.restart.origin, "restart " + std::to_string(song.restart_position) +
                                               " is beyond the " + std::to_string(src.orders.size()) +
                                               " orders");
    song.orders = src.orders;

    // Must run before any pattern is built: it fills the names, the count and the sample volumes
    // that place_row reads.
    if (!build_instruments(cx)) return false;
    // Keeps pointers to the source's tracks instead of copies; a name that came twice would lead
    // to the last track.
    for (const Track& t : src.tracks) cx.tracks[t.name] = &t;

    uint32_t highest = 0;
    for (const PatternDef& p : src.patterns) highest = std::max(highest, p.number);
    // Without this stop highest would stay 0 and pass for pattern 0, and the gap check below would
    // call back() on an empty vector.
    if (src.patterns.empty()) return cx.fail(src.orders_origin, "the song has no patterns");
    song.patterns.assign(highest + 1, SongPattern{});
    // Patterns may be defined in any order, so presence is marked first and gaps are sought
    // afterwards: numbers 0, 1 and 3 are refused because of 2.
    std::vector<bool> defined(highest + 1, false);
    for (const PatternDef& p : src.patterns) defined[p.number] = true;
    for (uint32_t n = 0; n <= highest; ++n)
        if (!defined[n])
            return cx.fail(src.patterns.back().origin,
                           "pattern " + std::to_string(n) +
                               " is not defined; patterns are numbered from 0 without gaps");
    // Comparing with the highest number is enough, as the loop above has shown that every number
    // up to it is defined.
    for (uint8_t o : src.orders)
        if (o > highest)
            return cx.fail(src.orders_origin,
                           "order names pattern " + std::to_string(o) + ", which is not defined");

    bool check_delays = !has_speed_commands(src);
    for (const PatternDef& p : src.patterns)
        if (!build_pattern(cx, p, check_delays)) return false;
    return true;
}

}  // namespace authoring
