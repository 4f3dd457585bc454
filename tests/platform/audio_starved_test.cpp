// The host's audio device starved: the virtual PC stops delivering sound for
// longer than the device's queue holds (the machine thread held up), so
// the device plays its queue dry. It must neither hang nor lose its pace:
// the underrun is counted, silence refills the queue to its level, and the
// sound goes on as soon as frames come again. On SDL's dummy audio driver,
// which plays at the device's own pace into nothing.
#include <gtest/gtest.h>

#include <SDL.h>

#include <chrono>
#include <cmath>
#include <mutex>
#include <thread>

#include "platform/boot.h"
#include "platform/host/audio_device.h"
#include "platform/machine/audio_out.h"
#include "platform/machine/device.h"

namespace {

using namespace std::chrono_literals;

// A card that puts out a 441 Hz tone at 44,100 Hz as virtual time passes.
class ToneCard : public platform::Device {
public:
    explicit ToneCard(platform::AudioOut& out) : out_(out) {}
    void attach(platform::PortBus&) override {}
    void reset() override { frames_ = 0; }
    uint64_t next_event() const override { return UINT64_MAX; }
    void advance(uint64_t now_ns) override {
        const uint64_t due = now_ns * RATE / 1'000'000'000u;
        out_.set_rate(double(RATE));
        for (; frames_ < due; ++frames_) {
            auto v = int16_t(8000 * std::sin(2 * M_PI * double(frames_ % 100) / 100));
            out_.push({v, v});
        }
    }

private:
    static constexpr uint64_t RATE = 44'100;
    platform::AudioOut& out_;
    uint64_t frames_ = 0;
};

TEST(AudioStarved, TheDeviceRunsDryWithoutHangingAndTheSoundGoesOn) {
    SDL_setenv("SDL_AUDIODRIVER", "dummy", 1);
    platform::Settings settings;
    settings.clock = platform::ClockMode::RealTime;
    settings.echo_console = false;
    platform::boot(settings);
    platform::Machine& m = platform::machine();
    m.add_device<ToneCard>(m.audio);
    ASSERT_TRUE(platform::host::start_audio(m, "test", true)) << SDL_GetError();
    m.start_thread();

    std::this_thread::sleep_for(400ms);
    const uint64_t underruns_before = platform::host::audio_underruns();
    // The machine thread held up for 60 ms, three times the 20 ms queue but
    // within the 100 ms after which the player takes a silence for the
    // sound having stopped (and its return for a new start, not a queue
    // that ran dry): whether the thread waited inside a step or between
    // two, the queue is found empty when the frames come again.
    uint64_t stalled_at = 0, frames_at_stall = 0;
    {
        std::lock_guard lock(m.device_mutex);
        stalled_at = m.now();
        frames_at_stall = m.audio.frames_pushed();
        std::this_thread::sleep_for(60ms);
    }
    std::this_thread::sleep_for(400ms);
    const uint64_t after = m.now();
    const double pace = m.pace();
    const uint64_t underruns = platform::host::audio_underruns();
    const uint64_t frames = [&] {
        std::lock_guard lock(m.device_mutex);
        return m.audio.frames_pushed();
    }();
    m.stop_thread();
    platform::host::stop_audio();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);

    EXPECT_GE(underruns - underruns_before, 1u) << "the queue ran dry, and was refilled";
    EXPECT_GT(after, stalled_at + 300'000'000u) << "virtual time goes on after the stall";
    EXPECT_GE(pace, 0.99);
    EXPECT_LE(pace, 1.01);
    EXPECT_GT(frames - frames_at_stall, 44'100u * 3 / 10) << "the card's sound comes again after the stall";
}

}  // namespace
