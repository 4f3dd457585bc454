// The Sound Blaster DSP and its mixer chip.
//
// What the model relies on, from the cards' programming documentation:
// - Reset: 1 then 0 at base + 6; the DSP then puts 0xAA at its read port.
// - Bit 7 of base + 0x0C reads 1 while the DSP cannot take a byte; bit 7
//   of base + 0x0E reads 1 while a byte waits at base + 0x0A. Reading
//   base + 0x0E acknowledges the 8-bit interrupt, base + 0x0F (4.x) the
//   16-bit one.
// - Time constant (40h): the DSP's byte clock is 1,000,000 / (256 − tc) Hz;
//   the 3.x card in stereo (mixer register 0x0E bit 1) sends the bytes to
//   left and right in turn, so a frame takes two.
// - 14h plays one block and stops; 1Ch (2.00+) and 90h (2.01+) repeat the
//   48h block size for ever; in high-speed mode (90h) the 2.01 and 3.x DSPs
//   take no commands until a reset. DSP 4.x: 41h sets the rate in Hz, and
//   Bxh/Cxh start 16-bit/8-bit transfers with a mode byte (bit 4 signed,
//   bit 5 stereo) and a length in samples.
// - D1h/D3h switch the speaker on and off; from 4.x it no longer mutes.
// - E1h answers the major and then the minor version.
#include "platform/machine/sound_blaster.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstring>

#include "platform/machine/audio_out.h"
#include "platform/machine/dma.h"
#include "platform/machine/pic.h"
#include "platform/machine/port_bus.h"

namespace platform {

namespace {

constexpr uint64_t NS_PER_S = 1'000'000'000;
constexpr uint64_t BYTE_CLOCK_HZ = 1'000'000;  // what the time constant divides
constexpr uint64_t NEVER_NS = UINT64_MAX;

// a × b ÷ c rounded down (or up), exactly: in 64 bits while the product
// fits, as it does for hours of sound, else in 128.
uint64_t mul_div(uint64_t a, uint64_t b, uint64_t c, bool up) {
    uint64_t product;
    if (!__builtin_mul_overflow(a, b, &product) && product <= UINT64_MAX - c) {
        return (product + (up ? c - 1 : 0)) / c;
    }
    unsigned __int128 wide = (unsigned __int128)a * b + (up ? c - 1 : 0);
    unsigned __int128 q = wide / c;
    return q > UINT64_MAX ? UINT64_MAX : uint64_t(q);
}

}  // namespace

// ---------------------------------------------------------------------------
// Mixer
// ---------------------------------------------------------------------------

void SbMixer::reset() {
    registers_ = {};
    index_ = 0;
}

void SbMixer::write(uint8_t value) {
    if (index_ == REG_RESET) {
        registers_ = {};
        return;
    }
    registers_[index_] = value;
}

// ---------------------------------------------------------------------------
// DSP: ports
// ---------------------------------------------------------------------------

SoundBlaster::SoundBlaster(Pic& pic, Dma& dma, AudioOut& out, const SoundBlasterSettings& settings)
    : pic_(pic), dma_(dma), out_(out), settings_(settings) {}

void SoundBlaster::attach(PortBus& bus) {
    auto plain = port_handler<SoundBlaster, &SoundBlaster::read_port, &SoundBlaster::write_port>(this);
    // The two status ports are what a driver polls.
    auto polled = port_handler<SoundBlaster, &SoundBlaster::read_port, &SoundBlaster::write_port>(
        this, PollKind::UntilEvent);
    uint16_t base = settings_.base;
    auto at = [&](uint16_t offset, const PortHandler& h) {
        uint16_t port = uint16_t(base + offset);
        bus.attach(port, port, h);
    };
    at(PORT_RESET, plain);
    at(PORT_READ_DATA, plain);
    at(PORT_WRITE, polled);
    at(PORT_READ_STATUS, polled);
    if (at_least(DspGeneration::V4_05)) at(PORT_ACK16, polled);
    if (at_least(DspGeneration::V3_02)) {
        at(PORT_MIXER_ADDRESS, plain);
        at(PORT_MIXER_DATA, plain);
    }
}

void SoundBlaster::reset() {
    mixer_.reset();
    reset_line_ = false;
    reset_dsp();
    frames_out_ = 0;
    epoch_frames_ = 0;
    epoch_ns_ = now_;
    interrupts_ = 0;
    full_scale_ = 0;
    samples_read_ = 0;
}

void SoundBlaster::reset_dsp() {
    answer_delay_ = 0;
    read_queue_.clear();
    last_read_ = 0;
    write_busy_ = 0;
    command_ = -1;
    needed_ = got_ = 0;
    time_constant_ = 0;
    output_rate_ = 0;
    rate_from_time_constant_ = true;
    block_size_ = DEFAULT_BLOCK_SIZE;
    speaker_ = false;
    high_speed_ = false;
    transfer_ = Transfer{};
    irq8_pending_ = false;
    irq16_pending_ = false;
}

int SoundBlaster::pic_line() const {
    if (settings_.irq == Pic::CASCADE_IRQ) return 9;
    return settings_.irq >= 0 && settings_.irq < 16 ? settings_.irq : -1;
}

uint8_t SoundBlaster::read_status() {
    if (answer_delay_ > 0) {
        --answer_delay_;
        return STATUS_CLEAR;
    }
    return read_queue_.empty() ? STATUS_CLEAR : STATUS_SET;
}

uint8_t SoundBlaster::read_port(uint16_t port) {
    switch (uint16_t(port - settings_.base)) {
    case PORT_READ_DATA:
        if (answer_delay_ == 0 && !read_queue_.empty()) {
            last_read_ = read_queue_.front();
            read_queue_.pop_front();
        }
        return last_read_;  // an empty queue repeats the last byte
    case PORT_WRITE:
        if (write_busy_ > 0) {
            --write_busy_;
            return STATUS_SET;
        }
        return STATUS_CLEAR;
    case PORT_READ_STATUS: irq8_pending_ = false; return read_status();
    case PORT_ACK16: irq16_pending_ = false; return read_status();
    case PORT_MIXER_ADDRESS: return mixer_.index();
    case PORT_MIXER_DATA: return mixer_.read();
    default: return 0xFF;
    }
}

void SoundBlaster::write_port(uint16_t port, uint8_t value) {
    switch (uint16_t(port - settings_.base)) {
    case PORT_RESET:
        if (value & 1) {
            reset_line_ = true;
            reset_dsp();
        } else if (reset_line_) {
            // The falling edge ends the reset; the answer follows shortly.
            reset_line_ = false;
            read_queue_.assign(1, RESET_ANSWER);
            answer_delay_ = RESET_ANSWER_POLLS;
        }
        break;
    case PORT_WRITE:
        write_busy_ = WRITE_BUSY_READS;
        if (!reset_line_) dsp_byte(value);
        break;
    case PORT_MIXER_ADDRESS: mixer_.select(value); break;
    case PORT_MIXER_DATA: mixer_.write(value); break;
    default: break;
    }
}

// ---------------------------------------------------------------------------
// DSP: commands
// ---------------------------------------------------------------------------

// Parameter bytes of a command this generation knows, or -1 (ignored).
int SoundBlaster::parameter_count(uint8_t c) const {
    switch (c) {
    case CMD_SINGLE_CYCLE_8: return 2;
    case CMD_TIME_CONSTANT: return 1;
    case CMD_SPEAKER_ON:
    case CMD_SPEAKER_OFF:
    case CMD_VERSION: return 0;
    case CMD_AUTO_INIT_8: return at_least(DspGeneration::V2_00) ? 0 : -1;
    case CMD_BLOCK_SIZE: return at_least(DspGeneration::V2_00) ? 2 : -1;
    case CMD_HIGH_SPEED_AUTO_8: return at_least(DspGeneration::V2_01) ? 0 : -1;
    case CMD_OUTPUT_RATE: return at_least(DspGeneration::V4_05) ? 2 : -1;
    default: break;
    }
    if (c >= CMD_GROUP_16 && c < CMD_GROUP_8 + 0x10 && !(c & 1)) {
        return at_least(DspGeneration::V4_05) ? 3 : -1;
    }
    return -1;
}

void SoundBlaster::dsp_byte(uint8_t value) {
    if (command_ >= 0) {
        params_[got_++] = value;
        if (got_ == needed_) execute();
        return;
    }
    if (high_speed_) return;
    int n = parameter_count(value);
    if (n < 0) return;
    command_ = value;
    needed_ = n;
    got_ = 0;
    if (n == 0) execute();
}

void SoundBlaster::execute() {
    uint8_t c = uint8_t(command_);
    command_ = -1;
    const uint32_t length = uint32_t(params_[0] | params_[1] << 8) + 1;
    // An 8-bit transfer of the older command set: mono, unsigned, except
    // that the 3.x card's mixer may switch it to stereo.
    Transfer t8;
    t8.channels = (settings_.generation == DspGeneration::V3_02 && mixer_.stereo_switch()) ? 2 : 1;

    switch (c) {
    case CMD_SINGLE_CYCLE_8:
        t8.block_length = length;
        start(t8);
        return;
    case CMD_AUTO_INIT_8:
        t8.auto_init = true;
        t8.block_length = block_size_;
        start(t8);
        return;
    case CMD_HIGH_SPEED_AUTO_8:
        t8.auto_init = true;
        t8.block_length = block_size_;
        start(t8);
        high_speed_ = !at_least(DspGeneration::V4_05);
        return;
    case CMD_TIME_CONSTANT:
        time_constant_ = params_[0];
        rate_from_time_constant_ = true;
        retime();
        return;
    case CMD_OUTPUT_RATE:
        output_rate_ = uint16_t(params_[0] << 8 | params_[1]);  // high byte first
        rate_from_time_constant_ = false;
        retime();
        return;
    case CMD_BLOCK_SIZE: block_size_ = length; return;
    case CMD_SPEAKER_ON: speaker_ = true; return;
    case CMD_SPEAKER_OFF: speaker_ = false; return;
    case CMD_VERSION:
        if (read_queue_.size() + 2 <= READ_QUEUE_LIMIT) {
            read_queue_.push_back(uint8_t(dsp_version(settings_.generation) >> 8));
            read_queue_.push_back(uint8_t(dsp_version(settings_.generation)));
        }
        return;
    default: break;
    }
    // Bxh / Cxh: mode byte, then the length in samples.
    if (c & CMD_BIT_INPUT) return;  // recording: nothing to record from
    Transfer t;
    t.sixteen = c < CMD_GROUP_8;
    t.auto_init = c & CMD_BIT_AUTO_INIT;
    t.is_signed = params_[0] & MODE_SIGNED;
    t.channels = (params_[0] & MODE_STEREO) ? 2 : 1;
    t.block_length = uint32_t(params_[1] | params_[2] << 8) + 1;
    start(t);
}

FrameRate SoundBlaster::programmed_rate(const Transfer& t) const {
    if (!rate_from_time_constant_) return {output_rate_, 1};
    uint64_t divisor = 256 - time_constant_;
    // The 3.x card's stereo frame takes two bytes of the byte clock; its
    // frame rate is taken whole. A 4.x DSP keeps one rate register, which
    // the time constant sets to 1,000,000 / t frames per second here, in
    // mono and stereo alike.
    if (t.channels == 2 && !at_least(DspGeneration::V4_05)) {
        return {BYTE_CLOCK_HZ / (2 * divisor), 1};
    }
    return {BYTE_CLOCK_HZ, divisor};
}

void SoundBlaster::start(Transfer t) {
    t.active = true;
    t.block_left = t.block_length;
    FrameRate r = programmed_rate(t);
    // A new command during a running transfer keeps the sample clock going
    // (no sample is lost); otherwise the clock starts now.
    bool keep_clock = transfer_.active && r == rate_;
    transfer_ = t;
    if (!keep_clock) {
        rate_ = r;
        epoch_ns_ = now_;
        epoch_frames_ = frames_out_;
    }
}

void SoundBlaster::retime() {
    if (!transfer_.active) return;
    FrameRate r = programmed_rate(transfer_);
    if (r == rate_) return;
    rate_ = r;
    epoch_ns_ = now_;
    epoch_frames_ = frames_out_;
}

// ---------------------------------------------------------------------------
// DSP: playback
// ---------------------------------------------------------------------------

uint64_t SoundBlaster::frames_due(uint64_t t) const {
    if (t <= epoch_ns_ || rate_.num == 0) return epoch_frames_;
    uint64_t den_ns;
    if (__builtin_mul_overflow(rate_.den, NS_PER_S, &den_ns)) {
        unsigned __int128 n =
            (unsigned __int128)(t - epoch_ns_) * rate_.num / ((unsigned __int128)rate_.den * NS_PER_S);
        return epoch_frames_ + uint64_t(n);
    }
    return epoch_frames_ + mul_div(t - epoch_ns_, rate_.num, den_ns, false);
}

uint64_t SoundBlaster::next_event() const {
    if (!transfer_.active || rate_.num == 0) return NEVER_NS;
    uint32_t ch = uint32_t(transfer_.channels);
    // At least one frame on, so the machine never waits for a time past.
    uint64_t frames_left = std::max<uint64_t>((transfer_.block_left + ch - 1) / ch, 1);
    uint64_t target = frames_out_ + frames_left - epoch_frames_;
    // The first time at which `target` frames are due, rounded up to a whole ns.
    uint64_t den_ns;
    uint64_t ns;
    if (__builtin_mul_overflow(rate_.den, NS_PER_S, &den_ns)) {
        unsigned __int128 scaled = (unsigned __int128)target * rate_.den * NS_PER_S;
        unsigned __int128 wide = (scaled + rate_.num - 1) / rate_.num;
        ns = wide > NEVER_NS ? NEVER_NS : uint64_t(wide);
    } else {
        ns = mul_div(target, den_ns, rate_.num, true);
    }
    if (ns > NEVER_NS - epoch_ns_) return NEVER_NS;
    return epoch_ns_ + ns;
}

void SoundBlaster::advance(uint64_t now_ns) {
    if (now_ns > now_) now_ = now_ns;
    if (!transfer_.active) return;
    uint64_t due = frames_due(now_);
    if (due > frames_out_) {
        // The first frame since the sample clock (re)started begins a run at
        // the clock's epoch; the others follow on.
        if (frames_out_ == epoch_frames_) {
            out_.start_at(rate_.hz(), epoch_ns_);
        } else {
            out_.set_rate(rate_.hz());
        }
    }
    while (frames_out_ < due && transfer_.active) {
        uint64_t n = put_frames(due - frames_out_);
        if (n == 0) {
            put_frame();
            n = 1;
        }
        frames_out_ += n;
    }
}

bool SoundBlaster::fetch_sample(int16_t& sample) {
    if (!transfer_.sixteen) {
        std::optional<uint8_t> b = dma_.read_byte(settings_.dma);
        if (!b) return false;
        sample = transfer_.is_signed ? int16_t(int8_t(*b) * 256) : int16_t((*b - 128) * 256);
        uint8_t unsigned_form = transfer_.is_signed ? uint8_t(*b ^ 0x80) : *b;
        full_scale_ += unsigned_form == 0x00 || unsigned_form == 0xFF;
        ++samples_read_;
        return true;
    }
    uint16_t w;
    if (settings_.high_dma >= 5 && settings_.high_dma <= 7) {
        std::optional<uint16_t> v = dma_.read_word(settings_.high_dma);
        if (!v) return false;
        w = *v;
    } else {
        // No 16-bit channel: each sample comes as two bytes, low first.
        std::optional<uint8_t> lo = dma_.read_byte(settings_.dma);
        std::optional<uint8_t> hi = lo ? dma_.read_byte(settings_.dma) : std::nullopt;
        if (!hi) return false;
        w = uint16_t(*lo | *hi << 8);
    }
    sample = transfer_.is_signed ? int16_t(w) : int16_t(w ^ 0x8000);
    full_scale_ += sample == -32'768 || sample == 32'767;
    ++samples_read_;
    return true;
}

void SoundBlaster::put_frame() {
    int16_t s[2] = {0, 0};
    for (int i = 0; i < transfer_.channels && transfer_.active; ++i) {
        // A channel that does not deliver (masked, not programmed) leaves
        // the DSP waiting: the sample is silent and the block does not move.
        if (!fetch_sample(s[i])) continue;
        if (--transfer_.block_left == 0) end_of_block();
    }
    if (transfer_.channels == 1) s[1] = s[0];
    if (!speaker_ && !at_least(DspGeneration::V4_05)) s[0] = s[1] = 0;
    out_.push({s[0], s[1]});
}

// Whole frames of the block in one go, as put_frame would make them one by
// one: at most `limit`, none past the block's end. 0 when the next frame
// crosses the block's end or the channel delivers nothing now; then
// put_frame takes the next frame alone.
uint64_t SoundBlaster::put_frames(uint64_t limit) {
    constexpr size_t MAX_FRAMES = 1'024;
    const uint32_t ch = uint32_t(transfer_.channels);
    const size_t frames = size_t(std::min<uint64_t>({limit, transfer_.block_left / ch, MAX_FRAMES}));
    if (frames == 0) return 0;
    const size_t wanted = frames * ch;
    int16_t samples[2 * MAX_FRAMES];  // as they come, then left and right of each frame
    size_t got;
    uint64_t full_scale = 0;
    if (!transfer_.sixteen) {
        uint8_t bytes[2 * MAX_FRAMES];
        got = dma_.read_bytes(settings_.dma, bytes, wanted);
        const uint8_t flip = transfer_.is_signed ? 0x80 : 0x00;
        uint32_t ends = 0;
        for (size_t i = 0; i < got; ++i) {
            const uint8_t unsigned_form = uint8_t(bytes[i] ^ flip);
            samples[i] = int16_t((int32_t(unsigned_form) - 128) * 256);
            ends += uint8_t(unsigned_form + 1) <= 1;  // 0x00 or 0xFF
        }
        full_scale = ends;
    } else {
        uint16_t* words = reinterpret_cast<uint16_t*>(samples);
        if (settings_.high_dma >= 5 && settings_.high_dma <= 7) {
            got = dma_.read_words(settings_.high_dma, words, wanted);
        } else {
            // No 16-bit channel: each sample comes as two bytes, low first;
            // a sample whose high byte does not come is not delivered.
            uint8_t bytes[4 * MAX_FRAMES];
            got = dma_.read_bytes(settings_.dma, bytes, 2 * wanted) / 2;
            for (size_t i = 0; i < got; ++i) words[i] = uint16_t(bytes[2 * i] | bytes[2 * i + 1] << 8);
        }
        const uint16_t flip = transfer_.is_signed ? 0x0000 : 0x8000;
        uint32_t ends = 0;
        size_t i = 0;
#if defined(__SSE2__)
        {
            // Eight at a time; each lane counts its own ends (at most 256).
            const __m128i flips = _mm_set1_epi16(int16_t(flip)), shift = _mm_set1_epi16(int16_t(0x8001));
            const __m128i zero = _mm_setzero_si128(), one = _mm_set1_epi16(1);
            __m128i counts = zero;
            for (; i + 8 <= got; i += 8) {
                const __m128i w =
                    _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(words + i)), flips);
                _mm_storeu_si128(reinterpret_cast<__m128i*>(samples + i), w);
                const __m128i t = _mm_add_epi16(w, shift);  // the ends become 0 and 1
                counts =
                    _mm_sub_epi16(counts, _mm_or_si128(_mm_cmpeq_epi16(t, zero), _mm_cmpeq_epi16(t, one)));
            }
            alignas(16) uint16_t lanes[8];
            _mm_store_si128(reinterpret_cast<__m128i*>(lanes), counts);
            for (uint16_t c : lanes) ends += c;
        }
#endif
        for (; i < got; ++i) {
            const uint16_t w = uint16_t(words[i] ^ flip);
            samples[i] = int16_t(w);
            ends += uint16_t(w + 0x8001) <= 1;  // -32,768 or 32,767
        }
        full_scale = ends;
    }
    if (got == 0) return 0;
    full_scale_ += full_scale;
    samples_read_ += got;
    transfer_.block_left -= uint32_t(got);
    // A channel that stops delivering leaves the rest of its frame silent.
    const size_t made = (got + ch - 1) / ch;
    for (size_t i = got; i < made * ch; ++i) samples[i] = 0;
    if (!speaker_ && !at_least(DspGeneration::V4_05)) {
        std::fill(samples, samples + 2 * made, int16_t(0));
    } else if (ch == 1) {
        // Mono: each sample to both halves, from the last down in place.
        for (size_t i = made; i-- > 0;) samples[2 * i] = samples[2 * i + 1] = samples[i];
    }
    out_.push(samples, made);
    if (transfer_.block_left == 0) end_of_block();
    return made;
}

void SoundBlaster::end_of_block() {
    raise_irq(transfer_.sixteen);
    if (transfer_.auto_init) {
        transfer_.block_left = transfer_.block_length;
    } else {
        transfer_.active = false;
    }
}

void SoundBlaster::raise_irq(bool sixteen) {
    // One line for both kinds; the PIC sees an edge only when it goes up,
    // so until the program acknowledges, further block ends raise nothing.
    bool line_high = irq8_pending_ || irq16_pending_;
    (sixteen ? irq16_pending_ : irq8_pending_) = true;
    int line = pic_line();
    if (line_high || line < 0) return;
    pic_.raise(line);
    ++interrupts_;
}

}  // namespace platform
