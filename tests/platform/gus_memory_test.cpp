// The GF1 / InterWave card's DRAM: sizes, configurations, peek and poke,
// the InterWave's auto-incrementing paths, and a port with no card.
#include <gtest/gtest.h>

#include "gus_card.h"

namespace {

using namespace gus_test;

TEST(GusMemory, Gf1BankCountIsTheFittedDram) {
    struct Case {
        uint32_t kib;
        int banks;
    };
    for (Case c : {Case{0, 0}, Case{256, 1}, Case{512, 2}, Case{768, 3}, Case{1024, 4}, Case{2048, 4}}) {
        Card card(gf1(c.kib));
        card.reset_pulse();
        EXPECT_EQ(card.dram_banks(), c.banks) << c.kib << " KB";
        EXPECT_EQ(card.gus.dram_fitted_bytes(), uint32_t(c.banks) * Gus::BANK_BYTES);
    }
}

TEST(GusMemory, MissingBanksReadAsOpenBusAndDoNotAlias) {
    Card card(gf1(256));
    card.poke(0, 0x11);
    card.poke(0x40000, 0x22);  // bank 1 is not fitted
    EXPECT_EQ(card.peek(0x40000), 0xFF);
    EXPECT_EQ(card.peek(0), 0x11);
    EXPECT_EQ(card.peek(0x3FFFF + 1), 0xFF);
    card.poke(0x3FFFF, 0x33);  // the last fitted byte
    EXPECT_EQ(card.peek(0x3FFFF), 0x33);
}

TEST(GusMemory, NoCardAtThePortFailsTheDramTest) {
    Card card(gf1(1024));
    card.reset_pulse();
    EXPECT_EQ(card.dram_banks(), 4);
    // The same sequence one port range off, where nothing answers.
    card.base = 0x260;
    EXPECT_EQ(card.dram_banks(), 0);
    EXPECT_EQ(card.peek(0), 0xFF);
}

TEST(GusMemory, PeekAndPokeCarryTheHighAddressByte) {
    Card card(gf1(1024));
    card.poke(0x0FFFF, 0xA1);
    card.poke(0x10000, 0xA2);
    card.poke(0xC1234, 0xA3);
    EXPECT_EQ(card.peek(0x0FFFF), 0xA1);
    EXPECT_EQ(card.peek(0x10000), 0xA2);
    EXPECT_EQ(card.peek(0xC1234), 0xA3);
    // The GF1 has 20 address lines: bits 7-4 of register 0x44 go nowhere.
    EXPECT_EQ(card.peek(0xF01234 | 0xC0000), 0xA3);
    EXPECT_EQ(card.get8(Gus::DRAM_ADDRESS_HIGH), 0x0C);
    // Without auto-increment the data port stays on its address.
    card.dram_address(0x500);
    card.out8(Gus::DRAM_DATA, 1);
    card.out8(Gus::DRAM_DATA, 2);
    EXPECT_EQ(card.peek(0x500), 2);
    EXPECT_EQ(card.peek(0x501), 0);
}

TEST(GusMemory, InterwaveChoosesTheConfigurationReachingTheMostMemory) {
    struct Case {
        const char* name;
        std::array<uint8_t, 4> banks;  // fitted, in 256 KB units
        int config;
        uint32_t kib;
    };
    const Case cases[] = {
        {"nothing fitted", {0, 0, 0, 0}, 0, 0},
        {"256 KB", {1, 0, 0, 0}, 0, 256},
        {"2 x 256 KB", {1, 1, 0, 0}, 1, 512},
        {"3 x 256 KB", {1, 1, 1, 0}, 2, 768},
        {"4 x 256 KB", {1, 1, 1, 1}, 2, 1024},
        {"1 MB in bank 0", {4, 0, 0, 0}, 7, 1024},
        {"256 KB + 1 MB", {1, 4, 0, 0}, 3, 1280},
        {"1 MB + 256 KB", {4, 1, 0, 0}, 8, 1280},
        {"2 x 1 MB", {4, 4, 0, 0}, 8, 2048},
        {"1 MB, a gap, 1 MB", {4, 0, 4, 0}, 7, 1024},
        {"4 MB", {16, 0, 0, 0}, 10, 4096},
        {"2 x 4 MB", {16, 16, 0, 0}, 11, 8192},
        {"4 x 4 MB: the configurations reach 8 MB", {16, 16, 16, 16}, 11, 8192},
    };
    for (const Case& c : cases) {
        GusSettings s = interwave();
        s.interwave_banks = c.banks;
        if (c.banks == std::array<uint8_t, 4>{}) s.dram_kib = 0;
        Card card(s);
        Card::MemoryChoice choice = card.init_interwave();
        EXPECT_EQ(choice.config, c.config) << c.name;
        EXPECT_EQ(choice.bytes, c.kib * 1024) << c.name;
        EXPECT_EQ(card.get16(Gus::MEMORY_CONFIG) & 0x0F, c.config) << c.name;
        if (c.kib == 0) continue;
        // Under the chosen configuration the memory runs from 0 without a hole.
        uint32_t last = c.kib * 1024 - 1;
        for (uint32_t a : {0u, last / 2, last}) {
            card.poke(a, 0x5A);
            EXPECT_EQ(card.peek(a), 0x5A) << c.name << " at " << a;
        }
        EXPECT_EQ(card.peek(last + 1), 0xFF) << c.name;
    }
}

TEST(GusMemory, InterwaveLayoutFromTheDramSize) {
    struct Case {
        uint32_t kib;
        std::array<uint8_t, 4> banks;
    };
    for (Case c : {Case{256, {1, 0, 0, 0}}, Case{768, {1, 1, 1, 0}}, Case{1024, {4, 0, 0, 0}},
                   Case{2048, {4, 4, 0, 0}}, Case{8192, {16, 16, 0, 0}}, Case{16384, {16, 16, 16, 16}},
                   Case{65536, {16, 16, 16, 16}}}) {
        EXPECT_EQ(platform::interwave_bank_layout(c.kib), c.banks) << c.kib;
    }
}

TEST(GusMemory, InterwaveAutoIncrementOnTheBytePortAndThe16BitRegister) {
    Card card(interwave(1024));
    card.init_interwave();
    // Bytes through the data port, the address set once.
    card.dram_address(0x1FFFE);
    for (uint8_t b : {0x10, 0x11, 0x12, 0x13}) card.out8(Gus::DRAM_DATA, b);
    EXPECT_EQ(card.get16(Gus::DRAM_ADDRESS_LOW), 0x0002);
    EXPECT_EQ(card.get8(Gus::DRAM_ADDRESS_HIGH), 0x02);
    // Words through register 0x51: low byte first, two addresses a word.
    card.dram_address(0x300);
    card.out8(Gus::REGISTER_SELECT, Gus::DRAM_DATA16);
    for (uint16_t w : {0x2211, 0x4433, 0x6655}) card.out16(Gus::DATA_LOW, w);
    EXPECT_EQ(card.get16(Gus::DRAM_ADDRESS_LOW), 0x306);
    // Reads advance too.
    card.dram_address(0x1FFFE);
    std::vector<uint8_t> back;
    for (int i = 0; i < 4; ++i) back.push_back(card.in8(Gus::DRAM_DATA));
    EXPECT_EQ(back, (std::vector<uint8_t>{0x10, 0x11, 0x12, 0x13}));
    card.dram_address(0x300);
    for (uint8_t want : {0x11, 0x22, 0x33, 0x44, 0x55, 0x66}) EXPECT_EQ(card.in8(Gus::DRAM_DATA), want);
    // Without the mode bits the address stands.
    card.reg8(Gus::MEMORY_CONTROL, 0);
    card.dram_address(0x400);
    card.out8(Gus::DRAM_DATA, 7);
    card.out8(Gus::DRAM_DATA, 8);
    EXPECT_EQ(card.get16(Gus::DRAM_ADDRESS_LOW), 0x400);
    EXPECT_EQ(card.peek(0x400), 8);
}

TEST(GusMemory, InterwaveReachesBeyondOneMegabyte) {
    Card card(interwave(8192));
    Card::MemoryChoice choice = card.init_interwave();
    ASSERT_EQ(choice.config, 11);
    card.poke(0, 0x5A);
    card.poke(0x7FFFFF, 0xC3);
    card.poke(0x400000, 0xC4);
    EXPECT_EQ(card.peek(0x7FFFFF), 0xC3);
    EXPECT_EQ(card.peek(0x400000), 0xC4);
    EXPECT_EQ(card.peek(0x000000), 0x5A);  // no alias of bank 1 onto bank 0
    EXPECT_EQ(card.peek(0x800000), 0xFF);
}

}  // namespace
