// The interval timer, the interrupt controllers and interrupt delivery.
#include <gtest/gtest.h>

#include <atomic>

#include "platform/boot.h"
#include "platform/irq.h"
#include "platform/ports.h"

namespace {

using namespace platform;

// Moves the machine through virtual time and checks when its interrupt handlers run. Tests put a
// handler on a line, may reload the timer through its ports, call advance_to and compare the
// counters that handlers and test bodies share. Pending requests are also delivered inside the
// call that lifts the obstacle: an end of interrupt, an unmask or sti.
std::atomic<int> timer_calls{0};
std::atomic<int> lock_violations{0};
std::atomic<bool> in_section{false};

void counting_timer() {
    ++timer_calls;
    if (in_section) ++lock_violations;
    outb(0x20, 0x20);
}

void forgetful_timer() { ++timer_calls; }  // never acknowledges

void program_pit(uint16_t divisor) {
    outb(0x43, 0x34);
    // The divisor goes in low byte first: 1193 is 0x04A9, so 0xA9 and then 0x04.
    outb(0x40, uint8_t(divisor));
    outb(0x40, uint8_t(divisor >> 8));
}

class Interrupts : public ::testing::Test {
protected:
    void SetUp() override {
        boot(Settings{});
        // The counters outlive a test, so each one starts by clearing them.
        timer_calls = 0;
        lock_violations = 0;
    }
};

TEST_F(Interrupts, BiosTimerRunsAt18HzUntilReprogrammed) {
    set_irq_handler(0, counting_timer);
    machine().advance_to(NS_PER_SECOND);
    EXPECT_EQ(timer_calls, 18);  // 65,536 clocks: 18.2 Hz
    EXPECT_EQ(machine().pit.divisor(), 65536u);
}

TEST_F(Interrupts, Divisor1193GivesAThousandInterruptsASecond) {
    set_irq_handler(0, counting_timer);
    program_pit(1193);
    EXPECT_EQ(machine().pit.divisor(), 1193u);
    machine().advance_to(NS_PER_SECOND);
    EXPECT_EQ(timer_calls, 1000);  // 1,000.152 Hz
    machine().advance_to(10 * NS_PER_SECOND);
    // The extra 0.152 Hz adds up: ten seconds give 10,001.52 periods, hence one tick more than 10
    // x 1000.
    EXPECT_EQ(timer_calls, 10001);
}

TEST_F(Interrupts, WithoutEndOfInterruptTheLineStaysInService) {
    set_irq_handler(0, forgetful_timer);
    program_pit(1193);
    machine().advance_to(10 * NS_PER_MS);
    EXPECT_EQ(timer_calls, 1);
    outb(0x20, 0x20);  // the acknowledgement lets the pending request through
    EXPECT_EQ(timer_calls, 2);
}

TEST_F(Interrupts, MaskedLinesWaitAndArriveWhenUnmasked) {
    set_irq_handler(0, counting_timer);
    set_irq_masked(0, true);
    machine().advance_to(NS_PER_SECOND);
    EXPECT_EQ(timer_calls, 0);
    set_irq_masked(0, false);
    EXPECT_EQ(timer_calls, 1);  // requests coalesce while masked
}

TEST_F(Interrupts, NoHandlerRunsInsideCliSti) {
    set_irq_handler(0, counting_timer);
    program_pit(1193);
    cli();
    // Set after cli and cleared before sti, so the tick that sti lets through does not count as a
    // violation.
    in_section = true;
    machine().advance_to(5 * NS_PER_MS);
    in_section = false;
    EXPECT_EQ(timer_calls, 0);
    sti();
    EXPECT_EQ(timer_calls, 1);
    EXPECT_EQ(lock_violations, 0);
}

TEST_F(Interrupts, BiosHandlersAcknowledgeUnhandledLines) {
    // Only the BIOS handlers are installed: the timer line must not block
    // the keyboard line behind it.
    program_pit(1193);
    machine().advance_to(5 * NS_PER_MS);
    EXPECT_FALSE(machine().pic.in_service(0));
    machine().host_key(0x39, true);
    machine().advance_to(10 * NS_PER_MS);
    EXPECT_FALSE(machine().pic.in_service(1));
}

TEST_F(Interrupts, RealModeRoutingReturnsAndRestoresTheBiosVector) {
    uint32_t bios = route_real_mode_irq(0);
    EXPECT_NE(bios, 0u);
    // The second call returns what the first one installed, which is why it differs from the BIOS
    // vector.
    uint32_t routed = route_real_mode_irq(0);
    EXPECT_NE(routed, bios);
    restore_real_mode_irq(0, bios);
    EXPECT_EQ(route_real_mode_irq(0), bios);
}

TEST_F(Interrupts, HandlerTableStartsWithTheBiosAndKeepsWhatIsSet) {
    IrqHandler bios = get_irq_handler(0);
    ASSERT_NE(bios, nullptr);
    set_irq_handler(0, counting_timer);
    EXPECT_EQ(get_irq_handler(0), &counting_timer);
    set_irq_handler(0, bios);
    EXPECT_EQ(get_irq_handler(0), bios);
    // Lines run from 0 to 15, so 16 is the first number out of range and yields null.
    EXPECT_EQ(get_irq_handler(16), nullptr);
}

}  // namespace
