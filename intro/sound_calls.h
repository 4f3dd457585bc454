// The intro's three calls into the sound: start-up, the music's start and
// its stop. Until the device start-up exists they run the replay silently:
// the timer service and the player on the mute stand-in driver, so the
// millisecond clock and the song's place advance and the show plays in
// time without a card.
#pragma once

#include <cstdint>

namespace intro {

// Start-up in text mode: the player's record in a pool block (zeroed), the
// timer service, the player bound to the silent driver. A pool too small
// for the record ends the program with the memory message.
void start_sound();

// Loads `module` (a writable copy: drivers rewrite sample fields in place)
// into the player and starts it, with the song's global volume at `volume`
// before the first tick plays.
void start_music(uint8_t* module, int32_t volume);

// Asks the replay to stop and waits for it (at most about a second of the
// timer's time), then stops the driver and removes the timer service.
void stop_music();

}  // namespace intro
