// The display mode search over configured mode lists and the command line.
#include <gtest/gtest.h>

#include "display/video_modes.h"
#include "platform/boot.h"
#include "platform/host/host.h"
#include "platform/machine/machine.h"

namespace {

using namespace display;

struct Case {
    const char* name;
    const char* modes;
    const char* tail;
    int expected_index;
    LinearState expected_linear;
};

class ModeSearch : public ::testing::TestWithParam<Case> {};

TEST_P(ModeSearch, PicksTheFirstRowTheDisplayOffers) {
    const Case& c = GetParam();
    platform::Settings s;
    std::string err;
    ASSERT_TRUE(platform::host::parse_vbe_modes(c.modes, s.vbe_modes, s.vbe_present, err)) << err;
    s.command_tail = c.tail;
    s.key_script = {{0, 0x39, true, true}};
    s.echo_console = false;
    platform::boot(s);
    video_mode_state = {};
    query_vesa_info();
    select_video_mode();
    EXPECT_EQ(video_mode_state.mode_index, c.expected_index);
    EXPECT_EQ(video_mode_state.linear_state, c.expected_linear);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ModeSearch,
    ::testing::Values(
        Case{"AllRows", "all", "", 0, LinearState::LINEAR},                       // every row offered: row 0
        Case{"V1SkipsRow0", "all", " -v1", 1, LinearState::LINEAR},               // -v1 skips row 0
        Case{"V6GoesToMode13", "all", " -v6", MODE13_INDEX, LinearState::UNSET},  // 6 goes to mode 13h
        Case{"DigitAboveSix", "all", " -v9", MODE13_INDEX, LinearState::UNSET},   // so does any digit above
        Case{"Letter", "all", " -vx", MODE13_INDEX, LinearState::UNSET},          // and a letter
        Case{"BelowZeroIsNoOption", "all", " -v/", 0, LinearState::LINEAR},       // below '0': no option
        Case{"ShortTail", "all", " -v", 0, LinearState::LINEAR},                  // short tail: no option
        Case{"OptionNotAfterFirstChar", "all", "-v2", 0,
             LinearState::LINEAR},                                    // "-v" must follow the first character
        Case{"NoVbe", "none", "", MODE13_INDEX, LinearState::UNSET},  // no VBE at all
        Case{"EmptyModeList", "empty", "", MODE13_INDEX, LinearState::UNSET},  // a VBE with no mode
        Case{"Banked640OnlyAsRow5", "banked640", "", 5,
             LinearState::NONE},                                     // banked 640x480x16 only as row 5
        Case{"NoLinearBuffers", "nolfb", "", 5, LinearState::NONE},  // rows 0..4 need a linear buffer
        // A matching 320x240x32 without a linear buffer ends row 0's search at
        // once, though a later number has one; row 1 then wins.
        Case{"UnbankedMatchEndsRowSearch", "320x240x32:banked,320x240x32,320x240x24", "", 1,
             LinearState::LINEAR},
        Case{"Row4", "320x240x16,640x480x24:banked", "", 4, LinearState::LINEAR}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

uint64_t pause_length(const char* keys) {
    platform::Settings s;
    s.echo_console = false;
    if (keys) s.key_script = {{uint64_t(0.5 * 1e9), 0x39, true}, {uint64_t(0.7 * 1e9), 0x39, false}};
    platform::boot(s);
    display::video_mode_state = {};
    display::query_vesa_info();
    uint64_t start = platform::machine().now();
    display::select_video_mode();
    return platform::machine().now() - start;
}

TEST(Pause, LastsTwoSecondsOfVirtualTimeUnlessSpaceEndsIt) {
    EXPECT_EQ(pause_length(nullptr), 2'000'000'000u);
    uint64_t with_space = pause_length("space");
    EXPECT_GE(with_space, 500'000'000u);
    EXPECT_LT(with_space, 510'000'000u);
}

}  // namespace
