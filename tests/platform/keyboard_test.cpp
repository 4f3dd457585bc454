// The keyboard controller, the key-down table and scripted keys.
#include <gtest/gtest.h>

#include "platform/boot.h"
#include "platform/host/host.h"
#include "platform/irq.h"
#include "platform/keyboard.h"
#include "platform/ports.h"

namespace {

using namespace platform;

// Feeds host key events and parsed key scripts into the machine and reads the results back from
// the data port, the interrupt line and KeyTable. A key event needs virtual time to arrive, so the
// tests advance the clock between an event and its check. The script tests call the parser
// directly, and the last one passes its output through Settings into boot.
class Keyboard : public ::testing::Test {
protected:
    void SetUp() override { boot(Settings{}); }
    // Relative to the present time, unlike advance_to, so successive waits add up.
    void run_ms(uint64_t ms) { machine().advance_to(machine().now() + ms * NS_PER_MS); }
};

TEST_F(Keyboard, HandlerKeepsTheKeyDownTable) {
    keyboard_install();
    machine().host_key(SCAN_SPACE, true);
    run_ms(5);
    EXPECT_EQ(KeyTable[SCAN_SPACE], 1);
    machine().host_key(SCAN_A, true);
    run_ms(5);
    machine().host_key(SCAN_SPACE, false);
    run_ms(5);
    EXPECT_EQ(KeyTable[SCAN_SPACE], 0);
    EXPECT_EQ(KeyTable[SCAN_A], 1);
    // The handler acknowledged every interrupt.
    EXPECT_FALSE(machine().pic.in_service(1));
    // With the handler gone the release below is not recorded, and the entry keeps its last value,
    // 1.
    keyboard_remove();
    machine().host_key(SCAN_A, false);
    run_ms(5);
    EXPECT_EQ(KeyTable[SCAN_A], 1);  // nobody keeps the table any more
}

TEST_F(Keyboard, DataPortHoldsTheLastScanCode) {
    machine().host_key(SCAN_ESCAPE, true);
    run_ms(2);
    EXPECT_EQ(inb(KEYBOARD_DATA_PORT), SCAN_ESCAPE);
    EXPECT_EQ(inb(KEYBOARD_DATA_PORT), SCAN_ESCAPE);  // reading does not clear it
    machine().host_key(SCAN_ESCAPE, false);
    run_ms(2);
    // A release sends the same scan code with bit 7 set.
    EXPECT_EQ(inb(KEYBOARD_DATA_PORT), SCAN_ESCAPE | 0x80);
}

TEST_F(Keyboard, HeldKeyRepeatsItsMakeCodeAfterHalfASecond) {
    keyboard_install();
    int makes = 0;
    // The handler below captures nothing, so it reaches the local count through a static pointer,
    // set anew on each run.
    static int* counter;
    counter = &makes;
    set_irq_handler(1, [] {
        if (inb(KEYBOARD_DATA_PORT) == SCAN_A) ++*counter;
        outb(0x20, 0x20);
    });
    machine().host_key(SCAN_A, true);
    run_ms(490);
    EXPECT_EQ(makes, 1);
    run_ms(1010);  // 1.5 s held: repeats at 0.5, 0.6, ... 1.5 s
    // The press counts once and the repeats from 0.5 to 1.5 s in steps of 0.1 s add eleven, which
    // makes 12.
    EXPECT_EQ(makes, 12);
    machine().host_key(SCAN_A, false);
    run_ms(500);
    EXPECT_EQ(makes, 12);
}

TEST_F(Keyboard, PollingTheDataPortCostsAMicrosecondEach) {
    uint64_t start = machine().now();
    for (int i = 0; i < 2000; ++i) inb(KEYBOARD_DATA_PORT);
    // No advance_to is called here: the reads alone move the clock, 2000 of them by 2 ms.
    EXPECT_EQ(machine().now() - start, 2000 * NS_PER_US);
}

TEST(KeyScript, ParsesTapsHoldsAndOpenHolds) {
    std::vector<KeyEvent> ev;
    std::string err;
    ASSERT_TRUE(host::parse_key_script("space@12.5-14,1@30,escape@60-", ev, err)) << err;
    // A hold gives a press and a release, a tap gives the same pair, and an open hold gives a
    // single event: 2 + 2 + 1.
    ASSERT_EQ(ev.size(), 5u);
    EXPECT_EQ(ev[0].time_ns, 12'500'000'000u);
    EXPECT_EQ(ev[0].scan, SCAN_SPACE);
    EXPECT_TRUE(ev[0].down);
    EXPECT_EQ(ev[1].time_ns, 14'000'000'000u);
    EXPECT_FALSE(ev[1].down);
    EXPECT_EQ(ev[2].scan, SCAN_1);
    EXPECT_EQ(ev[3].time_ns, 30'200'000'000u);  // a tap lasts 0.2 s
    EXPECT_EQ(ev[4].scan, SCAN_ESCAPE);
    EXPECT_TRUE(ev[4].hold);
}

TEST(KeyScript, RefusesBadItemsSayingWhy) {
    const std::string times = " (want seconds from 0 to 10000000, a release after its press)";
    // Messages are compared whole. Where a list has several items, the message quotes just the bad
    // one, such as "b@" from "a@1,b@"; a trailing comma is reported with the full list.
    const struct {
        const char* script;
        std::string message;
    } cases[] = {
        {"space", "bad key item \"space\" (want NAME@SECONDS, NAME@FROM-TO or NAME@FROM-)"},
        {"a@1,,b@2", "bad key item \"\" (want NAME@SECONDS, NAME@FROM-TO or NAME@FROM-)"},
        {"nokey@1", "unknown key nokey"},
        {"@1", "unknown key "},
        {"space@x", "bad time in \"space@x\"" + times},
        {"space@5-4", "bad time in \"space@5-4\"" + times},
        {"space@-1", "bad time in \"space@-1\"" + times},
        {"a@1,b@", "bad time in \"b@\"" + times},
        {"space@ 1", "bad time in \"space@ 1\"" + times},
        {"space@nan", "bad time in \"space@nan\"" + times},
        {"space@1e8",
         "bad time in \"space@1e8\"" + times},  // its nanoseconds would still fit; far beyond a run
        {"a@1,", "bad key list \"a@1,\": it ends with a comma"},
    };
    for (const auto& c : cases) {
        std::vector<KeyEvent> ev;
        std::string err;
        EXPECT_FALSE(host::parse_key_script(c.script, ev, err)) << c.script;
        EXPECT_EQ(err, c.message) << c.script;
    }
    // The largest time is taken exactly.
    std::vector<KeyEvent> ev;
    std::string err;
    ASSERT_TRUE(host::parse_key_script("escape@1e7-", ev, err)) << err;
    // 10,000,000 s is 10^16 ns, which is above 2^53 but well within 64 bits.
    EXPECT_EQ(ev[0].time_ns, 10'000'000ull * 1'000'000'000ull);
}

TEST(KeyScript, ScriptedKeysReachTheTableAtTheirTimes) {
    Settings s;
    std::string err;
    // The script has to be in Settings before boot, which takes it from there.
    ASSERT_TRUE(host::parse_key_script("space@0.1-0.3,escape@0.5-", s.key_script, err));
    boot(s);
    keyboard_install();
    // The checks fall between the scripted times: 200 ms lies inside the hold from 100 to 300 ms,
    // and 400 ms after its release.
    machine().advance_to(200 * NS_PER_MS);
    EXPECT_EQ(KeyTable[SCAN_SPACE], 1);
    machine().advance_to(400 * NS_PER_MS);
    EXPECT_EQ(KeyTable[SCAN_SPACE], 0);
    machine().advance_to(600 * NS_PER_MS);
    EXPECT_EQ(KeyTable[SCAN_ESCAPE], 1);
    // The open hold from the script has no release of its own, and one from the host does not end
    // it either.
    machine().host_key(SCAN_ESCAPE, false);  // a held key ignores releases
    machine().advance_to(700 * NS_PER_MS);
    EXPECT_EQ(KeyTable[SCAN_ESCAPE], 1);
}

}  // namespace
