// The device interface: device types, the DeviceRecord and the six-slot
// SoundDriver table through which the player reaches a sound device.
#pragma once

#include <cstdint>

#include "platform/memory.h"

namespace sound {

struct PlayerState;

enum DeviceType : uint8_t {
    DEVICE_NONE = 0,
    DEVICE_GUS = 1,  // Gravis UltraSound or InterWave
    DEVICE_SB = 2,   // Sound Blaster
};
constexpr int DEVICE_TYPE_COUNT = 3;

// Sound Blaster output flags.
constexpr uint8_t OUTPUT_STEREO = 0x01;
constexpr uint8_t OUTPUT_16BIT = 0x02;

// One per device type inside the PlayerState; at init a copy goes to the
// start of the driver memory, and the driver keeps its runtime fields behind
// that copy.
struct DeviceRecord {
    uint32_t base_port;
    uint8_t irq;
    uint8_t dma_channel;
    uint8_t high_dma_channel;  // Sound Blaster 16-bit transfers
    uint8_t output_flags;      // Sound Blaster: OUTPUT_*
    uint8_t variant;           // Sound Blaster dsp_type; GUS: InterWave flag
    uint8_t reserved[3];
    uint32_t mixing_rate;         // Hz (Sound Blaster)
    uint32_t driver_memory_size;  // set by probe
    uint32_t dma_buffer_size;     // conventional memory (Sound Blaster)
};
static_assert(sizeof(DeviceRecord) == 24);

// Driver memory sizes the drivers' runtime records must fit.
constexpr uint32_t GUS_DRIVER_MEMORY = 584;
constexpr uint32_t SB_DRIVER_MEMORY = 31'744;
constexpr uint32_t SB_DMA_BUFFER = 131'072;

// The six operations of a device, slot 0 first.
struct SoundDriver {
    // 1 = hardware present, 0 = not; sets driver_memory_size (and what else
    // the device's record needs).
    int (*probe)(DeviceRecord& device);
    // Starts the device; `device` is the copy at the start of the driver
    // memory. dma_buffer is the conventional block (Sound Blaster), else empty.
    void (*init)(DeviceRecord& device, const platform::LowBlock& dma_buffer);
    // Stops the device and restores what init changed.
    void (*shutdown)(DeviceRecord& device);
    // Builds the master volume tables.
    void (*set_master_volume)(DeviceRecord& device, uint32_t volume);
    // Makes every sample playable (sets each sample's device address, or
    // NOT_LOADED) and sets the player's pitch_scale.
    void (*load_samples)(DeviceRecord& device, PlayerState& player);
    // replay_tick will run rate / 65,536 times per second.
    void (*set_tick_rate)(DeviceRecord& device, uint32_t rate);
};

// The silent stand-in: no sound, but the replay runs at the module's tick
// rate from a periodic timer slot, so everything above the device can be
// exercised before a card exists.
extern const SoundDriver silent_driver;
// The record the silent driver is attached with when no other is given.
DeviceRecord& silent_device();
// Output rate the silent driver's pitch_scale stands for: pitch_step is then
// the 16.16 frames per output frame of a 44,100 Hz mixer.
constexpr uint32_t SILENT_MIXING_RATE = 44'100;
// Called just before and just after every tick the silent driver runs,
// inside the timer interrupt (null: none). For tools that watch the replay.
void silent_driver_set_observer(void (*before)(), void (*after)());

}  // namespace sound
