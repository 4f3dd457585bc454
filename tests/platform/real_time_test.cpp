// The real-time clock with its machine thread: interrupts, polls and host
// keys from several threads at once (run under ThreadSanitizer too).
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/boot.h"
#include "platform/irq.h"
#include "platform/keyboard.h"
#include "platform/ports.h"

namespace {

using namespace platform;

std::atomic<uint32_t> ticks{0};

void timer_handler() {
    ticks.fetch_add(1, std::memory_order_relaxed);
    outb(0x20, 0x20);
}

TEST(RealTime, MachineThreadDeliversInterruptsWhileTheProgramPolls) {
    Settings s;
    s.clock = ClockMode::RealTime;
    boot(s);
    ticks = 0;
    keyboard_install();
    set_irq_handler(0, timer_handler);
    cli();
    outb(0x43, 0x34);
    outb(0x40, 0xA9);
    outb(0x40, 0x04);
    sti();
    machine().start_thread();
    std::atomic<bool> stop{false};
    std::thread host([&] {
        for (int i = 0; i < 20 && !stop; ++i) {
            machine().host_key(SCAN_SPACE, i % 2 == 0);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    // The program: ten retrace waits, about 143 ms of virtual time.
    uint64_t start = machine().now();
    for (int frame = 0; frame < 10; ++frame) {
        while (inb(0x3DA) & 8) {
        }
        while (!(inb(0x3DA) & 8)) {
        }
        (void)KeyTable[SCAN_SPACE].load();
    }
    uint64_t elapsed = machine().now() - start;
    stop = true;
    host.join();
    machine().stop_thread();
    EXPECT_GE(elapsed, 120 * NS_PER_MS);
    // About one tick per millisecond of virtual time.
    EXPECT_NEAR(double(ticks.load()), double(machine().now()) / 1e6, 5.0);
    keyboard_remove();
}

// Polls that cost a microsecond each (the keyboard data port) follow the
// machine's clock: 200,000 of them take 200 ms of virtual time, not one
// machine step each.
TEST(RealTime, MicrosecondPollsKeepPaceWithTheMachine) {
    Settings s;
    s.clock = ClockMode::RealTime;
    boot(s);
    machine().start_thread();
    auto host_start = std::chrono::steady_clock::now();
    uint64_t start = machine().now();
    for (int i = 0; i < 200'000; ++i) (void)inb(0x60);
    uint64_t elapsed = machine().now() - start;
    double host_seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - host_start).count();
    machine().stop_thread();
    EXPECT_GE(elapsed, 199 * NS_PER_MS);
    EXPECT_LT(host_seconds, 5.0);  // one step per poll would take about two minutes
}

// A retrace poll that finds the bit as it was sleeps until the machine has
// passed its next event (a retrace edge, a timer pulse) instead of asking
// again at once or at every step of the machine thread.
TEST(RealTime, RetracePollsSleepUntilTheNextDeviceEvent) {
    Settings s;
    s.clock = ClockMode::RealTime;
    boot(s);
    machine().start_thread();
    int polls = 0;
    for (int frame = 0; frame < 10; ++frame) {
        while (inb(0x3DA) & 8) ++polls;
        while (!(inb(0x3DA) & 8)) ++polls;
    }
    machine().stop_thread();
    // Per 14.3 ms frame: two edges and a quarter of a BIOS timer pulse, so a
    // few polls; one per machine step would be about thirty.
    EXPECT_LT(polls, 10 * 8);
}

}  // namespace
