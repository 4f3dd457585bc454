// Hardware interrupts: the handler table, the BIOS's own handlers, the
// real-mode vectors in the interrupt vector table, and the interrupt lock.
#include <array>
#include <atomic>
#include <mutex>
#include <utility>

#include "platform/boot.h"
#include "platform/interrupts_internal.h"
#include "platform/irq.h"
#include "platform/little_endian.h"
#include "platform/memory.h"
#include "platform/ports.h"

namespace platform {

namespace {

std::mutex interrupt_lock;
thread_local bool holds_lock = false;
thread_local int handler_depth = 0;
std::atomic<uint64_t> dispatched{0};

void bios_acknowledge(int irq) {
    if (irq >= 8) outb(Pic::SLAVE_COMMAND, Pic::EOI_NONSPECIFIC);
    outb(Pic::MASTER_COMMAND, Pic::EOI_NONSPECIFIC);
}

// The BIOS's handlers: the keyboard handler takes the byte from the
// controller, every handler acknowledges the interrupt controller, so an
// interrupt no program handles never blocks the others.
template <int Irq>
void bios_handler() {
    if constexpr (Irq == KeyboardController::IRQ) inb(KeyboardController::DATA_PORT);
    bios_acknowledge(Irq);
}

template <size_t... I>
constexpr std::array<IrqHandler, 16> make_bios_handlers(std::index_sequence<I...>) {
    return {&bios_handler<int(I)>...};
}
constexpr std::array<IrqHandler, 16> BIOS_HANDLERS = make_bios_handlers(std::make_index_sequence<16>{});

std::array<std::atomic<IrqHandler>, 16> handlers;

// Interrupt vector table entries of the IRQs: INT 08h..0Fh and 70h..77h.
uint32_t vector_address(int irq) { return uint32_t(irq < 8 ? 0x08 + irq : 0x70 + irq - 8) * 4; }

// The BIOS's real-mode entry points (segment:offset in the F000h ROM).
uint32_t bios_vector(int irq) { return 0xF000'0000u | uint32_t(0xE000 + irq * 0x10); }
// Where a routed vector points: a callback into protected mode.
uint32_t callback_vector(int irq) { return 0xC800'0000u | uint32_t(irq * 0x10); }

uint32_t read_vector(int irq) { return read_u32(conventional(vector_address(irq), 4)); }

void write_vector(int irq, uint32_t v) { write_u32(conventional(vector_address(irq), 4), v); }

bool valid(int irq) { return irq >= 0 && irq < 16; }

// The processor the machine delivers to. A thread that runs a handler or
// holds the lock through cli takes no interrupt; handlers never nest.
class ProgramCpu final : public InterruptCpu {
public:
    bool in_handler() const override { return handler_depth > 0; }

    bool try_begin_delivery() override {
        if (handler_depth > 0 || holds_lock) return false;
        return interrupt_lock.try_lock();
    }

    void end_delivery() override { interrupt_lock.unlock(); }

    void run_handler(int irq) override {
        IrqHandler h = handlers[irq].load(std::memory_order_acquire);
        ++handler_depth;
        h();
        --handler_depth;
        dispatched.fetch_add(1, std::memory_order_acq_rel);
    }

    uint64_t handlers_run() const override { return dispatched.load(std::memory_order_acquire); }
};

ProgramCpu program_cpu;

}  // namespace

namespace interrupts {

InterruptCpu& cpu() { return program_cpu; }

void reset_table() {
    for (int irq = 0; irq < 16; ++irq) {
        handlers[irq].store(BIOS_HANDLERS[irq], std::memory_order_release);
        write_vector(irq, bios_vector(irq));
    }
}

}  // namespace interrupts

IrqHandler get_irq_handler(int irq) {
    return valid(irq) ? handlers[irq].load(std::memory_order_acquire) : nullptr;
}

void set_irq_handler(int irq, IrqHandler handler) {
    if (!valid(irq)) return;
    handlers[irq].store(handler ? handler : BIOS_HANDLERS[irq], std::memory_order_release);
}

void set_irq_masked(int irq, bool masked) {
    if (!valid(irq)) return;
    {
        std::lock_guard lock(machine().device_mutex);
        machine().pic.set_masked(irq, masked);
    }
    if (machine().clock() == ClockMode::Stepped) machine().service_interrupts();
}

uint32_t route_real_mode_irq(int irq) {
    if (!valid(irq)) return 0;
    uint32_t previous = read_vector(irq);
    write_vector(irq, callback_vector(irq));
    return previous;
}

void restore_real_mode_irq(int irq, uint32_t vector) {
    if (valid(irq)) write_vector(irq, vector);
}

void cli() {
    if (handler_depth > 0 || holds_lock) return;
    interrupt_lock.lock();
    holds_lock = true;
}

void sti() {
    if (handler_depth > 0 || !holds_lock) return;
    holds_lock = false;
    interrupt_lock.unlock();
    // A request that came in meanwhile is taken at once, as by a real CPU.
    if (machine().clock() == ClockMode::Stepped) machine().service_interrupts();
}

}  // namespace platform
