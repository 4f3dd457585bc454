// The Sound Blaster family: the DSP at a base port in five generations,
// with the mixer chip of the later ones.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>

#include "platform/machine/device.h"

namespace platform {

class AudioOut;
class Dma;
class Pic;
class PortBus;

// The DSP versions the card can answer E1h with.
enum class DspGeneration : uint8_t { V1_05, V2_00, V2_01, V3_02, V4_05 };

// Major version in the high byte, minor in the low byte.
constexpr uint16_t dsp_version(DspGeneration g) {
    constexpr uint16_t versions[] = {0x0105, 0x0200, 0x0201, 0x0302, 0x0405};
    return versions[static_cast<int>(g)];
}

// Where the card sits: its jumpers (or its configuration on a 4.x card).
struct SoundBlasterSettings {
    uint16_t base = 0x220;
    int irq = 5;       // 2 is the AT's IRQ 9 (the ISA line 2 is wired there)
    int dma = 1;       // 8-bit transfers, channel 0-3
    int high_dma = 5;  // 16-bit transfers, channel 5-7; else they use `dma`
    DspGeneration generation = DspGeneration::V4_05;
};

// The mixer chip at base + 4 (register index) and base + 5 (data). On the
// 3.02 card (CT1345) register 0x0E switches the DSP's output to stereo and
// bypasses the output filter; the 4.05 card's mixer (CT1745) keeps the
// register but has no such switches: stereo comes from the DSP's commands.
class SbMixer {
public:
    static constexpr uint8_t REG_RESET = 0x00;
    static constexpr uint8_t REG_OUTPUT = 0x0E;
    static constexpr uint8_t OUTPUT_STEREO = 0x02;      // bit 1: stereo output
    static constexpr uint8_t OUTPUT_FILTER_OFF = 0x20;  // bit 5: filter bypassed

    // Writing any value to register 0 restores these.
    void reset();

    uint8_t index() const { return index_; }
    void select(uint8_t index) { index_ = index; }
    uint8_t read() const { return registers_[index_]; }
    void write(uint8_t value);

    uint8_t reg(uint8_t index) const { return registers_[index]; }
    bool stereo_switch() const { return registers_[REG_OUTPUT] & OUTPUT_STEREO; }
    bool output_filter() const { return !(registers_[REG_OUTPUT] & OUTPUT_FILTER_OFF); }

private:
    uint8_t index_ = 0;
    std::array<uint8_t, 256> registers_{};
};

// A frame rate as the fraction num / den frames per second.
struct FrameRate {
    uint64_t num = 0;
    uint64_t den = 1;
    double hz() const { return den ? double(num) / double(den) : 0.0; }
    bool operator==(const FrameRate&) const = default;
};

// The DSP. It plays what it reads through the DMA controller at its
// programmed rate and puts every frame into the AudioOut as signed 16-bit
// stereo; at the end of each block it raises its interrupt.
//
// Timing is a function of virtual time alone: a transfer started at time
// t0 with rate r has put out ⌊(t − t0) × r⌋ frames by time t, however the
// span is cut into advance() calls.
class SoundBlaster : public Device {
public:
    // Ports, relative to the base.
    static constexpr uint16_t PORT_MIXER_ADDRESS = 0x04;
    static constexpr uint16_t PORT_MIXER_DATA = 0x05;
    static constexpr uint16_t PORT_RESET = 0x06;
    static constexpr uint16_t PORT_READ_DATA = 0x0A;
    static constexpr uint16_t PORT_WRITE = 0x0C;        // read: write-buffer status
    static constexpr uint16_t PORT_READ_STATUS = 0x0E;  // read: acknowledges 8-bit IRQ
    static constexpr uint16_t PORT_ACK16 = 0x0F;        // read: acknowledges 16-bit IRQ

    // Bit 7 of both status ports: busy (write) or data waiting (read); the
    // other bits read as 1.
    static constexpr uint8_t STATUS_SET = 0xFF;
    static constexpr uint8_t STATUS_CLEAR = 0x7F;
    static constexpr uint8_t RESET_ANSWER = 0xAA;

    // DSP commands.
    static constexpr uint8_t CMD_SINGLE_CYCLE_8 = 0x14;     // length − 1 (lo, hi)
    static constexpr uint8_t CMD_AUTO_INIT_8 = 0x1C;        // DSP 2.00 and later
    static constexpr uint8_t CMD_TIME_CONSTANT = 0x40;      // 256 − 1,000,000 / rate
    static constexpr uint8_t CMD_OUTPUT_RATE = 0x41;        // Hz (hi, lo); DSP 4.x
    static constexpr uint8_t CMD_BLOCK_SIZE = 0x48;         // length − 1 (lo, hi)
    static constexpr uint8_t CMD_HIGH_SPEED_AUTO_8 = 0x90;  // DSP 2.01 and later
    static constexpr uint8_t CMD_SPEAKER_ON = 0xD1;
    static constexpr uint8_t CMD_SPEAKER_OFF = 0xD3;
    static constexpr uint8_t CMD_VERSION = 0xE1;
    // DSP 4.x transfers: Bxh 16-bit, Cxh 8-bit; then a mode byte and the
    // length − 1 in samples (lo, hi). Bit 3 selects input, bit 2 auto-
    // initialise, bit 1 the FIFO.
    static constexpr uint8_t CMD_GROUP_16 = 0xB0;
    static constexpr uint8_t CMD_GROUP_8 = 0xC0;
    static constexpr uint8_t CMD_BIT_INPUT = 0x08;
    static constexpr uint8_t CMD_BIT_AUTO_INIT = 0x04;
    static constexpr uint8_t MODE_SIGNED = 0x10;
    static constexpr uint8_t MODE_STEREO = 0x20;

    // A status read after each write to the DSP still shows it busy, so a
    // driver's wait loop runs at least once and never waits for time.
    static constexpr int WRITE_BUSY_READS = 1;
    // Status reads after the end of a reset pulse that show no data yet.
    static constexpr int RESET_ANSWER_POLLS = 1;
    // What the block size holds before a 48h command sets it.
    static constexpr uint32_t DEFAULT_BLOCK_SIZE = 65536;
    // At most this many answer bytes wait at the read port.
    static constexpr size_t READ_QUEUE_LIMIT = 64;

    SoundBlaster(Pic& pic, Dma& dma, AudioOut& out, const SoundBlasterSettings& settings);

    void attach(PortBus& bus) override;
    void reset() override;
    uint64_t next_event() const override;
    void advance(uint64_t now_ns) override;

    const SoundBlasterSettings& settings() const { return settings_; }
    SbMixer& mixer() { return mixer_; }
    const SbMixer& mixer() const { return mixer_; }

    bool playing() const { return transfer_.active; }
    FrameRate rate() const { return rate_; }
    bool stereo() const { return transfer_.channels == 2; }
    bool sixteen_bit() const { return transfer_.sixteen; }
    bool speaker_on() const { return speaker_; }
    bool irq_pending8() const { return irq8_pending_; }
    bool irq_pending16() const { return irq16_pending_; }
    // Frames put out since power-on, and interrupt edges raised.
    uint64_t frames_out() const { return frames_out_; }
    uint64_t interrupts() const { return interrupts_; }
    // Samples read from the ring at either end of their format's range
    // (0x00 or 0xFF unsigned 8-bit, 0x0000 or 0xFFFF unsigned 16-bit, the
    // signed forms alike): a mixer's clipped values, counted where the card
    // takes them.
    uint64_t full_scale_samples() const { return full_scale_; }
    uint64_t samples_read() const { return samples_read_; }
    // The line the card raises on the PIC (2 becomes 9), or -1.
    int pic_line() const;

    uint8_t read_port(uint16_t port);
    void write_port(uint16_t port, uint8_t value);

private:
    struct Transfer {
        bool active = false;
        bool auto_init = false;
        bool sixteen = false;
        bool is_signed = false;
        int channels = 1;
        uint32_t block_length = 0;  // samples (a stereo frame is two)
        uint32_t block_left = 0;
    };

    bool at_least(DspGeneration g) const { return settings_.generation >= g; }
    void reset_dsp();
    void dsp_byte(uint8_t value);
    int parameter_count(uint8_t command) const;
    void execute();
    void start(Transfer t);
    FrameRate programmed_rate(const Transfer& t) const;
    void retime();
    uint64_t frames_due(uint64_t t) const;
    void put_frame();
    uint64_t put_frames(uint64_t limit);
    bool fetch_sample(int16_t& sample);
    void end_of_block();
    void raise_irq(bool sixteen);
    uint8_t read_status();

    Pic& pic_;
    Dma& dma_;
    AudioOut& out_;
    SoundBlasterSettings settings_;
    SbMixer mixer_;

    // Host interface.
    bool reset_line_ = false;
    int answer_delay_ = 0;
    std::deque<uint8_t> read_queue_;
    uint8_t last_read_ = 0;
    int write_busy_ = 0;
    int command_ = -1;  // waiting for its parameters, or -1
    int needed_ = 0;
    int got_ = 0;
    std::array<uint8_t, 3> params_{};

    // Programmed state.
    uint8_t time_constant_ = 0;
    uint16_t output_rate_ = 0;
    bool rate_from_time_constant_ = true;  // the later of 40h and 41h wins
    uint32_t block_size_ = DEFAULT_BLOCK_SIZE;
    bool speaker_ = false;
    bool high_speed_ = false;  // DSP 2.01 / 3.x: commands ignored until reset
    Transfer transfer_;

    // Sample clock: frames_out_ = epoch_frames_ + ⌊(now − epoch_ns_) × rate_⌋.
    FrameRate rate_;
    uint64_t epoch_ns_ = 0;
    uint64_t epoch_frames_ = 0;
    uint64_t frames_out_ = 0;
    uint64_t now_ = 0;

    bool irq8_pending_ = false;
    bool irq16_pending_ = false;
    uint64_t interrupts_ = 0;
    uint64_t full_scale_ = 0;
    uint64_t samples_read_ = 0;
};

}  // namespace platform
