// Sound start-up: the choice of device from the DOS environment, the driver
// table, the memory the drivers need, the start-up messages, and the three
// entry points the intro calls.
#pragma once

#include <cstdint>
#include <span>

#include "sound/player_state.h"
#include "sound/sound_driver.h"

namespace sound {

// What set_master_volume is given at start-up.
constexpr uint32_t MASTER_VOLUME = 13;
// The start-up messages' second lines are indented by this many spaces.
constexpr int MESSAGE_INDENT = 17;

// The devices by type: DEVICE_NONE has the mute stand-in, which runs the
// replay from the timer without sound.
extern const SoundDriver* const sound_drivers[DEVICE_TYPE_COUNT];

// Set once a device is present, initialised and given its memory.
extern bool sound_active;

// Scans the environment twice: for BLASTER, then for INTERWAVE and
// ULTRASND, filling the records of the player; a GUS setting wins. Returns
// the device type found and stores it in the player.
uint8_t detect_device(PlayerState& player, std::span<const uint8_t> environment);

// Once, in text mode at start-up: takes the player's record, detects and
// probes the device, prints what went wrong, takes the driver memory (and
// the DMA buffer of a Sound Blaster) and starts the timer service and the
// device. Without a usable device the timer service still runs, with the
// replay on the mute stand-in. Ends the program when memory is short.
void sound_init();

// Loads the module and starts it playing at `volume` (0..64).
void music_start(uint8_t* module, int32_t volume);

// Stops the music (waiting about a second of virtual time at most), the
// device and the timer service.
void music_stop();

// The player sound_init made, or null before it.
PlayerState* sound_player();

// Back to the state before sound_init (for tests and tools that boot a
// fresh virtual PC; never while the timer service runs).
void sound_reset();

}  // namespace sound
