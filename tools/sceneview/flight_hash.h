// A 64-bit hash of picture bytes, for comparing the output of two builds:
// every frame of the flight, every conversion's output.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <span>

namespace sceneview {

constexpr uint64_t HASH_START = 0x243F6A8885A308D3u;

// The finaliser of MurmurHash3: every input bit reaches every output bit.
constexpr uint64_t hash_mix(uint64_t h) {
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDu;
    h ^= h >> 33;
    h *= 0xC4CEB93FE1A85B63u;
    h ^= h >> 33;
    return h;
}

// Four lanes over 8-byte words. Each round (xor, multiply by an odd
// constant, rotate) is a bijection of the lane, so two inputs of the same
// length that differ in one word always leave different lanes.
inline uint64_t hash_bytes(std::span<const uint8_t> bytes, uint64_t seed = HASH_START) {
    constexpr uint64_t K = 0x9E3779B97F4A7C15u;
    uint64_t lane[4] = {seed, seed ^ 1, seed ^ 2, seed ^ 3};
    size_t i = 0;
    for (; i + 32 <= bytes.size(); i += 32) {
        for (int k = 0; k < 4; ++k) {
            uint64_t w;
            std::memcpy(&w, bytes.data() + i + 8 * k, 8);
            lane[k] = std::rotl((lane[k] ^ w) * K, 29);
        }
    }
    uint64_t h = hash_mix(bytes.size() ^ seed);
    for (; i < bytes.size(); ++i) h = hash_mix(h ^ bytes[i]);
    for (uint64_t l : lane) h = hash_mix(h ^ l);
    return h;
}

inline uint64_t hash_pixels(std::span<const uint32_t> pixels, uint64_t seed = HASH_START) {
    return hash_bytes({reinterpret_cast<const uint8_t*>(pixels.data()), pixels.size_bytes()}, seed);
}

}  // namespace sceneview
