// The virtual PC's conventional memory: the 1 MiB that real-mode calls, DMA,
// the VGA's windows at A0000h and B8000h and the ROMs live in.
#pragma once

#include <cstdint>
#include <memory>

namespace platform {

class Ram {
public:
    static constexpr uint32_t SIZE = 0x100000;
    // The array lies on a 64 KiB boundary of the host's address space, so a
    // block aligned by its host address is aligned by its physical one too.
    static constexpr uint32_t HOST_ALIGNMENT = 65536;

    Ram();  // zeroed, as at power-on
    ~Ram();
    Ram(const Ram&) = delete;
    Ram& operator=(const Ram&) = delete;

    // Host pointer of `size` bytes at physical address `linear`, or null when
    // any of them lies outside the 1 MiB.
    uint8_t* at(uint32_t linear, uint32_t size) {
        return linear > SIZE || size > SIZE - linear ? nullptr : bytes_.get() + linear;
    }
    const uint8_t* at(uint32_t linear, uint32_t size) const {
        return linear > SIZE || size > SIZE - linear ? nullptr : bytes_.get() + linear;
    }

    // The physical address of a host pointer into the array; false outside it.
    bool physical(const void* p, uint32_t& linear) const;

    uint8_t* data() { return bytes_.get(); }
    const uint8_t* data() const { return bytes_.get(); }
    static constexpr uint32_t size() { return SIZE; }

private:
    struct Free {
        void operator()(uint8_t* p) const;
    };
    std::unique_ptr<uint8_t[], Free> bytes_;
};

}  // namespace platform
