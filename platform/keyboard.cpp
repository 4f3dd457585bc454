// The keyboard handler and its key-down table.
#include "platform/keyboard.h"

#include "platform/irq.h"
#include "platform/keyboard_internal.h"
#include "platform/machine/keyboard_controller.h"
#include "platform/machine/pic.h"
#include "platform/ports.h"

namespace platform {

std::atomic<uint8_t> KeyTable[128];

namespace {

IrqHandler previous_handler = nullptr;

// Per IRQ 1: the entry of the scan code's low 7 bits becomes 0 for a release
// (bit 7 set) and 1 for a press; extended-key prefixes get no special case.
void keyboard_handler() {
    uint8_t code = inb(KeyboardController::DATA_PORT);
    KeyTable[code & 0x7F].store(code & 0x80 ? 0 : 1, std::memory_order_relaxed);
    outb(Pic::MASTER_COMMAND, Pic::EOI_NONSPECIFIC);
}

}  // namespace

void keyboard_install() {
    if (previous_handler) return;
    for (auto& k : KeyTable) k.store(0, std::memory_order_relaxed);
    previous_handler = get_irq_handler(KeyboardController::IRQ);
    set_irq_handler(KeyboardController::IRQ, keyboard_handler);
}

void keyboard_remove() {
    if (!previous_handler) return;
    set_irq_handler(KeyboardController::IRQ, previous_handler);
    previous_handler = nullptr;
}

namespace keyboard_internal {
void reset() {
    previous_handler = nullptr;
    for (auto& k : KeyTable) k.store(0, std::memory_order_relaxed);
}
}  // namespace keyboard_internal

}  // namespace platform
