// The editable song: writing it in the module layout and reading it back.
#include "authoring/song.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/little_endian.h"

namespace authoring {

using namespace sound;

namespace {

// Converts between an editable Song and the bytes of a module, in both directions. song_write
// checks the header values, then lets the pattern and instrument writers append their records in
// order, each testing its own limits, and runs module_check over the result. song_read runs
// module_check first, and the read helpers rely on that: they follow counts and record sizes
// without bounds tests of their own. Writers and readers must agree on the field order, so a
// change to one side needs the same change to the other. A failing writer puts its reason in the
// error string and its false travels up to the caller.
__attribute__((format(printf, 2, 3))) bool fail(std::string& error, const char* format, ...) {
    char buffer[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    error = buffer;
    return false;
}

using platform::append_u16;
using platform::append_u32;
using platform::append_u8;

bool write_envelope(const SongEnvelope& e, bool volume, uint16_t fadeout, uint32_t instrument,
                    std::vector<uint8_t>& out, std::string& error) {
    const char* kind = volume ? "volume" : "panning";
    size_t n = e.points.size();
    if (n < 1 || n > 256)
        return fail(error, "instrument %u: %s envelope of %zu points (1..256)", instrument, kind, n);
    // The layout stores the index of the last point, not the count: 3 points give 2, and the full
    // 256 give 255, which still fits a byte.
    uint32_t last = uint32_t(n - 1);
    if (e.sustain != ENVELOPE_NONE && e.sustain > last)
        return fail(error, "instrument %u: %s envelope sustain point %u beyond its points", instrument, kind,
                    e.sustain);
    // The loop points are tested only when there is a loop end; without one, loop_start is written
    // as it stands.
    if (e.loop_end != ENVELOPE_NONE && (e.loop_end > last || e.loop_start > last))
        return fail(error, "instrument %u: %s envelope loop beyond its points", instrument, kind);
    append_u8(out, uint8_t(last));
    append_u8(out, e.sustain);
    append_u8(out, e.loop_start);
    append_u8(out, e.loop_end);
    for (size_t k = 0; k < n; ++k) {
        if (e.points[k].value > ENVELOPE_MAX_VALUE)
            return fail(error, "instrument %u: %s envelope value %u (0..256)", instrument, kind,
                        e.points[k].value);
        // Ticks count from the previous point and point 0 has none, so its field is written as 0
        // whatever the song holds.
        append_u16(out, k == 0 ? 0 : e.points[k].ticks);
        append_u16(out, e.points[k].value);
    }
    // Only the volume envelope carries the fadeout, right behind its points; read_instrument finds
    // it there through envelope_fadeout.
    if (volume) append_u16(out, fadeout);
    return true;
}

bool write_sample(const SongSample& s, uint32_t instrument, size_t index, std::vector<uint8_t>& out,
                  std::string& error) {
    if (s.flags & ~SAMPLE_FILE_FLAGS)
        return fail(error, "instrument %u sample %zu: flags 0x%02X", instrument, index, s.flags);
    uint64_t length = s.frames.size();
    // Keeps the record size below within 32 bits: at this limit a 16-bit sample takes 0xFFFE0000
    // bytes, which leaves room for the header and the guard frames.
    if (length > 0x7FFF'0000u) return fail(error, "instrument %u sample %zu: too long", instrument, index);
    bool loop = (s.flags & SAMPLE_LOOP) != 0;
    // Also refuses a looped sample without frames, so length - loop_start is at least 1 and the
    // remainder taken for the guard frames never divides by zero.
    if (loop && s.loop_start >= length)
        return fail(error, "instrument %u sample %zu: loop start %u outside its %llu frames", instrument,
                    index, s.loop_start, (unsigned long long)length);
    bool wide = (s.flags & SAMPLE_16BIT) != 0;
    // A copy, since the song is const and the guard frames are appended to it. length keeps the
    // count without them, and that is what the record states.
    std::vector<int16_t> frames = s.frames;
    // The guard frames are what an interpolating reader meets past the loop
    // end (the mixer and the card read one frame ahead of the position):
    // a forward loop goes on with its start, wrapping within the loop; a
    // ping-pong loop turns at its end, so the frames mirror back from the
    // last one; a sample without a loop falls silent.
    const bool pingpong = loop && (s.flags & SAMPLE_PINGPONG);
    for (uint32_t k = 0; k < GUARD_FRAMES; ++k) {
        int16_t g = 0;
        if (length == 0 || !loop) {
            g = 0;
        } else if (!pingpong) {
            // With 10 frames and the loop start at 6, k = 0, 1, 2, 3, 4 reads frames 6, 7, 8, 9
            // and 6 again, so a loop shorter than the guard simply repeats.
            g = frames[s.loop_start + k % (length - s.loop_start)];
        } else {
            // With 10 frames and the loop start at 6 this reads 9, 8, 7, 6 and then stays at 6.
            // The subtraction is signed so that it can pass below zero before max brings it back
            // to the loop start.
            g = frames[std::max<int64_t>(int64_t(length) - 1 - k, s.loop_start)];
        }
        frames.push_back(g);
    }
    // The size covers header, frames and guard frames; read_instrument steps from one sample to
    // the next by it.
    append_u32(out, uint32_t(SAMPLE_HEADER_SIZE + frames.size() * (wide ? 2 : 1)));
    append_u32(out, loop ? s.loop_start : 0);
    append_u32(out, uint32_t(length));
    append_u32(out, 0);
    append_u8(out, s.flags);
    append_u8(out, uint8_t(s.finetune));
    append_u8(out, uint8_t(s.relative_note));
    append_u8(out, s.volume);
    append_u8(out, s.panning);
    append_u8(out, 0);
    for (int16_t f : frames) {
        // An 8-bit sample keeps only the low byte of each frame, so its frames must already lie in
        // -128..127. read_sample widens them again with their sign.
        if (wide) append_u16(out, uint16_t(f));
        else append_u8(out, uint8_t(int8_t(f)));
    }
    return true;
}

// What the header holds: false with the reason when the song exceeds it.
bool check_header(const Song& song, std::string& error) {
    if (song.orders.empty() || song.orders.size() > MAX_ORDERS)
        return fail(error, "%zu orders (1..256)", song.orders.size());
    // The restart position is an index into the orders, so with 4 orders the highest that passes
    // is 3.
    if (song.restart_position >= song.orders.size())
        return fail(error, "restart position %u beyond the %zu orders", song.restart_position,
                    song.orders.size());
    if (song.channel_count < 1 || song.channel_count > MAX_CHANNELS)
        return fail(error, "%u channels; the module layout holds 1..32", song.channel_count);
    if (song.patterns.empty() || song.patterns.size() > MAX_PATTERNS)
        return fail(error, "%zu patterns; the module layout holds 1..256", song.patterns.size());
    if (song.instruments.empty() || song.instruments.size() > MAX_INSTRUMENTS)
        return fail(error, "%zu instruments; the module layout holds 1..128", song.instruments.size());
    if (song.speed < 1 || song.speed > 255) return fail(error, "speed %u (1..255)", song.speed);
    if (song.bpm > 1000) return fail(error, "tempo %u BPM (at most 1000)", song.bpm);
    return true;
}

// One cell: its entry count and entries, each checked against the layout.
bool write_cell(const Cell& c, size_t p, uint32_t row, uint32_t ch, uint32_t instruments,
                std::vector<uint8_t>& out, std::string& error) {
    if (c.size() > MAX_CELL_ENTRIES)
        return fail(error, "pattern %zu row %u channel %u: %zu entries; the layout holds at most 8", p, row,
                    ch, c.size());
    append_u8(out, uint8_t(c.size()));
    for (const CellEntry& e : c) {
        // The NOTE_ENTRY bit marks a note, with the note number in the low 7 bits and the
        // instrument in param. Note 0 and instrument 0 both pass, so an entry may carry either one
        // alone.
        if (e.type & NOTE_ENTRY) {
            if ((e.type & 0x7F) > NOTE_COUNT)
                return fail(error, "pattern %zu row %u channel %u: note %u", p, row, ch, e.type & 0x7F);
            if (e.param > instruments)
                return fail(error, "pattern %zu row %u channel %u: instrument %u of %u", p, row, ch, e.param,
                            instruments);
        } else if (e.type > LAST_COMMAND_TYPE) {
            return fail(error, "pattern %zu row %u channel %u: command 0x%02X", p, row, ch, e.type);
        }
        append_u8(out, e.type);
        append_u8(out, e.param);
    }
    return true;
}

// Pattern p as its record: size, rows, and the rows when any cell holds
// something.
bool write_pattern(const SongPattern& pat, size_t p, uint32_t channels, uint32_t instruments,
                   std::vector<uint8_t>& out, std::string& error) {
    if (pat.rows < 1 || pat.rows > MAX_PATTERN_ROWS)
        return fail(error, "pattern %zu: %u rows (1..256)", p, pat.rows);
    // No cells at all is the short form of an empty pattern; otherwise there must be exactly one
    // cell per row and channel, as the indexing below relies on it.
    if (!pat.cells.empty() && pat.cells.size() != size_t(pat.rows) * channels)
        return fail(error, "pattern %zu: %zu cells for %u rows of %u channels", p, pat.cells.size(), pat.rows,
                    channels);
    bool any = false;
    // Cells that exist but hold nothing count as an empty pattern too. Such a pattern is read back
    // with no cells, so it does not compare equal to the one written.
    for (const Cell& c : pat.cells) any = any || !c.empty();
    // An offset and not a pointer, because the appends below may move the vector's storage.
    size_t start = out.size();
    append_u32(out, 0);
    append_u32(out, pat.rows);
    if (any) {
        for (uint32_t row = 0; row < pat.rows; ++row) {
            for (uint32_t ch = 0; ch < channels; ++ch) {
                // Cells lie row by row: with 4 channels, row 2 channel 1 is cell 9.
                if (!write_cell(pat.cells[size_t(row) * channels + ch], p, row, ch, instruments, out, error))
                    return false;
            }
        }
    }
    // Replaces the placeholder now that the record's length is known. The size includes these 4
    // bytes themselves, and song_read adds it to reach the next pattern.
    write_u32(out.data() + start, uint32_t(out.size() - start));
    return true;
}

// Instrument i as its record: sample count, flags, the flagged parts and
// the samples.
bool write_instrument(const SongInstrument& ins, uint32_t i, std::vector<uint8_t>& out, std::string& error) {
    if (ins.samples.size() > 255)
        return fail(error, "instrument %u: %zu samples (at most 255)", i, ins.samples.size());
    // An instrument without samples is just these two zero bytes. Envelopes, sample map or vibrato
    // set on it are not written and do not come back.
    if (ins.samples.empty()) {
        append_u8(out, 0);
        append_u8(out, 0);
        return true;
    }
    // The flags tell the reader which optional parts follow. The parts must come in the order map,
    // volume envelope, panning envelope, vibrato, since nothing else marks where one starts.
    uint8_t flags = (ins.sample_map ? INSTRUMENT_SAMPLE_MAP : 0) |
                    (ins.volume_envelope ? INSTRUMENT_VOLUME_ENVELOPE : 0) |
                    (ins.panning_envelope ? INSTRUMENT_PANNING_ENVELOPE : 0) |
                    (ins.auto_vibrato ? INSTRUMENT_AUTO_VIBRATO : 0);
    append_u8(out, uint8_t(ins.samples.size()));
    append_u8(out, flags);
    if (ins.sample_map) out.insert(out.end(), ins.sample_map->begin(), ins.sample_map->end());
    if (ins.volume_envelope && !write_envelope(*ins.volume_envelope, true, ins.fadeout, i, out, error))
        return false;
    if (ins.panning_envelope && !write_envelope(*ins.panning_envelope, false, 0, i, out, error)) return false;
    if (ins.auto_vibrato) {
        const AutoVibrato& a = *ins.auto_vibrato;
        if (a.waveform > 3)
            return fail(error, "instrument %u: auto-vibrato waveform %u (0..3)", i, a.waveform);
        append_u8(out, a.waveform);
        append_u8(out, a.sweep);
        append_u8(out, a.depth);
        append_u8(out, a.rate);
    }
    for (size_t k = 0; k < ins.samples.size(); ++k)
        if (!write_sample(ins.samples[k], i, k, out, error)) return false;
    // Tested after each instrument, so the total is held to the limit before the next one is
    // added.
    if (out.size() > UINT32_MAX / 2) return fail(error, "the module would exceed 2 GiB");
    return true;
}

// The pattern record at `at` of a checked module.
SongPattern read_pattern(const uint8_t* data, size_t at, uint32_t channels) {
    uint32_t record = read_u32(data + at);
    SongPattern pat;
    pat.rows = read_u32(data + at + 4);
    // A record no longer than its header is an empty pattern, and its cells stay unallocated.
    // Otherwise every cell has at least its count byte, even when it holds no entries.
    if (record > PATTERN_HEADER_SIZE) {
        size_t q = at + PATTERN_HEADER_SIZE;
        pat.cells.resize(size_t(pat.rows) * channels);
        for (Cell& c : pat.cells) {
            uint8_t n = data[q++];
            // Each entry takes 2 bytes, so a cell of 3 entries moves q by 7 with its count byte.
            for (uint8_t k = 0; k < n; ++k, q += 2) c.push_back({data[q], data[q + 1]});
        }
    }
    return pat;
}

// The envelope record at `e` of a checked module.
SongEnvelope read_envelope(const uint8_t* e) {
    SongEnvelope envelope;
    uint8_t last = e[ENVELOPE_LAST_POINT];
    envelope.sustain = e[ENVELOPE_SUSTAIN];
    envelope.loop_start = e[ENVELOPE_LOOP_START];
    envelope.loop_end = e[ENVELOPE_LOOP_END];
    // k is wider than last on purpose: with last at 255 a uint8_t counter would wrap and the loop
    // would not end.
    for (uint32_t k = 0; k <= last; ++k) {
        const uint8_t* point = e + envelope_point(k);
        envelope.points.push_back(
            {read_u16(point + ENVELOPE_POINT_TICKS), read_u16(point + ENVELOPE_POINT_VALUE)});
    }
    return envelope;
}

// The sample record at `s` of a checked module, without its guard frames.
SongSample read_sample(const uint8_t* s) {
    SongSample smp;
    smp.flags = s[SAMPLE_FLAGS] & SAMPLE_FILE_FLAGS;
    // Without the loop flag the start is taken as 0, which is also what write_sample stores then.
    smp.loop_start = (smp.flags & SAMPLE_LOOP) ? read_u32(s + SAMPLE_LOOP_START) : 0;
    smp.finetune = int8_t(s[SAMPLE_FINETUNE]);
    smp.relative_note = int8_t(s[SAMPLE_RELATIVE_NOTE]);
    smp.volume = s[SAMPLE_VOLUME];
    smp.panning = s[SAMPLE_PANNING];
    uint32_t length = read_u32(s + SAMPLE_LENGTH);
    // length counts frames, not bytes, and leaves out the guard frames that follow them, so those
    // are never copied.
    smp.frames.resize(length);
    const uint8_t* f = s + SAMPLE_HEADER_SIZE;
    for (uint32_t n = 0; n < length; ++n)
        smp.frames[n] = (smp.flags & SAMPLE_16BIT) ? int16_t(read_u16(f + 2 * n)) : int16_t(int8_t(f[n]));
    return smp;
}

// The instrument record at `at` of a checked module; `at` moves past it.
SongInstrument read_instrument(const uint8_t* data, size_t& at) {
    SongInstrument ins;
    uint8_t samples = data[at + INSTRUMENT_SAMPLE_COUNT], flags = data[at + INSTRUMENT_FLAGS];
    at += INSTRUMENT_HEADER_SIZE;
    // An empty instrument ends after its header, so no flagged part may be looked for.
    if (samples == 0) return ins;
    if (flags & INSTRUMENT_SAMPLE_MAP) {
        ins.sample_map.emplace();
        std::memcpy(ins.sample_map->data(), data + at, SAMPLE_MAP_SIZE);
        at += SAMPLE_MAP_SIZE;
    }
    if (flags & INSTRUMENT_VOLUME_ENVELOPE) {
        uint8_t last = data[at + ENVELOPE_LAST_POINT];
        ins.volume_envelope = read_envelope(data + at);
        // The fadeout's place depends on the number of points, hence the last point's index is
        // read first.
        ins.fadeout = read_u16(data + at + envelope_fadeout(last));
        at += envelope_size(last, true);
    }
    if (flags & INSTRUMENT_PANNING_ENVELOPE) {
        ins.panning_envelope = read_envelope(data + at);
        at += envelope_size(data[at + ENVELOPE_LAST_POINT], false);
    }
    if (flags & INSTRUMENT_AUTO_VIBRATO) {
        const uint8_t* v = data + at;
        ins.auto_vibrato = AutoVibrato{v[AUTO_VIBRATO_WAVEFORM], v[AUTO_VIBRATO_SWEEP], v[AUTO_VIBRATO_DEPTH],
                                       v[AUTO_VIBRATO_RATE]};
        at += AUTO_VIBRATO_SIZE;
    }
    for (uint8_t k = 0; k < samples; ++k) {
        ins.samples.push_back(read_sample(data + at));
        // Steps by the stored record size, which takes in the guard frames that read_sample left
        // unread.
        at += read_u32(data + at + SAMPLE_RECORD_SIZE);
    }
    return ins;
}

}  // namespace

// Allocates the cells on first use, so an empty pattern can be written to at once. Resizing keeps
// each cell's index, not its row and channel, so one pattern must always be used with the same
// channel count. The reference lasts until the cells are resized; row and channel must lie inside
// the pattern.
Cell& SongPattern::cell(uint32_t row, uint32_t channel, uint32_t channel_count) {
    if (cells.size() != size_t(rows) * channel_count) cells.resize(size_t(rows) * channel_count);
    return cells[size_t(row) * channel_count + channel];
}

// Looks without allocating: null means the index lies past the stored cells, as it does throughout
// a pattern that has none.
const Cell* SongPattern::find(uint32_t row, uint32_t channel, uint32_t channel_count) const {
    size_t i = size_t(row) * channel_count + channel;
    return i < cells.size() ? &cells[i] : nullptr;
}

bool song_write(const Song& song, std::vector<uint8_t>& out, std::string& error) {
    // Earlier contents are dropped at once, and after a failure out may hold part of a module;
    // only a true result makes it usable.
    out.clear();
    if (!check_header(song, error)) return false;
    const uint32_t channels = song.channel_count;
    const uint32_t instruments = uint32_t(song.instruments.size());
    // These eight values must stand in the order of ModuleHeader, because song_read copies the
    // header as one block.
    append_u32(out, uint32_t(song.orders.size()));
    append_u32(out, song.restart_position);
    append_u32(out, channels);
    append_u32(out, uint32_t(song.patterns.size()));
    append_u32(out, instruments);
    append_u32(out, song.flags);
    append_u32(out, song.speed);
    append_u32(out, song.bpm);
    out.insert(out.end(), song.orders.begin(), song.orders.end());
    for (size_t p = 0; p < song.patterns.size(); ++p) {
        if (!write_pattern(song.patterns[p], p, channels, instruments, out, error)) return false;
    }
    // Counts from 1 so that messages carry the number that cells use; the vector itself starts at
    // 0.
    for (uint32_t i = 1; i <= instruments; ++i) {
        if (!write_instrument(song.instruments[i - 1], i, out, error)) return false;
    }
    ModuleCheck check;
    // The writers test field by field; this last pass puts the whole module through the same check
    // that song_read applies before reading.
    if (!module_check(out.data(), out.size(), check))
        return fail(error, "written module fails its check: %s", check.message);
    return true;
}

bool song_read(const uint8_t* data, size_t size, Song& song, ModuleCheck& check) {
    // Must come first, since every read below trusts the sizes in the data. On failure the song is
    // left untouched.
    if (!module_check(data, size, check)) return false;
    song = Song{};
    ModuleHeader h;
    // Copied out rather than read through a cast pointer, so data needs no particular alignment.
    std::memcpy(&h, data, sizeof h);
    song.channel_count = h.channel_count;
    song.restart_position = h.restart_position;
    song.flags = h.flags;
    song.speed = h.speed;
    song.bpm = h.bpm;
    size_t at = sizeof h;
    song.orders.assign(data + at, data + at + h.song_length);
    at += h.song_length;
    for (uint32_t p = 0; p < h.pattern_count; ++p) {
        song.patterns.push_back(read_pattern(data, at, h.channel_count));
        at += read_u32(data + at);
    }
    // read_instrument moves `at` itself, unlike read_pattern, whose record size is added by the
    // loop above.
    for (uint32_t i = 1; i <= h.instrument_count; ++i) song.instruments.push_back(read_instrument(data, at));
    return true;
}

}  // namespace authoring
