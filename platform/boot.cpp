// Power-on: builds the virtual PC and the state of the platform services.
#include "platform/boot.h"

#include <algorithm>
#include <cstring>

#include "platform/dos_internal.h"
#include "platform/interrupts_internal.h"
#include "platform/keyboard_internal.h"
#include "platform/memory.h"
#include "platform/memory_internal.h"

namespace platform {

namespace {

std::unique_ptr<Machine> current;

void write_environment(const std::vector<std::string>& vars) {
    uint8_t* env = conventional(memory_map::ENVIRONMENT, memory_map::ENVIRONMENT_BYTES);
    uint32_t at = 0;
    // Room for the terminating empty string, the count word and the program name.
    const uint32_t limit = memory_map::ENVIRONMENT_BYTES - 32;
    for (const auto& v : vars) {
        if (at + v.size() + 1 > limit) break;
        std::memcpy(env + at, v.data(), v.size());
        at += uint32_t(v.size());
        env[at++] = 0;
    }
    env[at++] = 0;
    // DOS 3+: a word count of 1 and the program's path.
    env[at++] = 1;
    env[at++] = 0;
    const char name[] = "C:\\INTRO.EXE";
    std::memcpy(env + at, name, sizeof name);
}

void write_psp(const std::string& tail) {
    uint8_t* psp = conventional(memory_map::PSP, 256);
    psp[0] = 0xCD;  // INT 20h, as every PSP begins
    psp[1] = 0x20;
    psp[0x2C] = uint8_t(memory_map::ENVIRONMENT_SEGMENT);
    psp[0x2D] = uint8_t(memory_map::ENVIRONMENT_SEGMENT >> 8);
    // The tail holds at most 126 characters before its carriage return.
    size_t n = std::min<size_t>(tail.size(), 126);
    psp[0x80] = uint8_t(n);
    std::copy_n(tail.begin(), n, psp + 0x81);
    psp[0x81 + n] = '\r';
}

}  // namespace

void boot(const Settings& settings) {
    if (current) current->stop_thread();
    current.reset();
    uint32_t low_room = memory_map::LOW_POOL_END - memory_map::LOW_POOL;
    uint32_t low = uint32_t(std::min<uint64_t>(uint64_t(settings.low_memory_kib) * 1024, low_room));
    uint32_t high = uint32_t(std::min<uint64_t>(uint64_t(settings.high_memory_kib) * 1024, 0xFFFF0000u));
    current = std::make_unique<Machine>(settings);
    memory::reset(high, memory_map::LOW_POOL, low);
    interrupts::reset_table();
    current->set_cpu(&interrupts::cpu());
    keyboard_internal::reset();
    dos::reset();
    write_environment(settings.environment);
    write_psp(settings.command_tail);
    video_bios::install_rom();
}

Machine& machine() { return *current; }

}  // namespace platform
