// The timer service on the virtual PC's interval timer and interrupt
// controller: installation and removal, the tick counter, the four slots.
#include <gtest/gtest.h>

#include <vector>

#include "platform/boot.h"
#include "platform/irq.h"
#include "sound/timer.h"

namespace sound_test {
namespace {

using namespace sound;

// Boots a fresh virtual PC for each test, then drives the timer service by advancing machine time
// and looks at the results: the tick counter, the slot table, the interval timer's divisor and the
// IRQ 0 handlers. The callbacks log to one shared list, emptied before each test. Tests that need
// ticks call timer_install() first; the slot search test works on the table alone.
class TimerTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::Settings settings;
        settings.echo_console = false;
        platform::boot(settings);
        timer_reset();
        fired.clear();
    }
    void TearDown() override {
        timer_remove();
        timer_reset();
    }
    static void run_ms(uint64_t ms) {
        platform::Machine& m = platform::machine();
        m.advance_to(m.now() + ms * platform::NS_PER_MS);
    }
    // Which callback fired at which tick.
    static inline std::vector<std::pair<int, uint32_t>> fired;
    // The service takes plain function pointers, which can't carry a fixture object, so the log is
    // static. Each N gives a function with its own address, which lets the slot checks tell
    // callbacks apart.
    template <int N>
    static void callback() {
        fired.push_back({N, timer_ticks.load()});
    }
};

TEST_F(TimerTest, InstallProgramsAbout1000HzAndRemoveRestoresEverything) {
    platform::IrqHandler bios = platform::get_irq_handler(0);
    // Routing hands back the vector that was in place, so it doubles as a way to read it. It must
    // be restored at once, before timer_install() does its own work on IRQ 0.
    uint32_t bios_vector = platform::route_real_mode_irq(0);
    platform::restore_real_mode_irq(0, bios_vector);
    ASSERT_NE(bios_vector, 0u);

    timer_install();
    EXPECT_TRUE(timer_installed());
    EXPECT_EQ(platform::machine().pit.divisor(), TIMER_DIVISOR);
    EXPECT_EQ(platform::get_irq_handler(0), &timer_interrupt);
    run_ms(1000);
    EXPECT_EQ(timer_ticks.load(), 1000u) << "1,193 clocks of 1.19 MHz: 1,000.152 Hz";
    timer_install();  // a second install changes nothing
    EXPECT_EQ(platform::get_irq_handler(0), &timer_interrupt);

    timer_remove();
    EXPECT_FALSE(timer_installed());
    // 65,536 is the interval timer's full count, the BIOS rate of about 18.2 Hz.
    EXPECT_EQ(platform::machine().pit.divisor(), 65'536u);
    // This would also fail if the second install had saved timer_interrupt as the handler to put
    // back.
    EXPECT_EQ(platform::get_irq_handler(0), bios);
    uint32_t now = platform::route_real_mode_irq(0);
    platform::restore_real_mode_irq(0, now);
    EXPECT_EQ(now, bios_vector) << "the real-mode vector is back";
    uint32_t ticks = timer_ticks.load();
    run_ms(1000);
    EXPECT_EQ(timer_ticks.load(), ticks) << "nothing counts once removed";
}

TEST_F(TimerTest, RemoveWithoutInstallDoesNothing) {
    platform::IrqHandler bios = platform::get_irq_handler(0);
    timer_remove();
    EXPECT_EQ(platform::get_irq_handler(0), bios);
    EXPECT_EQ(platform::machine().pit.divisor(), 65'536u);
    run_ms(500);
    EXPECT_EQ(timer_ticks.load(), 0u) << "silent mode: the counter stays 0";
}

TEST_F(TimerTest, FourteenTicksAreAboutFourteenMilliseconds) {
    timer_install();
    platform::Machine& m = platform::machine();
    uint64_t start = m.now();
    while (timer_ticks.load() < 14) m.advance_to(m.now() + platform::NS_PER_US);
    double ms = double(m.now() - start) / double(platform::NS_PER_MS);
    // 14 * 1,193 clocks at 1,193,182 Hz are 13.9979 ms. The loop's 1 us steps can overshoot by up
    // to 0.001 ms, which still fits the tolerance.
    EXPECT_NEAR(ms, 13.998, 0.001);
}

TEST_F(TimerTest, PeriodicAt140HzFires140TimesPer1000TicksSevenOrEightApart) {
    timer_install();
    // A periodic rate is in Hz times 65,536. 1000 / 140 is about 7.14 ticks, hence gaps of 7 with
    // an 8 now and then.
    timer_set_callback(&callback<0>, 140 * 65'536);
    run_ms(1000);
    ASSERT_EQ(fired.size(), 140u);
    for (size_t i = 1; i < fired.size(); ++i) {
        uint32_t gap = fired[i].second - fired[i - 1].second;
        EXPECT_TRUE(gap == 7 || gap == 8) << "gap " << gap << " at " << i;
    }
}

TEST_F(TimerTest, OneShotFiresOnTheNthInterruptAndKeepsItsSlot) {
    timer_install();
    // A small value is a count of interrupts, not a rate: 4 fires once, on the fourth.
    timer_set_callback(&callback<1>, 4);
    run_ms(10);
    ASSERT_EQ(fired.size(), 1u);
    EXPECT_EQ(fired[0].second, 4u);
    EXPECT_EQ(timer_slot(0).callback, &callback<1>);
    // The callback pointer stays behind after firing, so a value of 0 is what marks a slot as
    // free.
    EXPECT_EQ(timer_slot(0).value, 0u) << "free again";
    timer_set_callback(&callback<2>, 100);  // a new callback takes the free slot
    EXPECT_EQ(timer_slot(0).callback, &callback<2>);
}

TEST_F(TimerTest, SlotSearchRules) {
    timer_set_callback(&callback<0>, 65'536 * 10);
    timer_set_callback(&callback<1>, 65'536 * 20);
    timer_set_callback(&callback<2>, 65'536 * 30);
    EXPECT_EQ(timer_slot(1).callback, &callback<1>);

    // Re-registering changes the rate in place.
    timer_set_callback(&callback<1>, 65'536 * 50);
    EXPECT_EQ(timer_slot(1).callback, &callback<1>);
    EXPECT_EQ(timer_slot(1).value, 65'536u * 50);
    EXPECT_EQ(timer_slot(2).callback, &callback<2>);

    timer_set_callback(&callback<3>, 65'536);
    timer_set_callback(&callback<4>, 65'536);  // a fifth: dropped
    for (int i = 0; i < TIMER_SLOTS; ++i) EXPECT_NE(timer_slot(i).callback, &callback<4>);

    // Value 0 frees a slot for the next newcomer.
    timer_set_callback(&callback<0>, 0);
    timer_set_callback(&callback<4>, 65'536);
    EXPECT_EQ(timer_slot(0).callback, &callback<4>);
}

TEST_F(TimerTest, ReRegisteringKeepsThePhase) {
    timer_install();
    timer_set_callback(&callback<0>, 500 * 65'536);  // every second tick
    // Three ticks are an odd number for a slot that fires on every second one, so the phase is
    // caught midway, where a restart from 0 would show.
    run_ms(3);
    uint32_t phase = timer_slot(0).accumulator;
    timer_set_callback(&callback<0>, 250 * 65'536);
    EXPECT_EQ(timer_slot(0).accumulator, phase);
}

TEST_F(TimerTest, SlotsAreServedFromThreeDownToZero) {
    timer_install();
    timer_set_callback(&callback<0>, PERIODIC_LIMIT);
    timer_set_callback(&callback<1>, PERIODIC_LIMIT);
    timer_set_callback(&callback<2>, PERIODIC_LIMIT);
    // One millisecond holds a single interrupt, and PERIODIC_LIMIT fires on each one, so all three
    // entries come from the same tick and show the serving order.
    run_ms(1);
    ASSERT_EQ(fired.size(), 3u);
    EXPECT_EQ(fired[0].first, 2);
    EXPECT_EQ(fired[1].first, 1);
    EXPECT_EQ(fired[2].first, 0);
}

}  // namespace
}  // namespace sound_test
