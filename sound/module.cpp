// The module layout's walks: module_check for modules from outside, and
// module_load, which trusts what it is given.
#include "sound/module.h"

#include <cstdarg>
#include <cstdio>

#include "sound/player_state.h"
#include "sound/replay.h"

namespace sound {

namespace {

// A bounded walk over untrusted bytes: every read is checked first, and the
// first failure is kept as the message.
struct Checker {
    const uint8_t* data;
    size_t size;
    // Refers to the caller's ModuleCheck, so fail() writes the verdict straight into it and
    // nothing has to be copied back when the walk ends.
    ModuleCheck& result;

    // Testing at <= size first keeps size - at from wrapping, and comparing length with the
    // remainder avoids an at + length that could overflow. With size 100, a length of 4 at offset
    // 96 passes and 5 does not; length 0 at offset 100 passes.
    bool has(size_t at, uint64_t length) const { return at <= size && length <= size - at; }

    // Returns false whatever the message, so a check can report and leave in one statement;
    // callers must pass that false on at once, or a later failure would overwrite the message.
    // vsnprintf cuts long text to the 160-byte buffer and still terminates it. The format string
    // counts as argument 2 because the implicit this is argument 1.
    __attribute__((format(printf, 2, 3))) bool fail(const char* format, ...) {
        va_list args;
        va_start(args, format);
        std::vsnprintf(result.message, sizeof result.message, format, args);
        va_end(args);
        result.ok = false;
        return false;
    }

    // Hands the envelope's size back through length so that run() can step over it. length holds a
    // checked value only when the result is true.
    bool check_envelope(size_t at, bool volume, uint32_t instrument, size_t& length) {
        const char* kind = volume ? "volume" : "panning";
        if (!has(at, 4)) return fail("instrument %u: %s envelope runs past the end", instrument, kind);
        uint8_t last = data[at + ENVELOPE_LAST_POINT], sustain = data[at + ENVELOPE_SUSTAIN],
                loop_start = data[at + ENVELOPE_LOOP_START], loop_end = data[at + ENVELOPE_LOOP_END];
        // The size follows from the last point's index, which is why the four fixed bytes are
        // checked before it is read. For last = 2 a volume envelope takes 4 + 3 × 4 + 2 = 18
        // bytes, a panning envelope 16.
        length = envelope_size(last, volume);
        if (!has(at, length)) return fail("instrument %u: %s envelope runs past the end", instrument, kind);
        if (sustain != ENVELOPE_NONE && sustain > last)
            return fail("instrument %u: %s envelope sustain point %u beyond its %u points", instrument, kind,
                        sustain, last + 1u);
        // loop_start is judged only when a loop end is set; without a loop its byte may hold
        // anything.
        if (loop_end != ENVELOPE_NONE && (loop_end > last || loop_start > last))
            return fail("instrument %u: %s envelope loop %u..%u beyond its %u points", instrument, kind,
                        loop_start, loop_end, last + 1u);
        if (read_u16(data + at + envelope_point(0) + ENVELOPE_POINT_TICKS) != 0)
            return fail("instrument %u: %s envelope point 0 is not at tick 0", instrument, kind);
        // k is wider than last on purpose: with last = 255 an 8-bit counter would wrap to 0 and
        // the loop would not end.
        for (uint32_t k = 0; k <= last; ++k) {
            uint16_t v = read_u16(data + at + envelope_point(k) + ENVELOPE_POINT_VALUE);
            if (v > ENVELOPE_MAX_VALUE)
                return fail("instrument %u: %s envelope point %u has value %u (0..256)", instrument, kind, k,
                            v);
        }
        return true;
    }

    // Walks the packed cells between at and end, where end is the end of this pattern's record,
    // not of the module. The caller has already checked that the whole record is present, so
    // comparing with end is enough here.
    bool check_rows(uint32_t pattern, size_t at, size_t end, uint32_t rows, const ModuleHeader& h) {
        for (uint32_t row = 0; row < rows; ++row) {
            for (uint32_t ch = 0; ch < h.channel_count; ++ch) {
                if (at >= end)
                    return fail("pattern %u row %u channel %u: the row data ends early", pattern, row, ch);
                // The count byte is consumed even when it is 0, so an empty cell still costs one
                // byte, and a record with row data needs at least rows × channel_count bytes after
                // its header.
                uint32_t n = data[at++];
                if (n > MAX_CELL_ENTRIES)
                    return fail("pattern %u row %u channel %u: %u entries in a cell (at most 8)", pattern,
                                row, ch, n);
                // at is at most end here, so the subtraction cannot wrap, and n is already limited
                // to 8, so 2 * n is at most 16.
                if (end - at < 2 * n)
                    return fail("pattern %u row %u channel %u: the cell runs past the record", pattern, row,
                                ch);
                for (uint32_t k = 0; k < n; ++k, at += 2) {
                    uint8_t type = data[at], param = data[at + 1];
                    if (type & NOTE_ENTRY) {
                        // Dropping the top bit leaves the note: 0xB1 gives 49, 0xE0 gives 96 and
                        // passes, 0xE1 gives 97 and fails. 0x80 gives 0, the entry without a note,
                        // and passes as well.
                        uint32_t note = type & 0x7F;
                        if (note > NOTE_COUNT)
                            return fail("pattern %u row %u channel %u: note %u (1..96)", pattern, row, ch,
                                        note);
                        if (param > h.instrument_count)
                            return fail("pattern %u row %u channel %u: instrument %u of %u", pattern, row, ch,
                                        param, h.instrument_count);
                    } else if (type > LAST_COMMAND_TYPE) {
                        return fail("pattern %u row %u channel %u: unknown command 0x%02X", pattern, row, ch,
                                    type);
                    }
                }
            }
        }
        // The cell checks never let at pass end, so a difference here means unread bytes left over
        // after the last row.
        if (at != end)
            return fail("pattern %u: %zu bytes after its %u rows inside the record", pattern, end - at, rows);
        return true;
    }

    bool check_sample(uint32_t instrument, uint32_t k, size_t at, size_t& length) {
        if (!has(at, SAMPLE_HEADER_SIZE))
            return fail("instrument %u sample %u: header runs past the end", instrument, k);
        const uint8_t* s = data + at;
        uint32_t record = read_u32(s + SAMPLE_RECORD_SIZE);
        uint32_t loop_start = read_u32(s + SAMPLE_LOOP_START);
        uint32_t frames = read_u32(s + SAMPLE_LENGTH);
        uint8_t flags = s[SAMPLE_FLAGS];
        // Computed in 64 bits because a huge frame count would wrap in 32: 0x7FFFFFFD frames of
        // 16-bit data need 2^32 + 22 bytes, which would shrink to 22 and match a bare header. In
        // ordinary numbers, 100 frames take 22 + 103 = 125 bytes as 8-bit data and 22 + 206 = 228
        // as 16-bit.
        uint64_t expected =
            SAMPLE_HEADER_SIZE + (uint64_t(frames) + GUARD_FRAMES) * ((flags & SAMPLE_16BIT) ? 2 : 1);
        if (record != expected)
            return fail("instrument %u sample %u: record size %u, %llu for %u frames", instrument, k, record,
                        (unsigned long long)expected, frames);
        if (!has(at, record)) return fail("instrument %u sample %u: data runs past the end", instrument, k);
        if (flags & ~SAMPLE_FILE_FLAGS)
            return fail("instrument %u sample %u: unknown flags 0x%02X", instrument, k, flags);
        // These fields belong to the player at run time. A module whose samples have been through
        // load_samples_in_place holds nonzero addresses and no longer passes, so check a module
        // before loading it.
        if (read_u32(s + SAMPLE_DEVICE_ADDRESS) != 0 || s[SAMPLE_REDUCTION_SHIFT] != 0)
            return fail("instrument %u sample %u: device fields are not 0", instrument, k);
        // A looping sample with no frames fails too, since any loop start is then >= 0 frames.
        // Without the loop flag the loop start is not looked at.
        if ((flags & SAMPLE_LOOP) && loop_start >= frames)
            return fail("instrument %u sample %u: loop start %u outside its %u frames", instrument, k,
                        loop_start, frames);
        length = record;
        return true;
    }

    // Follows the module front to back with one offset, at, which moves past a part only after
    // that part has been checked. module_load repeats the same steps without the checks, so a
    // change to the layout has to be made in both.
    bool run() {
        if (size < sizeof(ModuleHeader))
            return fail("%zu bytes, shorter than the 32-byte module header", size);
        ModuleHeader h;
        // Copied out rather than read through a cast pointer, as data may have any alignment.
        std::memcpy(&h, data, sizeof h);
        if (h.song_length < 1 || h.song_length > MAX_ORDERS)
            return fail("song length %u (1..256)", h.song_length);
        if (h.restart_position >= h.song_length)
            return fail("restart position %u beyond the %u orders", h.restart_position, h.song_length);
        if (h.channel_count < 1 || h.channel_count > MAX_CHANNELS)
            return fail("%u channels (1..32)", h.channel_count);
        if (h.pattern_count < 1 || h.pattern_count > MAX_PATTERNS)
            return fail("%u patterns (1..256)", h.pattern_count);
        if (h.instrument_count < 1 || h.instrument_count > MAX_INSTRUMENTS)
            return fail("%u instruments (1..128)", h.instrument_count);
        if (h.speed < 1 || h.speed > 255) return fail("speed %u (1..255)", h.speed);
        if (h.bpm > 1000) return fail("tempo %u BPM (at most 1000)", h.bpm);

        size_t at = sizeof h;
        // Only the table's length is checked; the pattern numbers in it are not compared with
        // pattern_count. module.h provides EMPTY_PATTERN_ROWS for an order that names no pattern.
        if (!has(at, h.song_length)) return fail("the order table runs past the end");
        at += h.song_length;

        for (uint32_t p = 0; p < h.pattern_count; ++p) {
            if (!has(at, PATTERN_HEADER_SIZE)) return fail("pattern %u: record header runs past the end", p);
            uint32_t record = read_u32(data + at), rows = read_u32(data + at + 4);
            // The size includes the 8 header bytes, so a smaller one would put the next record
            // inside this header, or, at 0, on the same spot again.
            if (record < PATTERN_HEADER_SIZE)
                return fail("pattern %u: record size %u (at least 8)", p, record);
            if (!has(at, record)) return fail("pattern %u: record of %u bytes runs past the end", p, record);
            if (rows < 1 || rows > MAX_PATTERN_ROWS) return fail("pattern %u: %u rows (1..256)", p, rows);
            // A record of exactly 8 bytes stands for all-empty rows; check_rows would reject it
            // for ending early, so it is skipped.
            if (record > PATTERN_HEADER_SIZE &&
                !check_rows(p, at + PATTERN_HEADER_SIZE, at + record, rows, h))
                return false;
            at += record;
        }

        // Counts from 1 so that messages use the same instrument numbers as the cells do.
        for (uint32_t i = 1; i <= h.instrument_count; ++i) {
            if (!has(at, INSTRUMENT_HEADER_SIZE)) return fail("instrument %u: record runs past the end", i);
            uint8_t samples = data[at + INSTRUMENT_SAMPLE_COUNT], flags = data[at + INSTRUMENT_FLAGS];
            at += INSTRUMENT_HEADER_SIZE;
            // An empty instrument ends after its two header bytes, so its flags must not be
            // followed.
            if (samples == 0) continue;
            if (flags & INSTRUMENT_SAMPLE_MAP) {
                if (!has(at, SAMPLE_MAP_SIZE)) return fail("instrument %u: sample map runs past the end", i);
                at += SAMPLE_MAP_SIZE;
            }
            size_t length = 0;
            if (flags & INSTRUMENT_VOLUME_ENVELOPE) {
                if (!check_envelope(at, true, i, length)) return false;
                at += length;
            }
            if (flags & INSTRUMENT_PANNING_ENVELOPE) {
                if (!check_envelope(at, false, i, length)) return false;
                at += length;
            }
            if (flags & INSTRUMENT_AUTO_VIBRATO) {
                if (!has(at, AUTO_VIBRATO_SIZE))
                    return fail("instrument %u: auto-vibrato runs past the end", i);
                uint8_t waveform = data[at + AUTO_VIBRATO_WAVEFORM];
                if (waveform > 3) return fail("instrument %u: auto-vibrato waveform %u (0..3)", i, waveform);
                at += AUTO_VIBRATO_SIZE;
            }
            for (uint32_t k = 0; k < samples; ++k) {
                if (!check_sample(i, k, at, length)) return false;
                at += length;
            }
        }
        // The player's tables and result.size hold 32-bit offsets, so the end of the module has to
        // fit in one.
        if (at > UINT32_MAX) return fail("the module is larger than 4 GiB");
        result.ok = true;
        // May be less than the size passed in: bytes after the last record are accepted and left
        // uncounted.
        result.size = uint32_t(at);
        return true;
    }
};

}  // namespace

bool module_check(const uint8_t* data, size_t size, ModuleCheck& result) {
    // Clearing first leaves ok false and the message empty, whatever an earlier check stored in
    // the same result.
    result = {};
    Checker checker{data, size, result};
    return checker.run();
}

void module_load(uint8_t* module, PlayerState& p, int32_t global_volume) {
    // A zero entry means "nothing there", which works because offset 0 is the module header and no
    // record can start at it. The clearing also removes offsets and channel state left from a
    // previously loaded module.
    std::memset(p.pattern_table, 0, sizeof p.pattern_table);
    std::memset(p.instrument_table, 0, sizeof p.instrument_table);
    std::memset(p.first_sample_table, 0, sizeof p.first_sample_table);
    std::memset(p.order_table, 0, sizeof p.order_table);
    std::memset(p.channels, 0, sizeof p.channels);
    std::memset(p.output_frequency, 0, sizeof p.output_frequency);

    std::memcpy(&p.header, module, sizeof p.header);
    std::memcpy(p.order_table, module + sizeof p.header, p.header.song_length);

    // Records start right behind the orders, with no padding: 10 orders put the first pattern at
    // 42.
    uint32_t at = sizeof(ModuleHeader) + p.header.song_length;
    for (uint32_t i = 0; i < p.header.pattern_count; ++i) {
        p.pattern_table[i] = at;
        at += read_u32(module + at);
    }
    for (uint32_t i = 0; i < p.header.instrument_count; ++i) {
        uint32_t start = at;
        uint8_t samples = module[at + INSTRUMENT_SAMPLE_COUNT], flags = module[at + INSTRUMENT_FLAGS];
        at += INSTRUMENT_HEADER_SIZE;
        if (samples == 0) continue;
        // Set only for instruments with samples; the others keep the 0 that load_samples_in_place
        // tests for. Instrument number n sits at index n - 1.
        p.instrument_table[i] = start;
        // The flagged parts must be stepped over in stored order, because each envelope's size is
        // read at the offset the parts before it lead to.
        if (flags & INSTRUMENT_SAMPLE_MAP) at += SAMPLE_MAP_SIZE;
        if (flags & INSTRUMENT_VOLUME_ENVELOPE) at += envelope_size(module[at + ENVELOPE_LAST_POINT], true);
        if (flags & INSTRUMENT_PANNING_ENVELOPE) at += envelope_size(module[at + ENVELOPE_LAST_POINT], false);
        if (flags & INSTRUMENT_AUTO_VIBRATO) at += AUTO_VIBRATO_SIZE;
        p.first_sample_table[i] = at;
        // Only the first sample's offset is kept; later samples are reached by adding record
        // sizes, as load_samples_in_place does. Afterwards at stands on the next instrument.
        for (uint32_t k = 0; k < samples; ++k) at += read_u32(module + at);
    }
    // Comes last, once the header, the orders and all offset tables are filled in.
    start_playing(module, p, global_volume);
}

// Relies on the tables module_load builds and writes into the module itself, so that memory must
// be writable. Each write touches only its own sample's header, so the order of instruments does
// not matter and a second call stores the same values.
void load_samples_in_place(PlayerState& p, uint8_t* m) {
    for (uint32_t i = p.header.instrument_count; i >= 1; --i) {
        uint32_t ins = p.instrument_table[i - 1];
        if (ins == 0) continue;
        uint32_t s = p.first_sample_table[i - 1];
        for (uint32_t k = 0; k < m[ins + INSTRUMENT_SAMPLE_COUNT]; ++k) {
            // The address is an offset from the module's start, not a pointer: a record at 1,000
            // gets 1,022, its first frame.
            write_u32(m + s + SAMPLE_DEVICE_ADDRESS, s + SAMPLE_HEADER_SIZE);
            s += read_u32(m + s + SAMPLE_RECORD_SIZE);
        }
    }
}

bool module_load_checked(uint8_t* module, size_t size, PlayerState& p, ModuleCheck& result) {
    // The check must come first, since module_load follows sizes unchecked and overwrites the
    // player's tables; on failure p is left as it was.
    if (!module_check(module, size, result)) return false;
    module_load(module, p);
    return true;
}

}  // namespace sound
