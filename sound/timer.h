// The timer service: the millisecond tick counter and four callback slots on
// IRQ 0.
#pragma once

#include <atomic>
#include <cstdint>

namespace sound {

// Timer interrupts counted since start, about 1,000 per second while the
// service is installed. Read and cleared by one atomic exchange.
extern std::atomic<uint32_t> timer_ticks;

using TimerCallback = void (*)();

// One callback slot. value 0 = free; 1 .. 65,535 = one-shot countdown in
// ticks; 65,536 and more = periodic at value / 65,536 Hz (16.16).
struct TimerSlot {
    TimerCallback callback;
    uint32_t value;
    uint32_t accumulator;  // phase of a periodic slot, in Hz x 65,536 x ticks
};

constexpr int TIMER_SLOTS = 4;
// 1,193,181.67 Hz / 1,193 = 1,000.152 Hz; the service counts it as 1,000 Hz.
constexpr uint16_t TIMER_DIVISOR = 1193;
constexpr uint32_t ONE_SHOT_LIMIT = 65'536;          // values below are one-shots
constexpr uint32_t PERIODIC_LIMIT = 1'000 * 65'536;  // one tick's worth of rate

// Takes over IRQ 0 and programs channel 0 to about 1,000 Hz. Does nothing
// while already installed.
void timer_install();
// Gives IRQ 0 back and restores the 18.2 Hz rate; nothing if not installed.
// The slots are left as they are.
void timer_remove();
// The IRQ 0 handler.
void timer_interrupt();
// Registers or re-arms `callback` (value as in TimerSlot; 0 frees its slot).
// A callback already in a slot keeps that slot and its phase; a new one takes
// the lowest free slot; with no free slot the request is dropped.
void timer_set_callback(TimerCallback callback, uint32_t value);

// Sends the end-of-interrupt from inside a callback (one that re-enables
// interrupts while it works); the interrupt then sends no second one.
void timer_early_eoi();

// A copy of slot `index` (0..3), for inspection.
TimerSlot timer_slot(int index);
bool timer_installed();
// Back to the state at program start: slots free, counter 0, nothing saved.
// For tests and tools that boot a fresh virtual PC; never while installed.
void timer_reset();

}  // namespace sound
