// The replay engine: replay_tick and the pieces of a tick, the binding of the
// program's one player to its module and device, and the stop request.
#pragma once

#include <cstdint>

#include "sound/player_state.h"
#include "sound/sound_driver.h"

namespace sound {

// Runs one tick of the bound player: start-of-tick copies, then while
// PLAYING the row, the commands and the channel outputs; a stop request
// takes two ticks (voices stopped, then STOPPED). Called by the driver at the
// tick rate, in interrupt context.
void replay_tick();

// Binds the program's one player record and the device it plays on (the
// device record copy in the driver memory, and the driver). Done once at
// sound start-up; a null driver means the silent stand-in. module_load binds
// the player it is given too.
void player_attach(PlayerState* player, DeviceRecord* device, const SoundDriver* driver);
PlayerState* player();
uint8_t* player_module();  // the module the bound player plays
DeviceRecord* player_device();
const SoundDriver* player_driver();

// Asks a playing player to stop (PLAYING -> STOP_REQUESTED); the ticks then
// bring it to STOPPED. False when it was not playing.
bool replay_request_stop(PlayerState& player);

// The tick rate handed to set_tick_rate for a tempo: bpm x 26,214 (Hz in
// 16.16), tempos below 32 raised to 32.
uint32_t tick_rate_for_bpm(uint32_t bpm);

// A pitch in 1/64 semitones (C-0 of a sample at base pitch 0 is 0) as the
// channel's pitch value: itself in linear mode, the negated Amiga period in
// period mode (-1712 for C-4 of an untuned sample).
int32_t pitch_to_period(const PlayerState& player, int32_t v);

// One step of an envelope at `envelope` (a module pointer): the value 0..256
// for this tick; advances index and time, holding at the sustain point while
// the key is on and looping between the loop points.
int32_t envelope_step(const uint8_t* envelope, uint32_t& index, uint16_t& time, bool key_on);

// Pieces of a tick, in the order replay_tick runs them.
void read_row(PlayerState& player, const uint8_t* module);
void run_commands(PlayerState& player, uint8_t* module);
void compute_outputs(PlayerState& player, const uint8_t* module);
void trigger_note(PlayerState& player, const uint8_t* module, ChannelState& channel, uint8_t cell_instrument);
// Starts the channel's sample again from its device address.
void retrigger(ChannelState& channel, const uint8_t* module);

// module_load's last steps after its walk: tables, the initial play state
// with its global volume, the driver's load_samples and set_tick_rate, then
// PLAYING, so that a tick running meanwhile sees all of it or nothing.
void start_playing(uint8_t* module, PlayerState& player, int32_t global_volume = MAX_VOLUME);

// Called just before and just after every replay_tick, on whatever runs the
// ticks (null: none). For tools that watch the replay.
void replay_set_observer(void (*before)(), void (*after)());

// Fills the pitch table for the module's frequency mode, the semitone table
// and the waveform tables.
void build_tables(PlayerState& player);

}  // namespace sound
