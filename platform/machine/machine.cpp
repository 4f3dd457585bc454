// The virtual PC: its clock, device stepping, interrupt delivery and display.
#include "platform/machine/machine.h"

#include <pthread.h>

#include <chrono>
#include <thread>

#include "platform/machine/display_render.h"
#include "platform/machine/gus.h"

namespace platform {

namespace {

// The longest stretch of virtual time a stepped poll lets pass when nothing
// happens sooner, and the machine thread's step in real time.
constexpr uint64_t MAX_QUANTUM_NS = NS_PER_MS;
// Real time: a machine that falls this far behind the host clock (a debugger
// stop, a suspended laptop) skips ahead instead of racing to catch up.
constexpr uint64_t MAX_LAG_NS = 250 * NS_PER_MS;
// Real time: a parked thread looks again after this long even when nothing
// woke it (the machine thread stopped, or a second thread parked at once).
constexpr auto PARK_TIMEOUT = std::chrono::milliseconds(50);

// The DSP generation and jumpers of a Sound Blaster kind.
SoundBlasterSettings sound_blaster_settings(const SoundCardSettings& card) {
    SoundBlasterSettings s;
    s.base = card.base_port;
    s.irq = card.irq;
    s.dma = card.dma;
    s.high_dma = card.high_dma;
    switch (card.kind) {
    case SoundCardKind::Sb1: s.generation = DspGeneration::V1_05; break;
    case SoundCardKind::Sb2: s.generation = DspGeneration::V2_00; break;
    case SoundCardKind::Sb201: s.generation = DspGeneration::V2_01; break;
    case SoundCardKind::SbPro: s.generation = DspGeneration::V3_02; break;
    default: s.generation = DspGeneration::V4_05; break;
    }
    return s;
}

// The last status poll of this thread: a repeated value means the program
// is waiting for the device, so the clock may move.
thread_local uint16_t last_poll_port = 0;
thread_local int last_poll_value = -1;

}  // namespace

Machine::Machine(const Settings& settings)
    : settings_(settings),
      pit(pic),
      keyboard(pic, &settings_.key_script),
      vga(ram),
      vbe(ram, settings_.vbe_modes),
      dma(ram.data(), Ram::size()) {
    for (Device* d : std::initializer_list<Device*>{&pic, &pit, &keyboard, &vga, &vbe, &dma}) plug(*d);
    add_sound_card();
}

Machine::~Machine() { stop_thread(); }

void Machine::plug(Device& device) {
    device.attach(bus);
    device.reset();
    devices_.push_back(&device);
}

Device& Machine::add_device(std::unique_ptr<Device> device) {
    Device& d = *device;
    added_.push_back(std::move(device));
    plug(d);
    return d;
}

// The card of the settings joins the PC here through add_device. A kind that
// has no device model leaves the PC without a card: its ports read as an
// open bus, so the program's probe fails as on a PC without one.
void Machine::add_sound_card() {
    const SoundCardSettings& card = settings_.sound;
    switch (card.kind) {
    case SoundCardKind::Sb16:
    case SoundCardKind::SbPro:
    case SoundCardKind::Sb201:
    case SoundCardKind::Sb2:
    case SoundCardKind::Sb1:
        sound_blaster_ = &add_device<SoundBlaster>(pic, dma, audio, sound_blaster_settings(card));
        sound_card_ = sound_blaster_;
        break;
    case SoundCardKind::Gus:
    case SoundCardKind::InterWave: {
        GusSettings gus;
        gus.base_port = card.base_port;
        gus.dram_kib = card.dram_kib;
        gus.chip = card.kind == SoundCardKind::InterWave ? GusChip::InterWave : GusChip::Gf1;
        sound_card_ = &add_device<Gus>(pic, audio, gus);
        break;
    }
    case SoundCardKind::None:
    default: break;
    }
}

uint64_t Machine::next_event_locked() const {
    uint64_t t = NEVER;
    for (const Device* d : devices_) t = std::min(t, d->next_event());
    return t;
}

void Machine::step_devices_locked(uint64_t t) {
    for (Device* d : devices_) d->advance(t);
}

void Machine::advance_to(uint64_t target) {
    bool event = false;
    uint64_t served = cpu_ ? cpu_->handlers_run() : 0;
    for (;;) {
        uint64_t t;
        {
            std::lock_guard lock(device_mutex);
            uint64_t next = next_event_locked();
            t = std::max(now(), std::min(target, next));
            step_devices_locked(t);
            now_.store(t, std::memory_order_release);
            if (t >= next) {
                events_.fetch_add(1, std::memory_order_acq_rel);
                event = true;
            }
        }
        service_interrupts();
        if (t >= target) break;
    }
    if (clock() == ClockMode::RealTime) notify_waiters(event, cpu_ && cpu_->handlers_run() != served);
}

void Machine::service_interrupts() {
    if (!cpu_ || !cpu_->try_begin_delivery()) return;  // e.g. the program is inside cli/sti
    for (;;) {
        int irq;
        {
            std::lock_guard dev(device_mutex);
            irq = pic.deliverable();
            if (irq < 0) break;
            pic.acknowledge(irq);
        }
        cpu_->run_handler(irq);
    }
    cpu_->end_delivery();
}

void Machine::notify_waiters(bool event, bool interrupted) {
    // Pairs with the fence in a parking thread: either it sees the new time,
    // or this sees the time it waits for.
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (!event && !interrupted && now() < wake_at_.load(std::memory_order_relaxed)) return;
    std::lock_guard lock(wait_mutex_);
    wait_cv_.notify_all();
}

template <class Ready>
void Machine::park(Ready ready) {
    std::atomic_thread_fence(std::memory_order_seq_cst);
    std::unique_lock lock(wait_mutex_);
    wait_cv_.wait_for(lock, PARK_TIMEOUT, ready);
}

void Machine::poll_until_event(uint64_t events_seen) {
    if (cpu_ && cpu_->in_handler()) return;
    if (clock() == ClockMode::Stepped) {
        uint64_t next;
        {
            std::lock_guard lock(device_mutex);
            next = next_event_locked();
        }
        advance_to(std::min(next, now() + MAX_QUANTUM_NS));
        return;
    }
    // Real time: nothing the port shows can change before the next device
    // event, so the thread sleeps until the machine has passed one.
    park([&] { return events_.load(std::memory_order_acquire) != events_seen; });
}

void Machine::poll_cost(uint64_t ns) {
    if (cpu_ && cpu_->in_handler()) return;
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
    if (program_time_ <= now()) return;
    wake_at_.store(program_time_, std::memory_order_relaxed);
    while (program_time_ > now()) park([&] { return now() >= program_time_; });
    wake_at_.store(NEVER, std::memory_order_relaxed);
}

void Machine::wait_for_interrupt() {
    if (cpu_ && cpu_->in_handler()) return;
    if (clock() == ClockMode::Stepped) {
        uint64_t next;
        {
            std::lock_guard lock(device_mutex);
            next = next_event_locked();
        }
        advance_to(std::min(next, now() + MAX_QUANTUM_NS));
        return;
    }
    // Real time: as far as the stepped clock would go, or the first handler.
    uint64_t served = cpu_ ? cpu_->handlers_run() : 0;
    uint64_t seen = events_.load(std::memory_order_acquire);
    uint64_t until = now() + MAX_QUANTUM_NS;
    wake_at_.store(until, std::memory_order_relaxed);
    park([&] {
        return (cpu_ && cpu_->handlers_run() != served) || events_.load(std::memory_order_acquire) != seen ||
               now() >= until;
    });
    wake_at_.store(NEVER, std::memory_order_relaxed);
}

uint8_t Machine::read8(uint16_t port) {
    uint8_t value;
    PollKind poll;
    uint64_t events_seen;
    {
        std::lock_guard lock(device_mutex);
        value = bus.read(port);
        poll = bus.poll_kind(port);
        // Taken with the value: an event after the read wakes a parked poll.
        events_seen = events_.load(std::memory_order_relaxed);
    }
    if (poll == PollKind::Microsecond) {
        poll_cost(NS_PER_US);
    } else if (poll == PollKind::UntilEvent) {
        if (last_poll_port == port && last_poll_value == value) poll_until_event(events_seen);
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
        keyboard.hold(KeyboardController::SCAN_ESCAPE, now());
    }
    if (clock() == ClockMode::Stepped && !(cpu_ && cpu_->in_handler())) advance_to(now());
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
    pthread_setname_np(pthread_self(), "machine");
    using clock = std::chrono::steady_clock;
    auto last = clock::now();
    // Virtual time follows the host clock at the pace set, from where it is.
    double target = double(now());
    while (thread_running_) {
        auto host = clock::now();
        double elapsed = double(std::chrono::duration_cast<std::chrono::nanoseconds>(host - last).count());
        last = host;
        const double pace = pace_.load(std::memory_order_relaxed);
        target += elapsed * pace;
        if (target > double(now() + MAX_LAG_NS)) target = double(now());
        uint64_t goal = uint64_t(target);
        while (now() < goal) advance_to(std::min(goal, now() + MAX_QUANTUM_NS));
        if (audio_pump_) audio_pump_();
        // Idle until the host clock reaches the next device event, and at
        // least once per step (host keys, and polls that cost time, need the
        // clock to move).
        uint64_t wake;
        {
            std::lock_guard lock(device_mutex);
            wake = std::min(next_event_locked(), now() + MAX_QUANTUM_NS);
        }
        double ahead = (double(wake) - target) / pace;
        if (ahead > 0) std::this_thread::sleep_until(host + std::chrono::nanoseconds(int64_t(ahead)));
    }
}

}  // namespace platform
