// The sample synthesizer: its maths, the tuning and loops of what each
// generator makes, and the parameters it refuses.
#include <gtest/gtest.h>

#include <cmath>

#include "authoring/det_math.h"
#include "authoring/synth.h"

namespace {

using authoring::SynthParams;
using authoring::SynthSample;

// Uses EXPECT because the ASSERT macros cannot be used in a function that returns a value. After a
// refusal the test therefore goes on with whatever the sample holds.
SynthSample make(const std::string& generator, const SynthParams& params = {}) {
    SynthSample s;
    std::string error;
    EXPECT_TRUE(authoring::synthesize(generator, params, s, error)) << generator << ": " << error;
    return s;
}

TEST(DetMath, AgreesWithTheLibraryToTwelveDigits) {
    for (double x = -40.0; x <= 40.0; x += 0.37) {
        EXPECT_NEAR(authoring::det_sin(x), std::sin(x), 1e-12) << x;
        EXPECT_NEAR(authoring::det_cos(x), std::cos(x), 1e-12) << x;
        // Compared as a ratio, since the results run from 2^-10 to 2^10 and one absolute tolerance
        // would be too loose at one end and too strict at the other.
        EXPECT_NEAR(authoring::det_exp2(x / 4) / std::exp2(x / 4), 1.0, 1e-12) << x;
        // The logarithm exists only above 0, so the negative half of the range is left out.
        if (x > 0) {
            EXPECT_NEAR(authoring::det_log2(x), std::log2(x), 1e-12) << x;
        }
    }
    // Whole powers of two must come out exactly, not just within the tolerance.
    EXPECT_EQ(authoring::det_exp2(3.0), 8.0);
    EXPECT_EQ(authoring::det_log2(0.25), -2.0);
}

TEST(Synth, EveryGeneratorGivesFramesNormalisedToFullScale) {
    // Goes through the synthesizer's own list with default parameters, so a generator added to
    // that list is tested here without further work, and must work with no parameters given.
    for (const std::string& g : authoring::synth_generators()) {
        SynthSample s = make(g);
        ASSERT_FALSE(s.frames.empty()) << g;
        double peak = 0;
        for (double v : s.frames) {
            ASSERT_TRUE(std::isfinite(v)) << g;
            peak = std::max(peak, std::fabs(v));
        }
        EXPECT_DOUBLE_EQ(peak, 1.0) << g;
        if (s.loop) {
            // A loop runs from loop_start to the last frame, so the start must lie inside the
            // sample to leave at least one frame to play.
            EXPECT_LT(s.loop_start, s.frames.size()) << g;
        }
    }
}

// Tonal loops hold whole cycles: the step from the loop's last frame back to
// its first is no bigger than the steps inside the loop.
TEST(Synth, TonalLoopsJoinWithoutASeam) {
    // Saw and pulse have steep edges, but such an edge also occurs inside the loop and raises the
    // limit, so these shapes can pass the same test as smooth ones.
    const std::vector<std::pair<std::string, SynthParams>> cases = {
        {"wave", {{"shape", "saw"}, {"sweep", "8"}, {"bright0", "20"}, {"bright1", "3"}}},
        {"wave", {{"shape", "pulse"}, {"width", "0.3"}, {"period", "128"}}},
        {"supersaw", {{"period", "32"}, {"cycles", "32"}, {"voices", "5"}}},
        {"supersaw", {{"shape", "formant"}, {"period", "64"}, {"cycles", "16"}}},
        {"pwm", {{"period", "32"}, {"cycles", "16"}}},
        {"fm", {{"period", "64"}, {"ratio", "3"}, {"sweep", "4"}}},
        {"chord", {{"period", "32"}, {"ratios", "4:5:6"}, {"sweep", "2"}}},
    };
    for (const auto& [g, params] : cases) {
        SynthSample s = make(g, params);
        ASSERT_TRUE(s.loop) << g;
        double inside = 0;
        for (size_t i = s.loop_start + 1; i < s.frames.size(); ++i)
            inside = std::max(inside, std::fabs(s.frames[i] - s.frames[i - 1]));
        double seam = std::fabs(s.frames[s.loop_start] - s.frames.back());
        // The small factor allows for rounding when the largest step is the seam itself or equal
        // to it.
        EXPECT_LE(seam, inside * 1.0001) << g;
    }
}

TEST(Synth, TonalSamplesAreTunedByTheirPeriod) {
    // Twice the period at the same rate sounds an octave lower, so the sample must be played 12
    // semitones higher to make up for it: 12 x log2(period / 32), which gives 12 x 5 = 60 for
    // 1,024 and -12 for 16.
    const std::vector<std::pair<int, int>> cases = {{16, -12}, {32, 0}, {64, 12}, {128, 24}, {1024, 60}};
    for (auto [period, relative] : cases) {
        SynthSample s = make("wave", {{"period", std::to_string(period)}});
        EXPECT_EQ(s.relative_note, relative) << period;
        EXPECT_EQ(s.finetune, 1) << period;  // 8,363 / 32 Hz is C-4 less 1.9 cents
        // Without a sweep the wave is one cycle long, so its length equals its period.
        EXPECT_EQ(s.frames.size(), size_t(period));
    }
    // The sine reaches exactly 1 at frame 8, a quarter of 32, so normalising leaves it unchanged
    // and it can be compared with the plain formula, starting at phase 0.
    SynthSample sine = make("wave", {{"shape", "sine"}, {"period", "32"}});
    for (size_t i = 0; i < 32; ++i)
        EXPECT_NEAR(sine.frames[i], std::sin(2 * authoring::PI * double(i) / 32), 1e-12) << i;
}

TEST(Synth, RateGeneratorsPlayTheirFramesAtTheNamedNote) {
    // The offsets are semitones from C-4: G-5 is 12 + 7 = 19, and A-3 is 3 below.
    const std::vector<std::pair<std::string, int>> cases = {
        {"C-4", 0}, {"C-5", 12}, {"G-5", 19}, {"A-3", -3}};
    for (const auto& [note, relative] : cases) {
        SynthSample s = make("drum", {{"rate", note}, {"length", "0.1"}});
        EXPECT_EQ(s.relative_note, relative) << note;
        EXPECT_EQ(s.finetune, 0) << note;
    }
    // 0.1 s at C-5 (16,726 Hz).
    EXPECT_EQ(make("drum", {{"rate", "C-5"}, {"length", "0.1"}}).frames.size(), 1672u);
}

TEST(Synth, TheSameParametersGiveTheSameFramesAndSeedsChangeTheNoise) {
    SynthParams a = {{"length", "0.05"}, {"seed", "7"}};
    SynthParams b = {{"length", "0.05"}, {"seed", "8"}};
    // The first line proves that a seed repeats its noise, the second that the seed has an effect;
    // either alone could pass with a generator that ignores it.
    EXPECT_EQ(make("noise", a).frames, make("noise", a).frames);
    EXPECT_NE(make("noise", a).frames, make("noise", b).frames);
    EXPECT_EQ(make("metal").frames, make("metal").frames);
}

TEST(Synth, MetalWithALoopHoldsItsLevelInTheLoop) {
    SynthSample s = make("metal", {{"length", "0.2"}, {"loop", "0.1"}, {"decay", "0.02"}});
    ASSERT_TRUE(s.loop);
    double head = 0, loop = 0;
    // Both peaks are absolute values, taken over the part before loop_start and the part from it
    // to the end.
    for (size_t i = s.loop_start; i < s.frames.size(); ++i) loop = std::max(loop, std::fabs(s.frames[i]));
    for (size_t i = 0; i < s.loop_start; ++i) head = std::max(head, std::fabs(s.frames[i]));
    // Decayed for 0.1 s at a half-life of 0.02 s: about 1/32 of the start.
    EXPECT_LT(loop, head / 8);
    // The limits lie a factor of 4 to either side of 1/32. The upper one fails if the sound has
    // not decayed before the loop, the lower one if the loop is nearly silent.
    EXPECT_GT(loop, head / 128);
}

// A loop as long as the sample, or longer, loops all of it from frame 0.
TEST(Synth, MetalWithALoopPastItsStartLoopsTheWholeSample) {
    // One loop exactly as long as the sample, one half as long again and one of 20 times its
    // length. The start would be 0 or negative in the last two if it were simply length less loop,
    // so it has to stop at 0.
    for (const char* loop : {"0.1", "0.15", "2"}) {
        SynthSample s = make("metal", {{"length", "0.1"}, {"loop", loop}});
        EXPECT_TRUE(s.loop) << loop;
        EXPECT_EQ(s.loop_start, 0u) << loop;
        EXPECT_FALSE(s.frames.empty()) << loop;
    }
}

TEST(Synth, RefusesUnknownNamesAndValuesOutOfRange) {
    // Each case has one fault, and the message must quote the name or value at fault. The doubled
    // `decay` needs a parameter list that keeps both entries, so that the synthesizer can see the
    // repetition.
    const std::vector<std::tuple<std::string, SynthParams, std::string>> cases = {
        {"organ", {}, "unknown generator organ"},
        {"wave", {{"colour", "red"}}, "wave: unknown parameter colour"},
        {"wave", {{"shape", "circle"}}, "shape=circle is not one of"},
        {"wave", {{"period", "100"}}, "not a power of two"},
        {"wave", {{"period", "2048"}}, "period=2048 is outside 8..1024"},
        {"drum", {{"length", "abc"}}, "length=abc is not a number"},
        {"drum", {{"rate", "C-9"}}, "rate=C-9 is not a note"},
        {"drum", {{"decay", "1"}, {"decay", "2"}}, "decay given twice"},
        {"chord", {{"ratios", "4:x"}}, "ratios=4:x must be numbers"},
        {"chord", {{"ratios", "4:5.5"}}, "whole numbers"},
        {"supersaw", {{"cycles", "4.5"}}, "cycles must be a whole number"},
    };
    for (const auto& [g, params, message] : cases) {
        SynthSample s;
        std::string error;
        EXPECT_FALSE(authoring::synthesize(g, params, s, error)) << g;
        EXPECT_NE(error.find(message), std::string::npos) << g << ": " << error;
    }
}

}  // namespace
