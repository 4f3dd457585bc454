// Playing the virtual PC's sound on the host's audio device.
//
// The machine thread takes the cards' runs out of the machine, converts them
// to the device's rate and queues them with SDL; SDL's own audio thread only
// takes from that queue. The device's clock and the host's drift apart a
// little, so the queue's level steers the pace of virtual time: above the
// target the machine slows down by up to 1 %, below it speeds up, and the
// sound itself (converted at a fixed ratio) keeps its pitch.
#include "platform/host/audio_device.h"

#include <SDL.h>
#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/host/audio_convert.h"

namespace platform::host {

namespace {

constexpr int DEVICE_RATE = 48'000;
constexpr int DEVICE_BUFFER_FRAMES = 480;  // 10 ms at 48 kHz
constexpr int BYTES_PER_FRAME = 4;
// The pump runs at most this often (the machine thread steps every 1 ms).
constexpr auto PUMP_PERIOD = std::chrono::milliseconds(2);
// A card counts as playing while its frames arrived this recently.
constexpr auto PLAYING_HOLD = std::chrono::milliseconds(100);
// Pace correction per second of queue error, and its bounds.
constexpr double PACE_GAIN = 0.5;
constexpr double PACE_MIN = 0.99, PACE_MAX = 1.01;

struct Player {
    Machine* machine = nullptr;
    SDL_AudioDeviceID device = 0;
    int rate = DEVICE_RATE;
    std::unique_ptr<Resampler> resampler;
    std::vector<AudioFrame> converted;
    std::chrono::steady_clock::time_point last_pump{}, last_frames{};
    bool primed = false;  // the queue was filled up to its level since sound last started
};

Player player;
std::atomic<uint64_t> underruns{0};

void queue(const AudioFrame* frames, size_t n) {
    if (n > 0) SDL_QueueAudio(player.device, frames, uint32_t(n * BYTES_PER_FRAME));
}

uint32_t queued_frames() { return SDL_GetQueuedAudioSize(player.device) / BYTES_PER_FRAME; }

void pump() {
    auto now = std::chrono::steady_clock::now();
    if (now - player.last_pump < PUMP_PERIOD) return;
    player.last_pump = now;
    Machine& m = *player.machine;

    player.converted.clear();
    {
        std::vector<AudioRun> runs;
        {
            std::lock_guard lock(m.device_mutex);
            for (AudioRun run; m.audio.take(run);) runs.push_back(std::move(run));
        }
        for (const AudioRun& run : runs) player.resampler->put(run.rate_hz, run.frames, player.converted);
    }
    const uint32_t target = uint32_t(AUDIO_QUEUE_SECONDS * player.rate);
    if (!player.converted.empty()) {
        player.last_frames = now;
        uint32_t level = queued_frames();
        if (!player.primed || level == 0) {
            // Sound starts (or the queue ran dry): silence in front of it
            // lets the queue hold its level from the first frame on.
            if (player.primed) underruns.fetch_add(1, std::memory_order_relaxed);
            player.primed = true;
            if (level + player.converted.size() < target) {
                std::vector<AudioFrame> silence(target - level - player.converted.size());
                queue(silence.data(), silence.size());
            }
        }
        queue(player.converted.data(), player.converted.size());
    }

    if (player.primed && now - player.last_frames < PLAYING_HOLD) {
        double error = (double(queued_frames()) - double(target)) / player.rate;
        m.set_pace(std::clamp(1.0 - PACE_GAIN * error, PACE_MIN, PACE_MAX));
    } else {
        player.primed = false;
        m.set_pace(1.0);
    }
}

// ALSA's library reports each step of its configuration that fails on
// standard error (eight lines on a machine without a sound card) while SDL
// tries it; what failed reaches the user in the program's one line. The
// library is loaded here, once and for good, so that SDL's own load finds
// it with the silent handler in place. Without it there is nothing to do.
extern "C" void alsa_says_nothing(const char*, int, const char*, int, const char*, ...) {}

void quiet_alsa() {
    const char* chosen = SDL_getenv("SDL_AUDIODRIVER");
    if (chosen && !std::strstr(chosen, "alsa")) return;
    static void* const library = dlopen("libasound.so.2", RTLD_LAZY | RTLD_LOCAL);
    if (!library) return;
    using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
    auto set_handler = reinterpret_cast<int (*)(Handler)>(dlsym(library, "snd_lib_error_set_handler"));
    if (set_handler) set_handler(alsa_says_nothing);
}

}  // namespace

bool start_audio(Machine& machine, const std::string& program, bool announce) {
    player.machine = &machine;
    const char* reason = nullptr;
    quiet_alsa();
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        reason = SDL_GetError();
    } else {
        SDL_AudioSpec want{}, have{};
        want.freq = DEVICE_RATE;
        want.format = AUDIO_S16SYS;
        want.channels = 2;
        want.samples = DEVICE_BUFFER_FRAMES;
        player.device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
        if (player.device == 0) reason = SDL_GetError();
        else player.rate = have.freq;
    }
    if (reason) {
        if (announce)
            std::fprintf(stderr, "%s: no audio device (%s); sound is off\n", program.c_str(), reason);
        std::lock_guard lock(machine.device_mutex);
        machine.audio.set_discard(true);
        return false;
    }
    player.resampler = std::make_unique<Resampler>(player.rate);
    machine.set_audio_pump(&pump);
    SDL_PauseAudioDevice(player.device, 0);
    return true;
}

void stop_audio() {
    if (player.device != 0) {
        SDL_CloseAudioDevice(player.device);
        player.device = 0;
    }
    player.resampler.reset();
}

uint64_t audio_underruns() { return underruns.load(std::memory_order_relaxed); }

}  // namespace platform::host
