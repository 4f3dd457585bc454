// The virtual PC's one clock: its two ways of running and its time units.
#pragma once

#include <cstdint>

namespace platform {

// Real time: a machine thread follows the host clock. Stepped: virtual time
// moves only while the program waits (polls a status port, waits for an
// interrupt); deterministic to the bit.
enum class ClockMode { RealTime, Stepped };

// Virtual time is counted in nanoseconds since power-on.
constexpr uint64_t NS_PER_SECOND = 1'000'000'000;
constexpr uint64_t NS_PER_MS = 1'000'000;
constexpr uint64_t NS_PER_US = 1'000;
constexpr uint64_t NEVER = UINT64_MAX;

}  // namespace platform
