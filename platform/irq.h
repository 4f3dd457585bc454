// Hardware interrupts: the protected-mode handler table for IRQ 0..15, the
// interrupt controller's mask bits, the real-mode routing of an IRQ and the
// interrupt lock (cli/sti).
#pragma once

#include <cstdint>

namespace platform {

using IrqHandler = void (*)();

// The handler that receives an IRQ; the virtual BIOS installs its own for
// every line before the program starts.
IrqHandler get_irq_handler(int irq);
void set_irq_handler(int irq, IrqHandler handler);

// The mask bit of an IRQ at the interrupt controller pair.
void set_irq_masked(int irq, bool masked);

// The real-mode side of an IRQ: route its real-mode vector to the protected-
// mode handler; returns the previous vector (segment:offset, never 0 for the
// BIOS's own vectors). restore_real_mode_irq puts a saved vector back.
uint32_t route_real_mode_irq(int irq);
void restore_real_mode_irq(int irq, uint32_t vector);

// The interrupt lock. While the program holds it no handler runs; handlers
// always run holding it. cli and sti inside a handler change nothing.
void cli();
void sti();

}  // namespace platform
