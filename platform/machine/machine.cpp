// The virtual PC: its clock, device stepping, interrupt delivery and display.
#include "platform/machine/machine.h"

#include <chrono>
#include <thread>

#include "platform/interrupts_internal.h"
#include "platform/machine/display_render.h"
#include "platform/keyboard.h"

namespace platform {

namespace {

// The longest stretch of virtual time a stepped poll lets pass when nothing
// happens sooner, and the machine thread's step in real time.
constexpr uint64_t MAX_QUANTUM_NS = NS_PER_MS;
// Real time: a machine that falls this far behind the host clock (a debugger
// stop, a suspended laptop) skips ahead instead of racing to catch up.
constexpr uint64_t MAX_LAG_NS = 250 * NS_PER_MS;

// The last status poll of this thread: a repeated value means the program
// is waiting for the device, so the clock may move.
thread_local uint16_t last_poll_port = 0;
thread_local int last_poll_value = -1;

}  // namespace

Machine::Machine(const Settings& settings) : settings_(settings) {
    pic.attach(bus);
    pit.attach(bus, pic);
    keyboard.attach(bus, pic);
    vga.attach(bus);
    pic.reset();
    pit.reset(0);
    keyboard.reset(&settings_.key_script);
    vga.reset();
    vbe.reset(settings_.vbe_modes);
}

Machine::~Machine() { stop_thread(); }

uint64_t Machine::next_event_locked() const {
    uint64_t t = pit.next_event();
    t = std::min(t, keyboard.next_event());
    t = std::min(t, Vga::next_edge(now()));
    return t;
}

void Machine::step_devices_locked(uint64_t t) {
    pit.advance(t);
    keyboard.advance(t);
    vga.advance(t);
}

void Machine::advance_to(uint64_t target) {
    for (;;) {
        uint64_t t;
        {
            std::lock_guard lock(device_mutex);
            uint64_t now_ns = now();
            t = std::max(now_ns, std::min(target, next_event_locked()));
            step_devices_locked(t);
            now_.store(t, std::memory_order_release);
        }
        service_interrupts();
        if (t >= target) break;
    }
    steps_.fetch_add(1, std::memory_order_acq_rel);
    notify_waiters();
}

void Machine::service_interrupts() {
    if (interrupts::in_handler() || interrupts::program_holds_lock()) return;
    std::unique_lock lock(interrupts::lock(), std::try_to_lock);
    if (!lock.owns_lock()) return;  // the program is inside cli/sti
    for (;;) {
        int irq;
        {
            std::lock_guard dev(device_mutex);
            irq = pic.deliverable();
            if (irq < 0) break;
            pic.acknowledge(irq);
        }
        interrupts::run_handler(irq);
    }
}

void Machine::notify_waiters() {
    std::lock_guard lock(wait_mutex_);
    wait_cv_.notify_all();
}

void Machine::poll_until_event() {
    if (interrupts::in_handler()) return;
    if (clock() == ClockMode::Stepped) {
        uint64_t next;
        {
            std::lock_guard lock(device_mutex);
            next = next_event_locked();
        }
        advance_to(std::min(next, now() + MAX_QUANTUM_NS));
        return;
    }
    // Real time: sleep until the machine has taken its next step.
    std::unique_lock lock(wait_mutex_);
    uint64_t seen = steps_.load();
    wait_cv_.wait_for(lock, std::chrono::milliseconds(5), [&] { return steps_.load() != seen; });
}

void Machine::poll_cost(uint64_t ns) {
    if (interrupts::in_handler()) return;
    if (clock() == ClockMode::Stepped) {
        advance_to(now() + ns);
        return;
    }
    // Real time: the program keeps its own time cursor and waits whenever it
    // has run ahead of the machine, so polls take their cost on average. The
    // machine moves in steps, so the cursor may trail it by up to one step;
    // a program that has not polled for longer gets no more credit than that.
    uint64_t t = now();
    program_time_ = std::max(program_time_, t > MAX_QUANTUM_NS ? t - MAX_QUANTUM_NS : 0) + ns;
    while (program_time_ > now()) {
        std::unique_lock lock(wait_mutex_);
        uint64_t seen = steps_.load();
        wait_cv_.wait_for(lock, std::chrono::milliseconds(5), [&] { return steps_.load() != seen; });
    }
}

void Machine::wait_for_interrupt() {
    if (interrupts::in_handler()) return;
    if (clock() == ClockMode::Stepped) {
        uint64_t next;
        {
            std::lock_guard lock(device_mutex);
            next = next_event_locked();
        }
        advance_to(std::min(next, now() + MAX_QUANTUM_NS));
        return;
    }
    uint64_t served = interrupts::dispatch_count();
    std::unique_lock lock(wait_mutex_);
    wait_cv_.wait_for(lock, std::chrono::milliseconds(5),
                      [&] { return interrupts::dispatch_count() != served; });
}

uint8_t Machine::read8(uint16_t port) {
    uint8_t value;
    PollKind poll;
    {
        std::lock_guard lock(device_mutex);
        value = bus.read(port);
        poll = bus.poll_kind(port);
    }
    if (poll == PollKind::Microsecond) {
        poll_cost(NS_PER_US);
    } else if (poll == PollKind::UntilEvent) {
        if (last_poll_port == port && last_poll_value == value) poll_until_event();
        last_poll_port = port;
        last_poll_value = value;
    }
    return value;
}

void Machine::write8(uint16_t port, uint8_t value) {
    {
        std::lock_guard lock(device_mutex);
        bus.write(port, value);
    }
    // An end-of-interrupt or an unmasking may let a pending request through.
    if (clock() == ClockMode::Stepped) service_interrupts();
}

uint16_t Machine::read16(uint16_t port) {
    uint8_t lo = read8(port);
    return uint16_t(lo | (read8(uint16_t(port + 1)) << 8));
}

void Machine::write16(uint16_t port, uint16_t value) {
    // A 16-bit access to an 8-bit device is two byte accesses on the ISA bus.
    write8(port, uint8_t(value));
    write8(uint16_t(port + 1), uint8_t(value >> 8));
}

void Machine::host_key(uint8_t scan, bool down) {
    std::lock_guard lock(device_mutex);
    keyboard.key(scan, down, now());
}

void Machine::hold_escape() {
    {
        std::lock_guard lock(device_mutex);
        keyboard.hold(SCAN_ESCAPE, now());
    }
    if (clock() == ClockMode::Stepped && !interrupts::in_handler()) advance_to(now());
}

void Machine::publish_display(bool presented) {
    if (display_consumer_ || on_present) {
        DisplayFrame frame;
        {
            std::lock_guard lock(device_mutex);
            vbe.flush_window();
            render_display(vga, vbe, frame);
        }
        frame.time_ns = now();
        frame.presented = presented;
        if (presented && on_present) on_present(frame);
        std::lock_guard lock(display_mutex_);
        frame.serial = display_.serial + 1;
        display_ = std::move(frame);
    }
    if (presented) {
        uint64_t n = frames_presented_.fetch_add(1) + 1;
        if (frame_limit_ != 0 && n == frame_limit_) hold_escape();
    }
}

DisplayFrame Machine::latest_display() {
    std::lock_guard lock(display_mutex_);
    return display_;
}

void Machine::start_thread() {
    if (clock() != ClockMode::RealTime || thread_) return;
    thread_running_ = true;
    thread_ = std::make_unique<std::thread>([this] { run_thread(); });
}

void Machine::stop_thread() {
    if (!thread_) return;
    thread_running_ = false;
    thread_->join();
    thread_.reset();
}

void Machine::run_thread() {
    using clock = std::chrono::steady_clock;
    auto start = clock::now();
    // Virtual time = host time since start + offset.
    int64_t offset = int64_t(now());
    while (thread_running_) {
        int64_t host = std::chrono::duration_cast<std::chrono::nanoseconds>(clock::now() - start).count();
        int64_t target = host + offset;
        if (target > int64_t(now() + MAX_LAG_NS)) {
            offset = int64_t(now()) - host;
            target = int64_t(now());
        }
        while (int64_t(now()) < target) advance_to(std::min(uint64_t(target), now() + MAX_QUANTUM_NS));
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
}

}  // namespace platform
