// The preview render: how long it runs, the levels of the mixer forms it
// follows, where they clip, and the channels it leaves out.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "authoring/preview.h"
#include "authoring/song_text.h"

namespace {

// `voices` channels each holding a full-scale square wave at full volume,
// centred, for one 16-row pattern at speed 6.
std::vector<uint8_t> square_song(int voices) {
    std::string text =
        "song\n  channels 4\n  speed 6\n  tempo 125\n  frequencies period\n  orders 0\n"
        "instrument 1 square\n  sample wave shape=square period=32 bright0=2\n  volume 64\n"
        "track t 16\n  0 A-4 square\npattern 0 16\n";
    for (int ch = 0; ch < voices; ++ch) text += "  " + std::to_string(ch) + " t\n";
    std::vector<uint8_t> module;
    std::string error;
    EXPECT_TRUE(authoring::build_module({{"square.txt", text}}, module, error)) << error;
    return module;
}

authoring::PreviewResult render(const std::vector<uint8_t>& module, authoring::MixForm form,
                                uint32_t mask = 0xFFFF'FFFF) {
    authoring::PreviewOptions o;
    o.form = form;
    o.channel_mask = mask;
    authoring::PreviewResult r;
    std::string error;
    EXPECT_TRUE(authoring::render_preview(module, o, r, error)) << error;
    return r;
}

int peak(const authoring::PreviewResult& r) {
    int p = 0;
    for (int16_t v : r.frames) p = std::max(p, std::abs(int(v)));
    return p;
}

TEST(Preview, RendersOnceThroughTheOrders) {
    authoring::PreviewResult r = render(square_song(1), authoring::MixForm::Stereo16);
    // 16 rows of 6 ticks at 50 Hz, 882 frames a tick at 44,100 Hz.
    EXPECT_EQ(r.frames.size(), size_t(2 * 16 * 6 * 882));
    EXPECT_DOUBLE_EQ(r.seconds, 1.92);
    ASSERT_EQ(r.position_frames.size(), 1u);
    EXPECT_EQ(r.position_frames[0], uint64_t(16 * 6 * 882));
    EXPECT_GT(r.position_channel_energy[0][0], 0.0);
    EXPECT_EQ(r.position_channel_energy[0][1], 0.0);
}

// At master volume 13 and global volume 63, one full-scale 8-bit channel at
// volume 64 reaches about 9,716 of 32,768 on each side of the 16-bit form
// (centre: 3/4 on each side), and a mix sum of about 124 in the 8-bit forms,
// which saturate at 235: two such channels already clip there, four in 16
// bits.
TEST(Preview, FollowsTheMixerFormsLevelsAndClipping) {
    struct Case {
        int voices;
        authoring::MixForm form;
        int peak_low, peak_high;
        bool clips;
    };
    const std::vector<Case> cases = {
        {1, authoring::MixForm::Stereo16, 9'500, 9'716, false},
        {3, authoring::MixForm::Stereo16, 28'500, 29'147, false},
        {4, authoring::MixForm::Stereo16, 32'767, 32'768, true},
        {1, authoring::MixForm::Stereo8, 16'640, 17'408, false},
        {2, authoring::MixForm::Stereo8, 32'512, 32'768, true},
        {1, authoring::MixForm::Mono8, 16'640, 17'408, false},
        {2, authoring::MixForm::Mono8, 32'512, 32'768, true},
    };
    for (const Case& k : cases) {
        authoring::PreviewResult r = render(square_song(k.voices), k.form);
        int p = peak(r);
        EXPECT_GE(p, k.peak_low) << k.voices << " voices, form " << int(k.form);
        EXPECT_LE(p, k.peak_high) << k.voices << " voices, form " << int(k.form);
        EXPECT_EQ(r.clipped > 0, k.clips) << k.voices << " voices, form " << int(k.form);
    }
}

TEST(Preview, LeavesOutMaskedChannels) {
    std::vector<uint8_t> module = square_song(2);
    authoring::PreviewResult both = render(module, authoring::MixForm::Stereo16);
    authoring::PreviewResult one = render(module, authoring::MixForm::Stereo16, 0x1);
    authoring::PreviewResult none = render(module, authoring::MixForm::Stereo16, 0);
    EXPECT_NEAR(peak(both), 2 * peak(one), 2);
    EXPECT_EQ(peak(none), 0);
    EXPECT_EQ(none.frames.size(), both.frames.size());
}

TEST(Preview, RefusesWhatIsNotAModule) {
    authoring::PreviewResult r;
    std::string error;
    EXPECT_FALSE(authoring::render_preview({1, 2, 3}, {}, r, error));
    EXPECT_NE(error.find("not a valid module"), std::string::npos) << error;
}

}  // namespace
