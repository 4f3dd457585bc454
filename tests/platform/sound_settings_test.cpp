// The sound card in the virtual PC's settings, and the DOS environment that
// announces it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/host/host.h"

namespace {

using namespace platform;
using platform::host::Options;

// The variables of the environment that name sound cards, in order.
std::vector<std::string> sound_variables(const std::vector<std::string>& env) {
    std::vector<std::string> out;
    // The result keeps the order of env, not that of the names below, so a test that compares it
    // also checks which variable comes first.
    for (const auto& v : env) {
        for (const char* name : {"BLASTER=", "ULTRASND=", "INTERWAVE="}) {
            // With position 0, rfind matches only at the start of the entry. The "=" in each name
            // keeps a longer variable such as BLASTERX from matching.
            if (v.rfind(name, 0) == 0) out.push_back(v);
        }
    }
    return out;
}

// Sound variables in the host's own environment win in build_environment, so these tests start
// with none set; otherwise the machine running them would decide the result.
class SoundSettings : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"BLASTER", "ULTRASND", "INTERWAVE"}) unsetenv(name);
    }
    // Runs after a failed test too, so what a test puts in with setenv does not reach the next
    // one.
    void TearDown() override { SetUp(); }
};

TEST_F(SoundSettings, EachCardComesWithItsResourcesAndItsAnnouncement) {
    struct Case {
        const char* sound;
        SoundCardSettings card;
        std::vector<std::string> environment;
    };
    // The card's fields are kind, port, IRQ, DMA, high DMA and memory in KiB; those left out of a
    // row take the struct's defaults and are compared as well. In the gus row, port 0x240, IRQ 11
    // and DMA 1 become ULTRASND=240,1,1,11,7, with the DMA channel written twice.
    const Case cases[] = {
        {"none", {SoundCardKind::None}, {}},
        {"gus", {SoundCardKind::Gus, 0x240, 11, 1, 0, 1024}, {"ULTRASND=240,1,1,11,7"}},
        {"interwave",
         {SoundCardKind::InterWave, 0x240, 11, 1, 0, 1024},
         {"ULTRASND=240,1,1,11,7", "INTERWAVE=C:\\IWAVE.INI"}},
        {"sb16", {SoundCardKind::Sb16, 0x220, 5, 1, 5}, {"BLASTER=A220 I5 D1 H5 P330 T6"}},
        {"sbpro", {SoundCardKind::SbPro, 0x220, 5, 1}, {"BLASTER=A220 I5 D1 T4"}},
        {"sb201", {SoundCardKind::Sb201, 0x220, 5, 1}, {"BLASTER=A220 I5 D1 T3"}},
        {"sb2", {SoundCardKind::Sb2, 0x220, 5, 1}, {"BLASTER=A220 I5 D1 T3"}},
        {"sb1", {SoundCardKind::Sb1, 0x220, 7, 1}, {"BLASTER=A220 I7 D1 T1"}},
    };
    for (const Case& c : cases) {
        Options o;
        o.sound = c.sound;
        host::build_environment(o);
        const SoundCardSettings& s = o.settings.sound;
        EXPECT_EQ(s.kind, c.card.kind) << c.sound;
        EXPECT_EQ(s.base_port, c.card.base_port) << c.sound;
        EXPECT_EQ(s.irq, c.card.irq) << c.sound;
        EXPECT_EQ(s.dma, c.card.dma) << c.sound;
        EXPECT_EQ(s.high_dma, c.card.high_dma) << c.sound;
        EXPECT_EQ(s.dram_kib, c.card.dram_kib) << c.sound;
        // Whole lists are compared, so an extra variable fails as a missing one does: "none" must
        // leave no sound variable.
        EXPECT_EQ(sound_variables(o.settings.environment), c.environment) << c.sound;
    }
}

TEST(SoundCardEnvironment, FollowsTheCardsResources) {
    struct Case {
        SoundCardSettings card;
        std::vector<std::string> environment;
    };
    // The port comes out in hex without a prefix, 0x260 as 260, but IRQ 10 in decimal as I10. DMA
    // 6 with IRQ 5 gives 6,6,5, which would show the two swapped.
    const Case cases[] = {
        {{SoundCardKind::SbPro, 0x240, 7, 3}, {"BLASTER=A240 I7 D3 T4"}},
        {{SoundCardKind::Sb16, 0x260, 10, 0, 7}, {"BLASTER=A260 I10 D0 H7 P330 T6"}},
        // A 16-bit card without a high channel says so by leaving H out.
        {{SoundCardKind::Sb16, 0x220, 5, 1, 0}, {"BLASTER=A220 I5 D1 P330 T6"}},
        {{SoundCardKind::Gus, 0x260, 5, 6, 0, 512}, {"ULTRASND=260,6,6,5,7"}},
    };
    for (const Case& c : cases) EXPECT_EQ(host::sound_card_environment(c.card), c.environment);
}

TEST_F(SoundSettings, HostVariablesPassThroughAndWin) {
    // Port 240 differs from the 220 that sb16 would announce, so the expected list tells whose
    // line won. ULTRASND belongs to a card not chosen here and must come through all the same.
    setenv("BLASTER", "A240 I7 D3 T4", 1);
    setenv("ULTRASND", "260,5,5,3,3", 1);
    Options o;
    o.sound = "sb16";
    host::build_environment(o);
    EXPECT_EQ(sound_variables(o.settings.environment),
              (std::vector<std::string>{"BLASTER=A240 I7 D3 T4", "ULTRASND=260,5,5,3,3"}));
    // The card is still the one the option asked for.
    EXPECT_EQ(o.settings.sound.kind, SoundCardKind::Sb16);
    EXPECT_EQ(o.settings.sound.base_port, 0x220);
}

TEST_F(SoundSettings, TheCardIsAGusByDefaultAndItsMemoryIsChecked) {
    struct Case {
        std::vector<std::string> args;
        SoundCardKind kind;
        uint32_t dram_kib;  // 0: refused
        const char* message;
    };
    const Case cases[] = {
        {{}, SoundCardKind::Gus, 1024, ""},
        {{"--gus-dram=256"}, SoundCardKind::Gus, 256, ""},
        {{"--gus-dram=768"}, SoundCardKind::Gus, 768, ""},
        {{"--sound=interwave"}, SoundCardKind::InterWave, 1024, ""},
        {{"--sound=interwave", "--gus-dram=8192"}, SoundCardKind::InterWave, 8192, ""},
        {{"--sound=interwave", "--gus-dram=1280"}, SoundCardKind::InterWave, 1280, ""},
        {{"--gus-dram=300"}, SoundCardKind::Gus, 0, "a GUS carries 256, 512, 768 or 1024 KiB, not 300"},
        {{"--gus-dram=2048"}, SoundCardKind::Gus, 0, "a GUS carries 256, 512, 768 or 1024 KiB, not 2048"},
        {{"--gus-dram=0"}, SoundCardKind::Gus, 0, "not 0"},
        {{"--sound=interwave", "--gus-dram=2816"},
         SoundCardKind::InterWave,
         0,
         "do not hold 2816 KiB (2560 and 3072 are the nearest)"},
        {{"--sound=interwave", "--gus-dram=16640"}, SoundCardKind::InterWave, 0, "16384"},
        {{"--sound=sb16", "--gus-dram=512"}, SoundCardKind::Sb16, 0, "no GUS or InterWave (--sound=sb16)"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"intro"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        std::vector<char*> argv;
        // The pointers lead into the strings of args, so args must not change while argv is in
        // use.
        for (auto& a : args) argv.push_back(a.data());
        Options o;
        testing::internal::CaptureStderr();
        int code = host::parse_options(int(argv.size()), argv.data(), "intro", o);
        // Ends the capture before the next row starts its own, as GoogleTest allows one stderr
        // capture at a time.
        std::string err = testing::internal::GetCapturedStderr();
        std::string what = args.size() > 1 ? args.back() : "no options";
        // Zero picks the refusal branch: with --gus-dram=300 the code must be 2 and the message
        // found, while the row's kind is not looked at. Accepted options return -1.
        if (c.dram_kib == 0) {
            EXPECT_EQ(code, 2) << what;
            EXPECT_NE(err.find(c.message), std::string::npos) << what << ": " << err;
            continue;
        }
        EXPECT_EQ(code, -1) << what << ": " << err;
        EXPECT_EQ(o.settings.sound.kind, c.kind) << what;
        EXPECT_EQ(o.settings.sound.dram_kib, c.dram_kib) << what;
    }
}

}  // namespace
