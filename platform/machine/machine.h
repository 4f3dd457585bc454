// The virtual PC: one clock, its memory, the port bus and the device models,
// interrupt delivery, the sound it puts out and the display the host shows.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "platform/machine/audio_out.h"
#include "platform/machine/clock.h"
#include "platform/machine/cpu.h"
#include "platform/machine/device.h"
#include "platform/machine/dma.h"
#include "platform/machine/keyboard_controller.h"
#include "platform/machine/pic.h"
#include "platform/machine/pit.h"
#include "platform/machine/port_bus.h"
#include "platform/machine/ram.h"
#include "platform/machine/settings.h"
#include "platform/machine/sound_blaster.h"
#include "platform/machine/vbe.h"
#include "platform/machine/vga.h"

namespace platform {

// The picture the virtual monitor shows, as 0x00RRGGBB pixels.
struct DisplayFrame {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;
    uint64_t serial = 0;     // counts publications
    uint64_t time_ns = 0;    // virtual time of the publication
    bool presented = false;  // a graphics frame completed by the program
};

class Machine {
    // First, so that the devices below can be built from it.
    const Settings settings_;

public:
    explicit Machine(const Settings& settings);
    ~Machine();
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    const Settings& settings() const { return settings_; }
    ClockMode clock() const { return settings_.clock; }

    // The processor that takes the interrupts (null: none is taken).
    void set_cpu(InterruptCpu* cpu) { cpu_ = cpu; }

    // Virtual time in nanoseconds since power-on.
    uint64_t now() const { return now_.load(std::memory_order_acquire); }

    // Moves virtual time to `target`, running device events and delivering
    // interrupts on the way. Called by the machine thread (real time) or from
    // the program's waits (stepped).
    void advance_to(uint64_t target);

    // Delivers pending interrupts if the interrupt lock is free.
    void service_interrupts();

    // What a program's poll of a port costs: in stepped mode virtual time
    // moves on by it; in real time the calling thread sleeps until the
    // machine's clock has moved as far.
    void poll_cost(uint64_t ns);
    // HLT: stepped, virtual time moves to the next device event (at most a
    // millisecond on); real time, the calling thread sleeps until an
    // interrupt has been served or the clock has moved as far.
    void wait_for_interrupt();

    // Port access from the program or a handler.
    uint8_t read8(uint16_t port);
    void write8(uint16_t port, uint8_t value);
    uint16_t read16(uint16_t port);
    void write16(uint16_t port, uint16_t value);

    // Host input: a key went down or up now.
    void host_key(uint8_t scan, bool down);
    // Holds Escape from now until the program has exited.
    void hold_escape();

    // Called by the program thread when display memory holds a finished
    // frame, and by the platform after text output or a mode change.
    void publish_display(bool presented);
    // The newest picture (host side).
    DisplayFrame latest_display();
    // Called on the program thread for every presented frame.
    std::function<void(const DisplayFrame&)> on_present;
    // Number of frames presented so far.
    uint64_t frames_presented() const { return frames_presented_.load(); }
    // After this many presented frames Escape is held (0 = no limit).
    void set_frame_limit(uint64_t frames) { frame_limit_ = frames; }
    // Publication is skipped when nobody looks (tests, tools).
    void set_display_consumer(bool present) { display_consumer_ = present; }

    // Real time: start and stop the machine thread.
    void start_thread();
    void stop_thread();
    // Real time: called on the machine thread after every stretch of virtual
    // time it runs, outside the device lock (the host's audio takes the
    // cards' output here). Set before start_thread.
    void set_audio_pump(std::function<void()> pump) { audio_pump_ = std::move(pump); }
    // Real time: virtual time runs at `pace` times the host clock (the
    // audio device's consumption trims it so that sound never drifts).
    void set_pace(double pace) { pace_.store(pace, std::memory_order_relaxed); }
    double pace() const { return pace_.load(std::memory_order_relaxed); }

    // Adds a device to the PC: its ports go on the bus, it powers on, and it
    // advances with the clock after the devices before it. Before the
    // program starts, or under the device lock.
    Device& add_device(std::unique_ptr<Device> device);
    template <class D, class... Args>
    D& add_device(Args&&... args) {
        return static_cast<D&>(add_device(std::make_unique<D>(std::forward<Args>(args)...)));
    }
    // The sound card of the settings (null: none), for tools and tests that
    // look at the card itself.
    Device* sound_card() const { return sound_card_; }

    // Memory and devices (access under the device lock, or before the
    // program starts). The memory comes first: the devices are built on it.
    Ram ram;
    PortBus bus;
    Pic pic;
    Pit pit;
    KeyboardController keyboard;
    Vga vga;
    VbeAdapter vbe;
    // The AT's two 8237 controllers and their page registers.
    Dma dma;
    // What the sound cards put out, waiting for the host.
    AudioOut audio;

    std::mutex device_mutex;  // guards the devices, the bus and the audio

    // The Sound Blaster of the settings, or null (another card, or none).
    SoundBlaster* sound_blaster() { return sound_blaster_; }

private:
    void plug(Device& device);
    void add_sound_card();
    void run_thread();
    uint64_t next_event_locked() const;
    void step_devices_locked(uint64_t t);
    // A status poll that found nothing new: the clock moves to the device
    // event after `events_seen` (stepped), or the thread sleeps until the
    // machine has passed it (real time).
    void poll_until_event(uint64_t events_seen);
    void notify_waiters(bool event, bool interrupted);
    // Real time: parks the calling thread until `ready` holds, the machine
    // has moved, or a safety timeout has passed.
    template <class Ready>
    void park(Ready ready);

    InterruptCpu* cpu_ = nullptr;
    SoundBlaster* sound_blaster_ = nullptr;
    // In the order they advance.
    std::vector<Device*> devices_;
    std::vector<std::unique_ptr<Device>> added_;
    Device* sound_card_ = nullptr;

    std::atomic<uint64_t> now_{0};
    // Device events passed so far (a retrace edge, a key byte, a timer
    // pulse): a parked poll waits for the next one.
    std::atomic<uint64_t> events_{0};
    // The earliest virtual time a parked thread waits for (NEVER: none).
    std::atomic<uint64_t> wake_at_{NEVER};
    std::mutex wait_mutex_;
    std::condition_variable wait_cv_;

    // The program's own virtual time cursor in real time (poll costs).
    uint64_t program_time_ = 0;

    std::mutex display_mutex_;
    DisplayFrame display_;
    std::atomic<uint64_t> frames_presented_{0};
    uint64_t frame_limit_ = 0;
    bool display_consumer_ = false;

    std::atomic<bool> thread_running_{false};
    std::function<void()> audio_pump_;
    std::atomic<double> pace_{1.0};
    std::unique_ptr<std::thread> thread_;
};

}  // namespace platform
