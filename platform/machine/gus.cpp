// The GF1 / InterWave card: register file, DRAM paths and the output clock.
//
// The program reaches the synthesizer through an index: the voice select
// port picks one of 32 voices, the register select port a register, and the
// two data ports carry its value (a 16-bit register takes its low byte at
// DATA_LOW and is written when its high byte arrives at DATA_HIGH; an 8-bit
// register goes through DATA_HIGH alone). Registers are read back at their
// index + 0x80. DRAM is reached a byte at a time through DRAM_DATA at the
// address in registers 0x43/0x44; the InterWave adds an auto-incrementing
// mode (register 0x53) and a 16-bit path (register 0x51).
//
// Memory beyond what is fitted is absent: it reads 0xFF (the open bus) and
// keeps nothing, so a probe that writes and reads back counts exactly what is
// there and never meets an alias of a lower bank.
#include "platform/machine/gus.h"

#include <algorithm>

#include "platform/machine/audio_out.h"
#include "platform/machine/port_bus.h"

namespace platform {

using namespace gus;

std::array<uint8_t, 4> interwave_bank_layout(uint32_t dram_kib) {
    std::array<uint8_t, 4> banks{};
    // Counts in units of 256 KiB; a remainder below that is dropped. Each bank takes the largest
    // part that still fits. 1536 KiB is 6 units and gives 4, 1, 1, 0. 3840 KiB is 15 units and
    // gives 4, 4, 4, 1, which is only 13: what four banks cannot hold is left out.
    uint32_t units = dram_kib / 256;
    for (auto& bank : banks) {
        for (uint8_t part : {16, 4, 1}) {
            if (units >= part) {
                bank = part;
                units -= part;
                break;
            }
        }
    }
    return banks;
}

Gus::Gus(Pic& pic, AudioOut& audio, const GusSettings& settings)
    : pic_(pic), audio_(audio), settings_(settings) {
    if (interwave()) {
        bank_units_ = settings.interwave_banks;
        // Four zero banks mean that no layout was given, so one is derived from the total size.
        // Any nonzero bank makes the given layout count and dram_kib is then ignored.
        if (std::all_of(bank_units_.begin(), bank_units_.end(), [](uint8_t u) { return u == 0; })) {
            bank_units_ = interwave_bank_layout(settings.dram_kib);
        }
        // A bank may not outgrow its address window, since map_memory() gives each bank at most
        // that many blocks.
        for (auto& u : bank_units_) u = std::min<uint8_t>(u, INTERWAVE_BANK_WINDOW / BANK_BYTES);
    } else {
        uint32_t banks = std::min<uint32_t>(settings.dram_kib / 256, 4);
        for (uint32_t b = 0; b < banks; ++b) bank_units_[b] = 1;
    }
    uint32_t offset = 0;
    for (int b = 0; b < 4; ++b) {
        // The banks lie back to back in dram_. Gaps in the card's address space exist only in
        // block_offset_.
        bank_offset_[b] = offset;
        offset += bank_units_[b] * BANK_BYTES;
    }
    dram_.assign(offset, 0);
    // From here on the setting tells what is really fitted, which can be less than what was asked
    // for.
    settings_.dram_kib = offset / 1024;
    // Must come last: reset() clears dram_ and maps it through bank_units_ and bank_offset_.
    reset();
}

void Gus::attach(PortBus& bus) {
    auto h = port_handler<Gus, &Gus::read_port, &Gus::write_port>(this);
    uint16_t base = settings_.base_port;
    // These ports are attached one by one, so that the card does not claim other ports between
    // them.
    for (uint16_t port : {MIX_CONTROL, IRQ_STATUS, IRQ_DMA_CONTROL, REGISTER_CONTROLS}) {
        bus.attach(uint16_t(base + port), uint16_t(base + port), h);
    }
    bus.attach(uint16_t(base + MIDI_CONTROL), uint16_t(base + DRAM_DATA), h);
}

void Gus::reset() {
    std::fill(dram_.begin(), dram_.end(), uint8_t(0));
    // Both lines start off, so render() is silent until the program writes MIX_CONTROL.
    mix_control_ = MIX_LINE_IN_OFF | MIX_LINE_OUT_OFF;
    voice_select_ = 0;
    register_select_ = 0;
    data_low_ = 0;
    reset_ = 0;
    dram_address_ = 0;
    memory_config_ = 0;
    memory_control_ = 0;
    other_globals_.fill(0);
    reset_synthesizer();
    map_memory();
    // Virtual time itself is not reset. The epoch is set here explicitly because set_rate()
    // returns early, leaving the epoch alone, when the rate has not changed.
    epoch_ns_ = now_ns_;
    frames_since_epoch_ = 0;
    frames_total_ = 0;
    full_scale_ = 0;
}

uint64_t Gus::next_event() const { return UINT64_MAX; }

// ---------------------------------------------------------------- DRAM

void Gus::map_memory() {
    // -1 marks a block with no memory behind it, where write_dram() drops the byte. Every block
    // starts that way, so nothing of an earlier mapping remains.
    block_offset_.fill(-1);
    auto map_bank = [&](int bank, uint32_t first_block, uint32_t blocks) {
        // The smaller of the configured and the fitted size wins: a bank with less memory than its
        // slot leaves the rest of the slot absent, and one with more shows only its first blocks.
        for (uint32_t k = 0; k < blocks && k < bank_units_[bank]; ++k) {
            block_offset_[first_block + k] = int32_t(bank_offset_[bank] + k * BANK_BYTES);
        }
    };
    if (!interwave()) {
        for (int b = 0; b < 4; ++b) map_bank(b, uint32_t(b), 1);
        return;
    }
    uint32_t config = memory_config_ & 0x0F;
    if (config < INTERWAVE_MEMORY_CONFIGS.size()) {
        uint32_t block = 0;
        for (int b = 0; b < 4; ++b) {
            uint32_t size = INTERWAVE_MEMORY_CONFIGS[config][b];
            map_bank(b, block, size);
            // Advances by the configured size, not the fitted one, so the next bank keeps its
            // place. With slots of 4 blocks and 1 fitted in the first bank, blocks 1-3 are absent
            // and the second bank starts at block 4.
            block += size;
        }
    } else {
        constexpr uint32_t WINDOW_BLOCKS = INTERWAVE_BANK_WINDOW / BANK_BYTES;
        // A configuration number past the end of the table puts each bank at the start of its own
        // window.
        for (int b = 0; b < 4; ++b) map_bank(b, b * WINDOW_BLOCKS, WINDOW_BLOCKS);
    }
}

// The view holds pointers into this object, not copies.
DramView Gus::dram_view() const { return DramView{dram_.data(), block_offset_.data(), dram_address_mask()}; }

void Gus::write_dram(uint32_t address, uint8_t value) {
    address &= dram_address_mask();
    // The upper bits pick a block of 256 KiB, the lower 18 the byte in it: 0x45678 is block 1,
    // offset 0x5678.
    int32_t base = block_offset_[address >> 18];
    if (base >= 0) dram_[uint32_t(base) + (address & 0x3FFFF)] = value;
}

void Gus::dram_access_done(uint32_t bytes) {
    // In the other modes the address stays where it is, and the program sets it anew for each
    // access.
    if (interwave() && (memory_control_ & 0x03) == MEMORY_AUTO_INCREMENT) {
        dram_address_ = (dram_address_ + bytes) & dram_address_mask();
    }
}

// ---------------------------------------------------------------- ports

uint8_t Gus::read_port(uint16_t port) {
    // A port below the base would wrap to a large offset and fall to the default.
    switch (uint16_t(port - settings_.base_port)) {
    case IRQ_STATUS: return 0;       // no interrupt source is modelled
    case MIDI_CONTROL: return 0x02;  // transmit register empty, nothing received
    case MIDI_DATA: return 0;
    case VOICE_SELECT: return voice_select_;
    case REGISTER_SELECT: return register_select_;
    case DATA_LOW: return read_data(false);
    case DATA_HIGH: return read_data(true);
    case DRAM_DATA: {
        // The byte is fetched before the address steps on.
        uint8_t b = dram_byte(dram_address_);
        dram_access_done(1);
        return b;
    }
    default: return 0xFF;  // write-only
    }
}

void Gus::write_port(uint16_t port, uint8_t value) {
    switch (uint16_t(port - settings_.base_port)) {
    case MIX_CONTROL: mix_control_ = value; break;
    // The mask keeps the number within 0-31, so voices_ can be indexed with it unchecked.
    case VOICE_SELECT: voice_select_ = value & 0x1F; break;
    case REGISTER_SELECT: register_select_ = value; break;
    case DATA_LOW: data_low_ = value; break;
    case DATA_HIGH: {
        uint8_t reg = register_select_;
        // data_low_ is not cleared afterwards: a program that writes DATA_HIGH alone sends the
        // previous low byte again.
        write_register(reg, word_register(reg) ? uint16_t(data_low_ | value << 8) : value);
        break;
    }
    case DRAM_DATA:
        write_dram(dram_address_, value);
        dram_access_done(1);
        break;
    default: break;
    }
}

// ---------------------------------------------------------------- registers

bool Gus::word_register(uint8_t reg) {
    // Without bit 7 a read index has the same width as the register it reads: 0x81 is treated as
    // 0x01.
    switch (reg & 0x7F) {
    case FREQUENCY:
    case LOOP_START_HIGH:
    case LOOP_START_LOW:
    case LOOP_END_HIGH:
    case LOOP_END_LOW:
    case VOLUME:
    case POSITION_HIGH:
    case POSITION_LOW:
    case 0x11:
    case 0x12:
    case 0x13:
    case 0x16:
    case 0x1A:
    case 0x1B:
    case 0x1C:
    case 0x1D:
    case 0x42:
    case DRAM_ADDRESS_LOW:
    case DRAM_DATA16:
    case MEMORY_CONFIG:
    case 0x54:
    case 0x55:
    case 0x56:
    case 0x57: return true;
    default: return false;
    }
}

uint8_t Gus::read_data(bool high) {
    uint8_t reg = register_select_;
    // Folds the voice registers' read indices onto their write indices, 0x8A to 0x0A. Registers
    // from 0x40 up are read at their own index.
    if (reg >= READ && reg < READ + 0x20) reg &= 0x7F;
    if (reg == DRAM_DATA16 && interwave()) {
        uint8_t b = dram_byte(dram_address_ + (high ? 1 : 0));
        // Only the high half moves the address, by both bytes at once, so the low half must be
        // read first; otherwise it would come from the next word.
        if (high) dram_access_done(2);
        return b;
    }
    uint16_t value = read_register(reg);
    if (word_register(reg)) return uint8_t(high ? value >> 8 : value);
    return uint8_t(value);
}

uint16_t Gus::read_register(uint8_t reg) {
    if (reg < 0x20) {
        switch (reg) {
        // The count is reported less one, with the two top bits set: 32 voices read as 0xC0 | 31 =
        // 0xDF.
        case ACTIVE_VOICES: return uint16_t(0xC0 | (active_voices_ - 1));
        case IRQ_SOURCE: return IRQ_SOURCE_NONE;
        case GLOBAL_MODE: return interwave() ? global_mode_ : 0;
        default: return read_voice_register(voices_[voice_select_], reg);
        }
    }
    switch (reg) {
    case DRAM_ADDRESS_LOW: return uint16_t(dram_address_);
    case DRAM_ADDRESS_HIGH: return uint16_t((dram_address_ >> 16) & (interwave() ? 0xFF : 0x0F));
    case RESET: return reset_;
    case MEMORY_CONFIG: return interwave() ? memory_config_ : 0;
    case MEMORY_CONTROL: return interwave() ? memory_control_ : 0;
    default: return reg >= 0x40 && reg < 0x80 ? other_globals_[reg - 0x40] : 0;
    }
}

uint16_t Gus::read_voice_register(const Voice& v, uint8_t reg) const {
    switch (reg) {
    case VOICE_CONTROL: return v.control;
    case FREQUENCY: return v.frequency;
    case LOOP_START_HIGH: return uint16_t(v.loop_start >> 16);
    case LOOP_START_LOW: return uint16_t(v.loop_start);
    case LOOP_END_HIGH: return uint16_t(v.loop_end >> 16);
    case LOOP_END_LOW: return uint16_t(v.loop_end);
    case RAMP_RATE: return v.ramp_rate;
    case RAMP_START: return v.ramp_start;
    case RAMP_END: return v.ramp_end;
    // The volume is kept as 12 bits and sits in the upper bits of the register: after a write of
    // 0xABCD it holds 0xABC and reads back as 0xABC0.
    case VOLUME: return uint16_t(v.volume << 4);
    case POSITION_HIGH: return uint16_t(v.position >> 16);
    case POSITION_LOW: return uint16_t(v.position);
    case PAN: return v.pan;
    case RAMP_CONTROL: return v.ramp_control;
    default: break;
    }
    if (!interwave() || reg < 0x10) return 0;
    if (reg == UPPER_ADDRESS) return v.upper_address;
    if (reg == VOICE_MODE) return v.mode;
    return v.interwave[reg - 0x10];
}

void Gus::write_register(uint8_t reg, uint16_t value) {
    if (reg >= READ) return;  // read indices
    if (reg < 0x20) {
        switch (reg) {
        case ACTIVE_VOICES: {
            // The register holds the count less one: 0xDF gives 31 + 1 = 32. Values outside the
            // allowed range are clamped, so active_voices_ is never 0 and can serve as the divisor
            // in set_rate().
            int n = std::clamp((value & 0x3F) + 1, MIN_ACTIVE_VOICES, VOICES);
            active_voices_ = n;
            set_rate();
            return;
        }
        case IRQ_SOURCE: return;
        case GLOBAL_MODE:
            if (interwave()) {
                global_mode_ = uint8_t(value);
                set_rate();
            }
            return;
        default:
            // Registers 0x10-0x1F exist on the InterWave only; elsewhere a write to them is
            // dropped.
            if (reg < 0x10 || interwave()) write_voice_register(voices_[voice_select_], reg, value);
            return;
        }
    }
    if (reg < 0x40) return;
    switch (reg) {
    case DRAM_ADDRESS_LOW: dram_address_ = (dram_address_ & ~0xFFFFu) | value; return;
    case DRAM_ADDRESS_HIGH:
        dram_address_ = (dram_address_ & 0xFFFF) | uint32_t(value & (interwave() ? 0xFF : 0x0F)) << 16;
        return;
    case RESET: {
        // Taken before reset_ changes, because the clock must restart only when the card leaves
        // reset, not when a running card is told to run again.
        bool was_running = running();
        // Entering reset clears voices, voice count and global mode, but the samples in DRAM stay.
        if (!(value & RESET_RUN)) reset_synthesizer();
        reset_ = uint8_t(value & (RESET_RUN | RESET_DAC_ENABLE | RESET_IRQ_ENABLE));
        if (!was_running && running()) {
            // Without a new epoch the time spent in reset would count as frames due.
            epoch_ns_ = now_ns_;
            frames_since_epoch_ = 0;
        }
        return;
    }
    default: break;
    }
    if (interwave()) {
        switch (reg) {
        case DRAM_DATA16:
            write_dram(dram_address_, uint8_t(value));
            // Each byte is masked and mapped by itself, so a word may cross from one block into
            // another.
            write_dram(dram_address_ + 1, uint8_t(value >> 8));
            dram_access_done(2);
            return;
        case MEMORY_CONFIG:
            memory_config_ = value;
            // The bytes stay where they are in dram_; only the addresses at which they appear
            // change.
            map_memory();
            return;
        case MEMORY_CONTROL: memory_control_ = uint8_t(value); return;
        default: break;
        }
    }
    // Registers with no behaviour here just keep their value for read_register().
    other_globals_[reg - 0x40] = value;
}

void Gus::write_voice_register(Voice& v, uint8_t reg, uint16_t value) {
    // How many high address bits are kept depends on the mode at the time of this write; switching
    // modes later does not alter stored addresses.
    uint32_t high = uint32_t(value & (enhanced() ? ENHANCED_HIGH_MASK : GF1_HIGH_MASK)) << 16;
    switch (reg) {
    case VOICE_CONTROL: v.control = uint8_t(value & 0x7F); return;
    case FREQUENCY: v.frequency = value; return;
    case LOOP_START_HIGH: v.loop_start = (v.loop_start & 0xFFFF) | high; return;
    case LOOP_START_LOW: v.loop_start = (v.loop_start & ~0xFFFFu) | (value & LOOP_LOW_MASK); return;
    case LOOP_END_HIGH: v.loop_end = (v.loop_end & 0xFFFF) | high; return;
    case LOOP_END_LOW: v.loop_end = (v.loop_end & ~0xFFFFu) | (value & LOOP_LOW_MASK); return;
    case RAMP_RATE: v.ramp_rate = uint8_t(value); return;
    case RAMP_START: v.ramp_start = uint8_t(value); return;
    case RAMP_END: v.ramp_end = uint8_t(value); return;
    case VOLUME: v.volume = uint16_t(value >> 4); return;
    case POSITION_HIGH: v.position = (v.position & 0xFFFF) | high; return;
    case POSITION_LOW: v.position = (v.position & ~0xFFFFu) | value; return;
    case PAN: v.pan = uint8_t(value & 0x0F); return;
    case RAMP_CONTROL:
        v.ramp_control = uint8_t(value & 0x7F);
        // Called after the new control value is stored, so that the ramp starts from it.
        v.start_ramp();
        return;
    case UPPER_ADDRESS: v.upper_address = uint8_t(value & 0x03); return;
    case VOICE_MODE: v.mode = uint8_t(value); return;
    default:
        // The test guards the index: an unhandled register below 0x10 would otherwise reach before
        // the array.
        if (reg >= 0x10) v.interwave[reg - 0x10] = value;
        return;
    }
}

// ---------------------------------------------------------------- output

void Gus::reset_synthesizer() {
    voices_.fill(Voice{});
    active_voices_ = MIN_ACTIVE_VOICES;
    // Cleared before set_rate(), which picks the rate by mode and voice count.
    global_mode_ = 0;
    set_rate();
}

void Gus::set_rate() {
    // The rate is kept as a fraction, because the voice clock divided by the number of voices need
    // not be a whole number of hertz.
    uint32_t num = enhanced() ? ENHANCED_RATE_HZ : VOICE_CLOCK_HZ;
    uint32_t den = enhanced() ? 1 : uint32_t(active_voices_);
    // Writing the same voice count or mode again leaves the running clock undisturbed.
    if (num == rate_num_ && den == rate_den_) return;
    // Frames due up to now are out at the old rate; the new one counts from now.
    rate_num_ = num;
    rate_den_ = den;
    epoch_ns_ = now_ns_;
    frames_since_epoch_ = 0;
}

uint64_t Gus::frames_due(uint64_t now_ns) const {
    // The product needs more than 64 bits: at 44100 Hz it would overflow after less than five days
    // of nanoseconds. Counting from the epoch, not from the last call, keeps roundings from adding
    // up: at that rate 1 ms gives 44 frames, but 10 ms gives 441.
    unsigned __int128 span = now_ns - epoch_ns_;
    return uint64_t(span * rate_num_ / ((unsigned __int128)rate_den_ * 1'000'000'000u));
}

void Gus::advance(uint64_t now_ns) {
    if (now_ns <= now_ns_) return;
    // Kept current even in reset, since the epoch is taken from it when the card starts to run.
    now_ns_ = now_ns;
    if (!running()) return;
    uint64_t due = frames_due(now_ns);
    if (due > frames_since_epoch_) {
        // The first frame since the output clock (re)started (the card left
        // reset or changed its rate) begins a run at that moment, so that
        // whoever records the runs places it in virtual time.
        if (frames_since_epoch_ == 0) audio_.start_at(output_rate(), epoch_ns_);
        render(due - frames_since_epoch_);
        frames_since_epoch_ = due;
    }
}

void Gus::render(uint64_t frames) {
    audio_.set_rate(output_rate());
    bool enh = enhanced();
    DramView dram = dram_view();
    std::array<Voice*, VOICES> sounding{};
    int count = 0;
    for (int i = 0; i < VOICES; ++i) {
        // Enhanced mode services all 32 voices but those deactivated; the
        // GF1 (and the InterWave without enhanced mode) the first n.
        bool serviced = enh ? !(voices_[i].mode & MODE_DEACTIVATED) : i < active_voices_;
        if (serviced) sounding[count++] = &voices_[i];
    }
    // With the output off the voices are still called and frames still pushed, so the stream keeps
    // its length in time.
    bool audible = (reset_ & RESET_DAC_ENABLE) && !(mix_control_ & MIX_LINE_OUT_OFF);
    // The voices' sum in units of 2^-24, times the line level in sixteenths.
    constexpr int OUT_SHIFT = VOLUME_GAIN_BITS + 4;
    // Half of the last place, added before the shift so that the result is rounded to the nearest
    // step.
    constexpr int64_t ROUND = int64_t(1) << (OUT_SHIFT - 1);
    const int64_t level = settings_.line_out_sixteenths;
    // Voice after voice over a stretch of frames: each voice depends on its
    // own registers alone, and the sums are exact.
    constexpr uint32_t STRETCH = 512;
    int64_t left[STRETCH], right[STRETCH];
    int16_t out[2 * STRETCH];
    for (uint64_t done = 0; done < frames;) {
        const uint32_t n = uint32_t(std::min<uint64_t>(frames - done, STRETCH));
        std::fill(left, left + n, 0);
        std::fill(right, right + n, 0);
        for (int i = 0; i < count; ++i) sounding[i]->render(dram, enh, audible, left, right, n);
        uint64_t ends = 0;
        auto convert = [&](int64_t acc) {
            // The 4 in OUT_SHIFT takes out the sixteenths, so a level of 16 leaves the sum as it
            // is and 8 halves it. Clamping comes after the voices are summed; loud voices of
            // opposite sign can still cancel.
            int64_t v = (acc * level + ROUND) >> OUT_SHIFT;
            // Counts samples that reach either end of the range, not only those cut off. Left and
            // right count separately, so a frame can add two.
            ends += v <= -32768 || v >= 32767;
            return int16_t(std::clamp<int64_t>(v, -32768, 32767));
        };
        for (uint32_t f = 0; f < n; ++f) {
            out[2 * f] = convert(left[f]);
            out[2 * f + 1] = convert(right[f]);
        }
        full_scale_ += ends;
        audio_.push(out, n);
        done += n;
    }
    frames_total_ += frames;
}

}  // namespace platform
