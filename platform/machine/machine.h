// The virtual PC: one clock, the port bus and the device models, interrupt
// delivery, and the display that the host shows.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/machine/keyboard_controller.h"
#include "platform/machine/pic.h"
#include "platform/machine/pit.h"
#include "platform/machine/port_bus.h"
#include "platform/machine/vbe.h"
#include "platform/machine/vga.h"

namespace platform {

// Real time: a machine thread follows the host clock. Stepped: virtual time
// moves only while the program waits (polls a status port, waits for an
// interrupt); deterministic to the bit.
enum class ClockMode { RealTime, Stepped };

constexpr uint64_t NS_PER_SECOND = 1'000'000'000;
constexpr uint64_t NS_PER_MS = 1'000'000;
constexpr uint64_t NS_PER_US = 1'000;
constexpr uint64_t NEVER = UINT64_MAX;

// A key pressed or released at a virtual time (scripted input).
struct KeyEvent {
    uint64_t time_ns;
    uint8_t scan;       // set-1 make code
    bool down;
    bool hold = false;  // stays down until exit: later releases are ignored
};

// What the virtual PC is made of. The host builds this from its options.
struct Settings {
    ClockMode clock = ClockMode::Stepped;
    uint32_t high_memory_kib = 16384;  // extended pool
    uint32_t low_memory_kib = 600;     // conventional pool
    std::vector<VbeModeSpec> vbe_modes = default_vbe_modes();
    bool vbe_present = true;
    std::string data_dir = "data";          // host folder behind "data\"
    std::vector<std::string> environment;   // "NAME=value", in order
    std::string command_tail;               // characters after the program name
    std::vector<KeyEvent> key_script;       // sorted by time
    bool echo_console = true;               // DOS output also to the terminal
};

// The picture the virtual monitor shows, as 0x00RRGGBB pixels.
struct DisplayFrame {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;
    uint64_t serial = 0;       // counts publications
    uint64_t time_ns = 0;      // virtual time of the publication
    bool presented = false;    // a graphics frame completed by the program
};

class Machine {
public:
    explicit Machine(const Settings& settings);
    ~Machine();
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    const Settings& settings() const { return settings_; }
    ClockMode clock() const { return settings_.clock; }

    // Virtual time in nanoseconds since power-on.
    uint64_t now() const { return now_.load(std::memory_order_acquire); }

    // Moves virtual time to `target`, running device events and delivering
    // interrupts on the way. Called by the machine thread (real time) or from
    // the program's waits (stepped).
    void advance_to(uint64_t target);

    // Delivers pending interrupts if the interrupt lock is free.
    void service_interrupts();

    // What a program's poll of a status port costs: in stepped mode virtual
    // time moves on (to the next device event, or by a fixed cost); in real
    // time the calling thread waits for the machine to move.
    void poll_until_event();
    void poll_cost(uint64_t ns);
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

    // Devices (access under the device lock, or before the program starts).
    PortBus bus;
    Pic pic;
    Pit pit;
    KeyboardController keyboard;
    Vga vga;
    VbeAdapter vbe;

    std::mutex device_mutex;  // guards the devices and the bus

private:
    void run_thread();
    uint64_t next_event_locked() const;
    void step_devices_locked(uint64_t t);
    void notify_waiters();

    Settings settings_;
    std::atomic<uint64_t> now_{0};
    std::atomic<uint64_t> steps_{0};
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
    std::unique_ptr<std::thread> thread_;
};

// (Re)builds the virtual PC and the platform services' state: pools, the
// 1 MiB of conventional memory with the BIOS vectors, the environment and
// command tail, the handler table with the BIOS's own handlers.
void boot(const Settings& settings);

// The machine booted last.
Machine& machine();
bool machine_booted();

}  // namespace platform
