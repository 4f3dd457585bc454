// The host's audio device in real time: the cards' sound converted to the
// device's rate and queued a little ahead, with the machine thread paced so
// that the queue neither runs dry nor grows.
#pragma once

#include <string>

#include "platform/machine/machine.h"

namespace platform::host {

// How much sound waits for the device once it plays (the device's own
// buffer comes on top: well under 50 ms in all).
constexpr double AUDIO_QUEUE_SECONDS = 0.020;

// Opens the default audio device and plays the machine's sound on it from
// the machine thread (call before it starts). When the host has no audio
// device, says so once on standard error ("PROGRAM: no audio device
// (reason); sound is off") if `announce`, drops the machine's sound, and
// returns false; the program runs on regardless.
bool start_audio(Machine& machine, const std::string& program, bool announce);

// Closes the device (after the machine thread has stopped).
void stop_audio();

// Underruns since start_audio: times the queue ran dry while a card played.
uint64_t audio_underruns();

}  // namespace platform::host
