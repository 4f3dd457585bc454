// The timer service.
//
// Channel 0 of the interval timer runs at about 1,000 Hz while the service is
// installed. Every interrupt counts one tick and visits the callback slots
// from 3 down to 0: a one-shot counts down and fires at 0, a periodic slot
// adds its rate to an accumulator and fires each time that passes one
// second's worth of ticks (PERIODIC_LIMIT), carrying the rest.
#include "sound/timer.h"

#include <array>

#include "platform/irq.h"
#include "platform/ports.h"

namespace sound {

std::atomic<uint32_t> timer_ticks{0};

namespace {

constexpr int TIMER_IRQ = 0;
constexpr uint16_t PIT_CHANNEL0 = 0x40;
constexpr uint16_t PIT_CONTROL = 0x43;
// Channel 0, low byte then high byte, mode 2 (rate generator), binary.
constexpr uint8_t PIT_CHANNEL0_RATE = 0x34;
constexpr uint16_t PIC_MASTER_COMMAND = 0x20;
constexpr uint8_t PIC_EOI = 0x20;

// Written by the main program only with interrupts disabled, and by the
// handler, which always holds the interrupt lock.
std::array<TimerSlot, TIMER_SLOTS> slots{};
platform::IrqHandler saved_handler = nullptr;
uint32_t saved_real_mode_vector = 0;  // non-zero while installed
// A callback of the interrupt in progress has sent its end-of-interrupt.
bool eoi_sent = false;

void program_divisor(uint16_t divisor) {
    platform::cli();
    platform::outb(PIT_CONTROL, PIT_CHANNEL0_RATE);
    platform::outb(PIT_CHANNEL0, uint8_t(divisor));
    platform::outb(PIT_CHANNEL0, uint8_t(divisor >> 8));
    platform::sti();
}

}  // namespace

void timer_install() {
    if (saved_real_mode_vector != 0) return;
    saved_handler = platform::get_irq_handler(TIMER_IRQ);
    platform::set_irq_handler(TIMER_IRQ, &timer_interrupt);
    saved_real_mode_vector = platform::route_real_mode_irq(TIMER_IRQ);
    program_divisor(TIMER_DIVISOR);
}

void timer_remove() {
    if (saved_real_mode_vector == 0) return;
    program_divisor(0);  // 65,536: the standard 18.2 Hz
    platform::restore_real_mode_irq(TIMER_IRQ, saved_real_mode_vector);
    platform::set_irq_handler(TIMER_IRQ, saved_handler);
    saved_real_mode_vector = 0;
    saved_handler = nullptr;
}

void timer_interrupt() {
    // Saved and restored: an interrupt that arrives inside a callback that
    // sent its end-of-interrupt early has its own.
    bool outer_eoi_sent = eoi_sent;
    eoi_sent = false;
    timer_ticks.fetch_add(1, std::memory_order_relaxed);
    for (int i = TIMER_SLOTS - 1; i >= 0; --i) {
        TimerSlot& s = slots[i];
        if (s.value == 0) continue;
        if (s.value < ONE_SHOT_LIMIT) {
            if (--s.value == 0 && s.callback) s.callback();
        } else {
            s.accumulator += s.value;
            if (s.accumulator >= PERIODIC_LIMIT) {
                s.accumulator -= PERIODIC_LIMIT;
                if (s.callback) s.callback();
            }
        }
    }
    if (!eoi_sent) platform::outb(PIC_MASTER_COMMAND, PIC_EOI);
    eoi_sent = outer_eoi_sent;
}

void timer_early_eoi() {
    if (eoi_sent) return;
    platform::outb(PIC_MASTER_COMMAND, PIC_EOI);
    eoi_sent = true;
}

void timer_set_callback(TimerCallback callback, uint32_t value) {
    // From the main program this is the lock against the handler; inside a
    // handler (a driver's callback) cli and sti change nothing.
    platform::cli();
    bool done = false;
    for (int i = TIMER_SLOTS - 1; i >= 0 && !done; --i) {
        if (slots[i].callback == callback) {
            slots[i].value = value;
            done = true;
        }
    }
    for (int i = 0; i < TIMER_SLOTS && !done; ++i) {
        if (slots[i].value == 0) {
            slots[i].callback = callback;
            slots[i].value = value;
            done = true;
        }
    }
    platform::sti();
}

TimerSlot timer_slot(int index) {
    if (index < 0 || index >= TIMER_SLOTS) return {};
    platform::cli();
    TimerSlot s = slots[index];
    platform::sti();
    return s;
}

bool timer_installed() { return saved_real_mode_vector != 0; }

void timer_reset() {
    slots = {};
    saved_handler = nullptr;
    saved_real_mode_vector = 0;
    eoi_sent = false;
    timer_ticks.store(0, std::memory_order_relaxed);
}

}  // namespace sound
