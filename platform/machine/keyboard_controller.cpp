// The keyboard controller.
//
// Key events become set-1 scan codes (make code, or make code | 0x80 for a
// release) in a queue. The controller hands them out one at a time: a byte
// moves into the data register, the output-full status bit is set and IRQ 1
// is raised; reading port 0x60 clears output-full, and the next byte follows
// one byte time later. The data register keeps the last byte, so a program
// polling port 0x60 keeps seeing it. The last key pressed repeats its make
// code while it is held, as a PC keyboard's typematic does.
#include "platform/machine/keyboard_controller.h"

#include "platform/machine/clock.h"
#include "platform/machine/pic.h"
#include "platform/machine/port_bus.h"

namespace platform {

void KeyboardController::attach(PortBus& bus) {
    auto data =
        port_handler<KeyboardController, &KeyboardController::read_port, &KeyboardController::write_port>(
            this, PollKind::Microsecond);
    bus.attach(DATA_PORT, DATA_PORT, data);
    auto status =
        port_handler<KeyboardController, &KeyboardController::read_port, &KeyboardController::write_port>(
            this, PollKind::UntilEvent);
    bus.attach(STATUS_PORT, STATUS_PORT, status);
}

void KeyboardController::reset() { *this = KeyboardController(*pic_, script_); }

void KeyboardController::key(uint8_t scan, bool down, uint64_t now) {
    scan &= 0x7F;
    if (!down && held_[scan]) return;
    if (down) {
        repeat_key_ = scan;
        repeat_at_ = now + REPEAT_DELAY_NS;
    } else {
        if (repeat_key_ == scan) repeat_key_ = -1;
        // A release of a key that is not down is still sent (the host may
        // have lost the press); the handler only clears its entry.
    }
    down_[scan] = down;
    if (queue_.size() < QUEUE_LIMIT) queue_.push_back(down ? scan : uint8_t(scan | BREAK_BIT));
}

void KeyboardController::hold(uint8_t scan, uint64_t now) {
    key(scan, true, now);
    held_[scan & 0x7F] = true;
}

uint64_t KeyboardController::next_event() const {
    uint64_t t = NEVER;
    if (script_ && script_next_ < script_->size()) t = (*script_)[script_next_].time_ns;
    if (repeat_key_ >= 0 && repeat_at_ < t) t = repeat_at_;
    if (!output_full_ && !queue_.empty() && deliver_at_ < t) t = deliver_at_;
    return t;
}

void KeyboardController::advance(uint64_t now) {
    now_ = now;
    while (script_ && script_next_ < script_->size() && (*script_)[script_next_].time_ns <= now) {
        const KeyEvent& e = (*script_)[script_next_++];
        if (e.hold) {
            hold(e.scan, e.time_ns);
        } else {
            key(e.scan, e.down, e.time_ns);
        }
    }
    while (repeat_key_ >= 0 && repeat_at_ <= now) {
        if (queue_.size() < QUEUE_LIMIT) queue_.push_back(uint8_t(repeat_key_));
        repeat_at_ += REPEAT_PERIOD_NS;
    }
    if (!output_full_ && !queue_.empty()) {
        if (deliver_at_ < now) deliver_at_ = now;
        if (deliver_at_ <= now) {
            data_ = queue_.front();
            queue_.pop_front();
            output_full_ = true;
            pic_->raise(IRQ);
        }
    }
}

uint8_t KeyboardController::read_port(uint16_t port) {
    if (port == STATUS_PORT) return output_full_ ? STATUS_OUTPUT_FULL : 0;
    if (output_full_) {
        output_full_ = false;
        deliver_at_ = now_ + BYTE_NS;
    }
    return data_;
}

void KeyboardController::write_port(uint16_t, uint8_t) {
    // Commands to the controller or the keyboard (LEDs, rates) are accepted
    // and ignored.
}

}  // namespace platform
