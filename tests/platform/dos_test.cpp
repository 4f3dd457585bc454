// DOS services: the data folder's files, address checks, console output,
// the environment and command tail, the BIOS clock.
#include <gtest/gtest.h>

#include <unistd.h>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/boot.h"
#include "platform/dos_internal.h"
#include "platform/memory.h"
#include "platform/realmode.h"
#include "platform/system.h"

namespace {

using namespace platform;
namespace fs = std::filesystem;

class DosFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test runs going on at the same time out of each other's folders.
        root = fs::temp_directory_path() / ("dos_test_" + std::to_string(::getpid()));
        fs::remove_all(root);
        fs::create_directories(root / "data" / "sub");
        std::ofstream(root / "data" / "Scene.BIN") << "0123456789";
        std::ofstream(root / "data" / "sub" / "deep.txt") << "x";
        std::ofstream(root / "secret.txt") << "outside";
        fs::create_symlink(root / "secret.txt", root / "data" / "link.txt");
        Settings s;
        s.data_dir = (root / "data").string();
        s.echo_console = false;
        boot(s);
        buf = alloc_low(256);
    }
    void TearDown() override { fs::remove_all(root); }

    RealModeRegisters call(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint32_t linear = 0) {
        RealModeRegisters r{};
        set_ax(r, ax);
        set_bx(r, bx);
        set_cx(r, cx);
        // A linear address becomes a segment and an offset below 16: 0xFFFF0 gives FFFF:0000. The
        // address must lie below 1 MiB, or the segment is cut to 16 bits. Seeks leave it at 0, so
        // CX:DX is a zero distance.
        r.ds = uint16_t(linear >> 4);
        set_dx(r, uint16_t(linear & 15));
        real_mode_int(0x21, r);
        return r;
    }
    RealModeRegisters open(const char* name) {
        // The copy is unchecked, so a name and its terminating zero must fit in the 256 bytes of
        // buf.
        std::strcpy(reinterpret_cast<char*>(buf.address), name);
        return call(0x3D00, 0, 0, buf.linear);
    }

    fs::path root;
    LowBlock buf;
};

TEST_F(DosFiles, OpenReadSeekClose) {
    RealModeRegisters r = open("DATA\\scene.bin");  // case does not matter
    ASSERT_FALSE(r.flags & FLAG_CARRY);
    uint16_t h = ax(r);
    r = call(0x4202, h, 0, 0);  // seek to the end: the size
    EXPECT_EQ(ax(r) | dx(r) << 16, 10);
    // The seek for the size left the position at 10, so without going back the next read would
    // find nothing.
    call(0x4200, h, 0, 0);
    r = call(0x3F00, h, 4, buf.linear);
    EXPECT_EQ(ax(r), 4);
    EXPECT_EQ(std::memcmp(buf.address, "0123", 4), 0);
    r = call(0x3F00, h, 100, buf.linear);
    EXPECT_EQ(ax(r), 6);  // a short read at the end
    r = call(0x3E00, h);
    EXPECT_FALSE(r.flags & FLAG_CARRY);
    r = call(0x3E00, h);
    EXPECT_TRUE(r.flags & FLAG_CARRY);  // already closed
}

TEST_F(DosFiles, NamesThatLeaveTheFolderAreMissingFiles) {
    // Besides the ways out of the folder, the list holds folders and names with an empty or "."
    // part. These too must give error 2, file not found, even where the rest of the name matches
    // scene.bin.
    for (const char* name : {"data\\..\\secret.txt", "data\\link.txt", "secret.txt", "C:\\secret.txt",
                             "data\\sub\\..\\..\\secret.txt", "data\\", "data\\\\scene.bin",
                             "data\\.\\scene.bin", "data\\nothing.bin", "data\\sub"}) {
        RealModeRegisters r = open(name);
        EXPECT_TRUE(r.flags & FLAG_CARRY) << name;
        EXPECT_EQ(ax(r), 2) << name;
    }
    EXPECT_FALSE(open("data\\sub\\DEEP.TXT").flags & FLAG_CARRY);
}

TEST_F(DosFiles, WritingModesAreRefused) {
    std::strcpy(reinterpret_cast<char*>(buf.address), "data\\scene.bin");
    // AL = 2 asks for reading and writing. The same file opens with AL = 0 in the other tests, so
    // the refusal comes from the mode.
    RealModeRegisters r = call(0x3D02, 0, 0, buf.linear);
    EXPECT_TRUE(r.flags & FLAG_CARRY);
}

TEST_F(DosFiles, ReadsMustFitInsideConventionalMemory) {
    uint16_t h = ax(open("data\\scene.bin"));
    // FFFF:FFF0 is 0x10FFE0, beyond the 1 MiB array.
    RealModeRegisters r{};
    // The registers are set by hand because call() makes offsets below 16 and can't express
    // FFFF:FFF0.
    set_ax(r, 0x3F00);
    set_bx(r, h);
    set_cx(r, 4);
    r.ds = 0xFFFF;
    set_dx(r, 0xFFF0);
    real_mode_int(0x21, r);
    EXPECT_TRUE(r.flags & FLAG_CARRY);
    // A read that would run past the end of the array.
    r = call(0x3F00, h, 0x20, 0xFFFF0);
    // 16 bytes are left before 1 MiB and 32 are asked for. The file's ten bytes would fit, so it
    // is the requested count that must be refused.
    EXPECT_TRUE(r.flags & FLAG_CARRY);
}

TEST_F(DosFiles, PrintStopsAtDollarAndStaysInsideMemory) {
    std::strcpy(reinterpret_cast<char*>(buf.address), "Hi\r\nthere$ignored");
    call(0x0900, 0, 0, buf.linear);
    // A cell is a character byte and an attribute byte, so a row takes 160 bytes and text[160] is
    // the first character of row 1.
    const uint8_t* text = conventional(0xB8000, 160 * 2);
    EXPECT_EQ(text[0], 'H');
    EXPECT_EQ(text[2], 'i');
    EXPECT_EQ(text[160], 't');
    EXPECT_EQ(text[160 + 10], ' ');
    EXPECT_EQ(machine().vga.cursor_row(), 1);
    EXPECT_EQ(machine().vga.cursor_column(), 5);
    // No "$" before the end of memory: nothing is printed.
    std::memset(conventional(0xFFFF0, 16), 'A', 16);
    call(0x0900, 0, 0, 0xFFFF0);
    EXPECT_EQ(machine().vga.cursor_column(), 5);
}

TEST(DosEnvironment, CommandTailAndEnvironmentComeFromTheSettings) {
    Settings s;
    s.command_tail = " -v2";
    s.environment = {"BLASTER=A220 I5 D1", "ULTRASND=240,1,1,11,7"};
    boot(s);
    auto tail = command_tail();
    // The length byte counts neither itself nor the closing carriage return: four characters make
    // six bytes.
    ASSERT_EQ(tail.size(), 6u);
    EXPECT_EQ(tail[0], 4);
    EXPECT_EQ(std::string(tail.begin() + 1, tail.end() - 1), " -v2");
    EXPECT_EQ(tail.back(), '\r');
    auto env = environment_block();
    std::string text(env.begin(), env.end());
    // The length is given because the text holds zero bytes: 18 + 1 and 21 + 1 for the strings,
    // and one more zero to end the block.
    EXPECT_EQ(text, std::string("BLASTER=A220 I5 D1\0ULTRASND=240,1,1,11,7\0\0", 42));

    s.command_tail = "";
    boot(s);
    EXPECT_EQ(command_tail()[0], 0);
}

TEST(BiosClock, SteppedTimeOfDayFollowsVirtualTime) {
    boot(Settings{});
    machine().advance_to(10 * NS_PER_SECOND);
    // AH = 0 asks for the tick count, returned in CX:DX. Ten seconds make 182.065 ticks, of which
    // the whole ones count.
    RealModeRegisters r{};
    real_mode_int(0x1A, r);
    EXPECT_EQ(uint32_t(cx(r)) << 16 | dx(r), 182u);  // 18.2065 ticks per second
}

}  // namespace
