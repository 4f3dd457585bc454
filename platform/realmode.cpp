// Real-mode interrupt calls: the dispatcher and the BIOS clock (INT 1Ah).
#include "platform/realmode.h"

#include <ctime>

#include "platform/boot.h"
#include "platform/dos_internal.h"

namespace platform {

namespace bios_clock {

// The BIOS counts 1,193,182 / 65,536 = 18.2065 ticks per second from midnight.
constexpr uint64_t TICKS_NUMERATOR = 1193182;
constexpr uint64_t TICKS_DENOMINATOR = 65536;
constexpr uint32_t TICKS_PER_DAY = 0x1800B0;

void int1a(RealModeRegisters& r) {
    if (ah(r) != 0x00) return;
    uint64_t ns;
    if (machine().clock() == ClockMode::Stepped) {
        // Stepped runs start at midnight of virtual time: the same every run.
        ns = machine().now();
    } else {
        std::time_t t = std::time(nullptr);
        std::tm local{};
        localtime_r(&t, &local);
        ns = uint64_t(local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec) * NS_PER_SECOND;
    }
    uint64_t ticks = ns / NS_PER_MS * TICKS_NUMERATOR / TICKS_DENOMINATOR / 1000 % TICKS_PER_DAY;
    set_cx(r, uint16_t(ticks >> 16));
    set_dx(r, uint16_t(ticks));
    set_ax(r, 0);  // AL: midnight not passed
}

}  // namespace bios_clock

void real_mode_int(uint8_t number, RealModeRegisters& r) {
    switch (number) {
    case 0x10: video_bios::int10(r); break;
    case 0x1A: bios_clock::int1a(r); break;
    case 0x21: dos::int21(r); break;
    default: break;
    }
}

}  // namespace platform
