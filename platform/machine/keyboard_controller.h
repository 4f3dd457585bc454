// The 8042 keyboard controller with a PC keyboard behind it (IRQ 1).
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "platform/machine/device.h"

namespace platform {

class Pic;

// A key pressed or released at a virtual time (scripted input).
struct KeyEvent {
    uint64_t time_ns;
    uint8_t scan;  // set-1 make code
    bool down;
    bool hold = false;  // stays down until exit: later releases are ignored
};

class KeyboardController : public Device {
public:
    static constexpr uint16_t DATA_PORT = 0x60;
    static constexpr uint16_t STATUS_PORT = 0x64;
    static constexpr uint8_t STATUS_OUTPUT_FULL = 0x01;
    static constexpr int IRQ = 1;
    static constexpr uint8_t BREAK_BIT = 0x80;
    static constexpr uint8_t SCAN_ESCAPE = 0x01;  // make code of Escape
    // Typematic defaults of a PC keyboard: 500 ms delay, about 10 repeats/s.
    static constexpr uint64_t REPEAT_DELAY_NS = 500'000'000;
    static constexpr uint64_t REPEAT_PERIOD_NS = 100'000'000;
    // About one byte time of the keyboard's serial link.
    static constexpr uint64_t BYTE_NS = 1'000'000;
    static constexpr size_t QUEUE_LIMIT = 64;

    // `script` (sorted by time, may be null) is typed in as virtual time
    // reaches each event; it must outlive the controller.
    KeyboardController(Pic& pic, const std::vector<KeyEvent>* script) : pic_(&pic), script_(script) {}

    void attach(PortBus& bus) override;
    void reset() override;
    uint64_t next_event() const override;
    void advance(uint64_t now) override;

    // A key goes down or up at `now` (host input or script).
    void key(uint8_t scan, bool down, uint64_t now);
    // The key stays down until the machine is rebuilt; releases are ignored.
    void hold(uint8_t scan, uint64_t now);

    uint8_t last_code() const { return data_; }
    bool is_down(uint8_t scan) const { return down_[scan & 0x7F]; }

    uint8_t read_port(uint16_t port);
    void write_port(uint16_t port, uint8_t value);

private:
    Pic* pic_;
    const std::vector<KeyEvent>* script_;
    size_t script_next_ = 0;
    std::deque<uint8_t> queue_;
    uint8_t data_ = 0;
    bool output_full_ = false;
    uint64_t deliver_at_ = 0;  // earliest time of the next byte
    int repeat_key_ = -1;      // the key the typematic repeats
    uint64_t repeat_at_ = 0;
    bool down_[128] = {};
    bool held_[128] = {};
    uint64_t now_ = 0;
};

}  // namespace platform
