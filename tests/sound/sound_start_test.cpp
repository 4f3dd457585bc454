// The Sound Blaster driver and sound start-up on the virtual PC: BLASTER,
// probe and init per DSP generation, detection, the messages, silent mode,
// memory shortage, and the stop of the music.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "platform/irq.h"
#include "platform/machine/machine.h"
#include "platform/system.h"
#include "sound/sb_driver.h"
#include "sound/sound_start.h"
#include "tests/sound/song_fixture.h"

namespace sound_test {
namespace {

using platform::SoundCardKind;

DeviceRecord parsed(const char* value) {
    DeviceRecord d{};
    blaster_parse(value, d);
    return d;
}

TEST(Blaster, ItemsAreReadAsTheirLettersSay) {
    struct Case {
        const char* value;
        uint32_t base;
        uint8_t irq, dma, high;
    };
    const Case cases[] = {
        {"A220 I5 D1 H5 P330 T6", 0x220, 5, 1, 5},
        {"A240 I10 D3", 0x240, 10, 3, 0},
        {"a220 i7 d0", 0x220, 7, 0, 0},      // lower case letters
        {"  I15   A280", 0x280, 15, 0, 0},   // any order, extra spaces
        {"T6 P330", 0, 0, 0, 0},             // missing letters leave 0
        {"A220 I", 0x220, 0, 0, 0},          // a letter without digits
        {"A220 I99999", 0x220, 0xFF, 0, 0},  // too large for its field
    };
    for (const Case& c : cases) {
        DeviceRecord d = parsed(c.value);
        EXPECT_EQ(d.base_port, c.base) << c.value;
        EXPECT_EQ(d.irq, c.irq) << c.value;
        EXPECT_EQ(d.dma_channel, c.dma) << c.value;
        EXPECT_EQ(d.high_dma_channel, c.high) << c.value;
    }
}

TEST(Blaster, ResourcesThatWouldProgramTheWrongHardwareAreRefused) {
    struct Case {
        const char* value;
        bool valid;
        uint8_t irq;  // after the check
    };
    const Case cases[] = {
        {"A220 I5 D1 H5", true, 5},  {"A220 I7 D1", true, 7},    {"A220 I10 D1", true, 10},
        {"A220 I2 D1", true, 9},   // the cascade: wired to IRQ 9
        {"A220 I0 D1", false, 0},  // the timer
        {"A220 I1 D1", false, 1},  // the keyboard
        {"A220 I16 D1", false, 16},  {"A220 I5 D4", false, 5},   {"A220 I5 D9", false, 5},
        {"A220 I5 D1 H8", false, 5}, {"A220 I5 D1 H1", true, 5},  // H1: no 16-bit channel
        {"I5 D1", false, 5},                                      // no base: the reset would go to port 6
        {"A22 I5 D1", false, 5},     {"A330 I5 D1", false, 5},
    };
    for (const Case& c : cases) {
        DeviceRecord d = parsed(c.value);
        EXPECT_EQ(blaster_resources_valid(d), c.valid) << c.value;
        EXPECT_EQ(d.irq, c.irq) << c.value;
    }
}

TEST(Blaster, TheFirstVariableOfTheEnvironmentCounts) {
    const char env[] = "PATH=C:\\DOS\0XBLASTER=A240\0BLASTER=A220 I7\0BLASTER=A260\0\0";
    DeviceRecord d{};
    ASSERT_TRUE(blaster_scan({reinterpret_cast<const uint8_t*>(env), sizeof env - 1}, d));
    EXPECT_EQ(d.base_port, 0x220u);
    EXPECT_EQ(d.irq, 7);
    const char none[] = "PATH=C:\\DOS\0\0";
    EXPECT_FALSE(blaster_scan({reinterpret_cast<const uint8_t*>(none), sizeof none - 1}, d));
}

TEST(Detection, UltrasndAndInterwaveAgainstBlaster) {
    struct Case {
        std::vector<std::string> env;
        uint8_t type;
        uint32_t gus_base;
        uint8_t interwave;
    };
    const Case cases[] = {
        {{"ULTRASND=240,1,1,11,7"}, DEVICE_GUS, 0x240, 0},
        {{"ULTRASND= 240,1,1,11,7"}, DEVICE_GUS, 0x240, 0},
        {{"BLASTER=A220 I5 D1", "ULTRASND=260,1,1,11,7"}, DEVICE_GUS, 0x260, 0},
        {{"ULTRASND=260,1,1,11,7", "BLASTER=A220 I5 D1"}, DEVICE_GUS, 0x260, 0},
        {{"INTERWAVE=C:\\IWAVE.INI"}, DEVICE_NONE, 0, 1},
        {{"INTERWAVE=C:\\IWAVE.INI", "ULTRASND=240,1,1,11,7"}, DEVICE_GUS, 0x240, 1},
        {{"ULTRASND=240", "ULTRASND=220"}, DEVICE_GUS, 0x220, 0},  // the later one
        {{"ULTRASND="}, DEVICE_NONE, 0, 0},                        // names no port
        {{"BLASTER=A220 I5 D1"}, DEVICE_SB, 0, 0},
        {{"PATH=C:\\DOS"}, DEVICE_NONE, 0, 0},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> env;
        for (const std::string& s : c.env) env.insert(env.end(), s.begin(), s.end()), env.push_back(0);
        env.push_back(0);
        PlayerState p{};
        EXPECT_EQ(detect_device(p, env), c.type) << c.env[0];
        EXPECT_EQ(p.device_type, c.type);
        EXPECT_EQ(p.device_records[DEVICE_GUS].base_port, c.gus_base) << c.env[0];
        EXPECT_EQ(p.device_records[DEVICE_GUS].variant, c.interwave) << c.env[0];
    }
}

// program_exit ends a test by throwing its code.
struct ProgramEnded {
    int code;
};
void throw_exit(int code) { throw ProgramEnded{code}; }

// A virtual PC with a card and the environment its start-up files give it;
// sound_init runs with the console captured.
class SoundStart : public ::testing::Test {
protected:
    void boot(SoundCardKind kind, std::vector<std::string> env, uint32_t low_kib = 600, uint8_t high_dma = 5,
              uint32_t high_kib = 16384) {
        platform::Settings s;
        s.echo_console = true;
        s.low_memory_kib = low_kib;
        s.high_memory_kib = high_kib;
        s.sound = {kind, 0x220, 5, 1, high_dma, 0};
        s.environment = std::move(env);
        platform::boot(s);
        platform::set_exit_handler(&throw_exit);
        sound_reset();
        timer_reset();
    }
    // sound_init, and what it printed.
    std::string init() {
        testing::internal::CaptureStdout();
        try {
            sound_init();
        } catch (const ProgramEnded& e) {
            ended = e.code;
        }
        return testing::internal::GetCapturedStdout();
    }
    void TearDown() override {
        music_stop();
        replay_set_observer(nullptr, nullptr);
        sound_reset();
        timer_remove();
        timer_reset();
        platform::set_exit_handler(nullptr);
    }
    void run_for(uint64_t ns) {
        platform::Machine& m = platform::machine();
        uint64_t end = m.now() + ns;
        while (m.now() < end) m.advance_to(std::min(end, m.now() + platform::NS_PER_MS));
    }
    // A song of one note that holds: a looping sample, C-4.
    void start_song() {
        SongBuilder b(2, 64, 6);
        b.put(0, 0, {note(49, 1)});
        module = layout(b.song);
        music_start(module.data(), 63);
    }
    int ended = -1;
    std::vector<uint8_t> module;
};

const std::string INDENT(MESSAGE_INDENT, ' ');

TEST_F(SoundStart, EachGenerationProbesAndStartsItsOutputForm) {
    struct Case {
        SoundCardKind kind;
        uint8_t high_dma;
        uint8_t dsp_type;
        uint32_t rate;
        uint8_t flags;
        bool stereo, sixteen;
        double card_hz;
    };
    const Case cases[] = {
        {SoundCardKind::Sb1, 5, 1, 21'739, 0, false, false, 1e6 / 46},
        {SoundCardKind::Sb2, 5, 2, 21'739, 0, false, false, 1e6 / 46},
        {SoundCardKind::Sb201, 5, 3, 43'478, 0, false, false, 1e6 / 23},
        {SoundCardKind::SbPro, 5, 4, 21'739, OUTPUT_STEREO, true, false, 21'739},
        {SoundCardKind::Sb16, 5, 5, 44'100, OUTPUT_STEREO | OUTPUT_16BIT, true, true, 44'100},
        {SoundCardKind::Sb16, 1, 5, 44'100, OUTPUT_STEREO, true, false, 44'100},  // no high channel: C6h
        {SoundCardKind::Sb16, 0, 5, 44'100, OUTPUT_STEREO, true, false, 44'100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.kind) << " H" << int(c.high_dma));
        std::string blaster = "BLASTER=A220 I5 D1" + (c.high_dma ? " H" + std::to_string(c.high_dma) : "");
        boot(c.kind, {blaster}, 600, c.high_dma);
        EXPECT_EQ(init(), "");  // a successful start prints nothing
        ASSERT_TRUE(sound_active);
        const DeviceRecord& d = *player_device();
        EXPECT_EQ(d.variant, c.dsp_type);
        EXPECT_EQ(d.mixing_rate, c.rate);
        EXPECT_EQ(d.output_flags, c.flags);
        EXPECT_EQ(sound_player()->pitch_scale, uint32_t((uint64_t(1) << 40) / c.rate));
        platform::SoundBlaster& card = *platform::machine().sound_blaster();
        EXPECT_TRUE(card.playing());
        EXPECT_EQ(card.stereo(), c.stereo);
        EXPECT_EQ(card.sixteen_bit(), c.sixteen);
        EXPECT_NEAR(card.rate().hz(), c.card_hz, 1e-6);
        if (c.kind == SoundCardKind::SbPro) {
            EXPECT_TRUE(card.mixer().stereo_switch());
            EXPECT_FALSE(card.mixer().output_filter());
        }
        // The ring sits on the first 64 KiB boundary of the block.
        const SbMemory& m = *sb_active();
        EXPECT_EQ(m.ring_linear % RING_BYTES, 0u);
        // The card plays and interrupts (a ring takes up to 3 s): the play
        // position runs on with it.
        run_for(4 * platform::NS_PER_SECOND);
        EXPECT_GT(card.interrupts(), 0u);
        EXPECT_NEAR(double(dma_play_position(*sb_active())), double(card.frames_out()), 2.0);
        TearDown();
    }
}

TEST_F(SoundStart, TheRingStartsAtABlockAlreadyOnA64KiBBoundary) {
    boot(SoundCardKind::Sb16, {"BLASTER=A220 I5 D1 H5"});
    // The conventional pool starts at 0x2000: take what leads up to 0x20000.
    platform::LowBlock filler = platform::alloc_low(0x20000 - 0x2000 - platform::POOL_GUARD_BYTES);
    ASSERT_FALSE(filler.failed);
    init();
    EXPECT_EQ(sb_active()->ring_linear, 0x20000u);
    EXPECT_EQ(sb_active()->dma_page, 2);
}

TEST_F(SoundStart, WithoutACardTheMessagesComeAndTheSongStillMoves) {
    for (bool with_card_setting : {false, true}) {
        SCOPED_TRACE(with_card_setting);
        // No environment at all, or a BLASTER whose card does not answer.
        boot(SoundCardKind::None, with_card_setting ? std::vector<std::string>{"BLASTER=A220 I5 D1"}
                                                    : std::vector<std::string>{"PATH=C:\\DOS"});
        std::string out = init();
        if (with_card_setting) {
            EXPECT_EQ(out, INDENT + "hardware initialisation failed - silent mode enabled.\n");
        } else {
            EXPECT_EQ(out, "no soundcard found.\n" + INDENT + "gus or blaster environment set?\n");
        }
        EXPECT_FALSE(sound_active);
        EXPECT_EQ(sound_player()->device_type, DEVICE_NONE);
        start_song();
        run_for(3 * platform::NS_PER_SECOND);
        EXPECT_GE(timer_ticks.load(), 2'900u);
        EXPECT_GT(sound_player()->song_row.load(), 10u);
        EXPECT_EQ(sound_player()->global_volume, 63);
        TearDown();
    }
}

TEST_F(SoundStart, BadBlasterResourcesFailTheProbeWithItsMessage) {
    for (const char* blaster :
         {"BLASTER=A220 I0 D1", "BLASTER=I5 D1", "BLASTER=A220 I5 D7", "BLASTER=A220 I5 D1 H9"}) {
        SCOPED_TRACE(blaster);
        boot(SoundCardKind::Sb16, {blaster});
        const platform::IrqHandler timer_before = platform::get_irq_handler(0);
        EXPECT_EQ(init(), INDENT + "hardware initialisation failed - silent mode enabled.\n");
        EXPECT_FALSE(sound_active);
        EXPECT_FALSE(platform::machine().sound_blaster()->playing());
        // IRQ 0 belongs to the timer service, not to a card handler.
        EXPECT_NE(platform::get_irq_handler(0), timer_before);
        EXPECT_EQ(platform::get_irq_handler(0), &timer_interrupt);
        TearDown();
    }
}

TEST_F(SoundStart, MemoryShortageEndsTheProgramWithItsMessage) {
    struct Case {
        uint32_t low_kib, high_kib;
        std::string message;
    };
    const Case cases[] = {
        {100, 16384, INDENT + "error: unable to allocate a 128kb low memory dma buffer!\n"},
        {600, 40, INDENT + "error: unable to allocate 16kb driver memory!\n"},
        {600, 8, INDENT + "error: unable to allocate 14kb player memory!\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        boot(SoundCardKind::Sb16, {"BLASTER=A220 I5 D1 H5"}, c.low_kib, 5, c.high_kib);
        ended = -1;
        EXPECT_EQ(init(), c.message);
        EXPECT_EQ(ended, 1);
        EXPECT_FALSE(sound_active);
        sound_reset();
    }
}

TEST_F(SoundStart, MusicStopEndsEvenWhenTheCardsInterruptNeverComes) {
    boot(SoundCardKind::Sb16, {"BLASTER=A220 I5 D1 H5"});
    init();
    start_song();
    run_for(platform::NS_PER_SECOND);
    ASSERT_EQ(sound_player()->play_state.load(), PLAYING);
    // The card's line dies: no more interrupts, so the play position stops
    // counting ring passes and no tick is mixed any more.
    platform::set_irq_masked(5, true);
    run_for(2 * platform::NS_PER_SECOND);
    uint64_t before = platform::machine().now();
    music_stop();
    uint64_t waited = platform::machine().now() - before;
    EXPECT_LE(waited, 1'100 * platform::NS_PER_MS);
    EXPECT_FALSE(timer_installed());
    EXPECT_FALSE(platform::machine().sound_blaster()->playing());  // shut down anyway
}

TEST_F(SoundStart, MusicStopWaitsForTheTwoStopTicksOfAPlayingCard) {
    boot(SoundCardKind::SbPro, {"BLASTER=A220 I5 D1"});
    init();
    start_song();
    run_for(platform::NS_PER_SECOND);
    music_stop();
    EXPECT_EQ(sound_player()->play_state.load(), STOPPED);
    EXPECT_FALSE(timer_installed());
    EXPECT_NE(platform::get_irq_handler(5), &sb_interrupt);
    EXPECT_NE(platform::get_irq_handler(0), &timer_interrupt);
    EXPECT_FALSE(platform::machine().sound_blaster()->playing());
}

// The volume music_start is given is in place on the very first tick.
int32_t first_tick_volume = -1;
void note_first_volume() {
    if (first_tick_volume < 0) first_tick_volume = sound_player()->global_volume;
}

TEST_F(SoundStart, TheGlobalVolumeIsInPlaceBeforeTheFirstTick) {
    boot(SoundCardKind::Sb16, {"BLASTER=A220 I5 D1 H5"});
    init();
    first_tick_volume = -1;
    replay_set_observer(&note_first_volume, nullptr);
    start_song();
    run_for(platform::NS_PER_SECOND / 2);
    EXPECT_EQ(first_tick_volume, 63);
}

TEST_F(SoundStart, TheTimerSendsNoSecondEndOfInterruptAfterTheMixersOwn) {
    boot(SoundCardKind::Sb16, {"BLASTER=A220 I5 D1 H5"});
    init();
    run_for(platform::NS_PER_SECOND / 10);
    // As when the timer interrupt came while the card's handler ran: IRQ 5
    // and then IRQ 0 in service. The mixer's early end-of-interrupt ends
    // IRQ 0; a second one would end IRQ 5 as well.
    platform::Machine& m = platform::machine();
    {
        std::lock_guard lock(m.device_mutex);
        m.pic.raise(5);
        m.pic.acknowledge(5);
        m.pic.raise(0);
        m.pic.acknowledge(0);
    }
    // The mixer's slot at 1,000 Hz fires in this very interrupt.
    timer_set_callback(&mix_scheduler, PERIODIC_LIMIT);
    timer_interrupt();
    EXPECT_FALSE(m.pic.in_service(0));
    EXPECT_TRUE(m.pic.in_service(5));
}

}  // namespace
}  // namespace sound_test
