// The host's --vbe-modes setting: named lists, WxHxBITS items with their
// options, and refusals with their reasons.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/host/host.h"

namespace {

using platform::VbeModeSpec;

// The compared fields of a VbeModeSpec, in the order the tables write them; the defaulted == lets
// whole vectors be checked in one EXPECT_EQ.
struct Mode {
    uint16_t number, width, height;
    uint8_t bits;
    bool linear;
    uint16_t granularity_kib;
    bool operator==(const Mode&) const = default;
};

std::vector<Mode> modes_of(const std::vector<VbeModeSpec>& specs) {
    std::vector<Mode> out;
    for (const VbeModeSpec& m : specs)
        out.push_back({m.number, m.width, m.height, m.bits, m.linear, m.granularity_kib});
    return out;
}

TEST(VbeModes, NamedListsAndItems) {
    const struct {
        const char* text;
        bool present;
        std::vector<Mode> modes;
    } cases[] = {
        {"none", false, {}},
        {"empty", true, {}},
        {"banked640", true, {{0x111, 640, 480, 16, false, 64}}},
        {"320x240x32", true, {{0x140, 320, 240, 32, true, 64}}},
        // Numbers follow from 0x140 unless given; options in any order.
        {"320x240x24,640x480x16:banked:gran=4",
         true,
         {{0x140, 320, 240, 24, true, 64}, {0x141, 640, 480, 16, false, 4}}},
        {"640x480x32:0x112:gran=0,320x200x16",
         true,
         {{0x112, 640, 480, 32, true, 0}, {0x141, 320, 200, 16, true, 64}}},
        // The largest picture the adapter's 4 MiB holds, the largest window step.
        {"1024x1024x32:gran=64:0x3FFF", true, {{0x3FFF, 1024, 1024, 32, true, 64}}},
    };
    // An explicit number still uses up its place in the count: in
    // "640x480x32:0x112:gran=0,320x200x16" the second item gets 0x141, not 0x140. The 1024x1024x32
    // row needs 1024 * 1024 * 4 = 4194304 bytes, exactly 4 MiB.
    for (const auto& c : cases) {
        std::vector<VbeModeSpec> modes;
        bool present = false;
        std::string error;
        ASSERT_TRUE(platform::host::parse_vbe_modes(c.text, modes, present, error))
            << c.text << ": " << error;
        // "none" and "empty" both give no modes; present alone tells them apart.
        EXPECT_EQ(present, c.present) << c.text;
        EXPECT_EQ(modes_of(modes), c.modes) << c.text;
    }
    std::vector<VbeModeSpec> modes;
    bool present = false;
    std::string error;
    ASSERT_TRUE(platform::host::parse_vbe_modes("nolfb", modes, present, error));
    // Stops on a wrong count, since an empty list would let the loop below pass without checking
    // anything.
    ASSERT_EQ(modes.size(), 6u);
    for (const VbeModeSpec& m : modes) EXPECT_FALSE(m.linear);
}

TEST(VbeModes, RefusesWhatTheAdapterCannotBe) {
    // A bad size quotes the item, a bad option quotes the option and then its whole item. A
    // trailing comma leaves an empty item behind it, hence the "" in that message.
    const std::string size = " (want WxHxBITS with 16, 24 or 32 bits, at most 1600x1200 in 4 MiB)";
    const std::string option = " (want banked, gran=KIB up to 64, or a mode number 0x0 to 0x3FFF)";
    // Several rows break one limit alone: 1601x100x16 is too wide although its 320200 bytes would
    // fit, and gran=65 is one past the largest step. gran=65537 would turn into 1 in 16 bits, so
    // it must be refused before it is narrowed.
    const struct {
        const char* text;
        std::string message;
    } cases[] = {
        {"320x240x12", "bad mode \"320x240x12\"" + size},
        {"320x240", "bad mode \"320x240\"" + size},
        {"0x240x32", "bad mode \"0x240x32\"" + size},
        {"1601x100x16", "bad mode \"1601x100x16\"" + size},
        {"1024x1025x32", "bad mode \"1024x1025x32\"" + size},  // one row beyond 4 MiB
        {"-320x240x32", "bad mode \"-320x240x32\"" + size},
        {"4294967616x1x16", "bad mode \"4294967616x1x16\"" + size},  // 320 after a wrap
        {" 320x240x32", "bad mode \" 320x240x32\"" + size},
        {"320x240x32,", "bad mode \"\"" + size},
        {"320x240x32:gran=65", "bad option \"gran=65\" of mode \"320x240x32:gran=65\"" + option},
        {"320x240x32:gran=65537", "bad option \"gran=65537\" of mode \"320x240x32:gran=65537\"" + option},
        {"320x240x32:gran=4k", "bad option \"gran=4k\" of mode \"320x240x32:gran=4k\"" + option},
        {"320x240x32:0x4000", "bad option \"0x4000\" of mode \"320x240x32:0x4000\"" + option},
        {"320x240x32:0x", "bad option \"0x\" of mode \"320x240x32:0x\"" + option},
        {"320x240x32:", "bad option \"\" of mode \"320x240x32:\"" + option},
        {"320x240x32:linear", "bad option \"linear\" of mode \"320x240x32:linear\"" + option},
    };
    for (const auto& c : cases) {
        std::vector<VbeModeSpec> modes;
        bool present = false;
        std::string error;
        EXPECT_FALSE(platform::host::parse_vbe_modes(c.text, modes, present, error)) << c.text;
        // The full text is compared, so a change of wording in the parser has to be repeated in
        // the two tails above. What modes and present hold after a refusal is not checked.
        EXPECT_EQ(error, c.message) << c.text;
    }
}

}  // namespace
