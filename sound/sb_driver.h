// The Sound Blaster driver: BLASTER, the DSP's reset, version and rate, the
// DMA ring and the card's interrupt, and the play position the mixer paces
// itself by.
#pragma once

#include <cstdint>
#include <span>

#include "sound/mixer.h"
#include "sound/sound_driver.h"

namespace sound {

extern const SoundDriver sb_driver;

// dsp_type values (DeviceRecord::variant).
constexpr uint8_t DSP_1X = 1;
constexpr uint8_t DSP_200 = 2;
constexpr uint8_t DSP_201 = 3;  // 2.01 and later 2.x
constexpr uint8_t DSP_3X = 4;
constexpr uint8_t DSP_4X = 5;

// Polls a DSP wait takes at most before it gives up on the card.
constexpr uint32_t DSP_WAIT_LIMIT = 1'024;
constexpr uint32_t DSP_RESET_POLLS = 100'000;
constexpr uint8_t DSP_RESET_ANSWER = 0xAA;

// Parses the value of a BLASTER variable ("A220 I5 D1 H5 P330 T6") into the
// record: A base port, I IRQ, D DMA channel, H high DMA channel; each number
// is its decimal digits read as hexadecimal. Missing items leave 0; a number
// too large for its field is kept as 0xFF, which no check accepts.
void blaster_parse(const char* value, DeviceRecord& device);
// Scans the environment block for the first BLASTER; true when found.
bool blaster_scan(std::span<const uint8_t> environment, DeviceRecord& device);
// Whether the record's resources name hardware the driver may program: a
// base port 0x2X0, an IRQ from 2 to 15 (2 is taken as 9, the line it is
// wired to on an AT), DMA 0..3 and a high DMA channel of at most 7. Fixes
// up IRQ 2 in the record.
bool blaster_resources_valid(DeviceRecord& device);

// The DSP protocol at base port `base`. dsp_reset returns the answer byte
// (0xAA from a DSP) or the last status read; dsp_write false and dsp_read
// −1 when the DSP did not get ready within DSP_WAIT_LIMIT polls.
uint8_t dsp_reset(uint16_t base);
bool dsp_write(uint16_t base, uint8_t value);
int dsp_read(uint16_t base);

// Programs the mixing rate (time constant, or 41h on a 4.x DSP) and sets the
// record's rate to what the card plays, and the player's pitch_scale.
void dsp_set_rate(DeviceRecord& device);

// The card's interrupt handler: one per ring pass.
void sb_interrupt();

// Output frames the card has played (mod 2^32), from the DMA controller's
// address and the interrupt count, read so that an interrupt between them
// cannot make it a ring pass off.
uint32_t dma_play_position(SbMemory& m);

// The driver memory of the card that init started, or null.
SbMemory* sb_active();

// Virtual time in ns from now until the frames mixed so far have been
// played (0 without a running card): what a listener hears lags the replay
// by this much.
uint64_t sb_output_lag_ns();

}  // namespace sound
