// The second stage's main program in both programs, on the guest harness
// with recording fakes at every routine it calls: the launch check and the
// start-up, the order of a frame, the pause, the stage end, the game over,
// scrolling and spawning, the sound effects on an external MIDI device, the
// backdrop, the status display, the craft's hit flash and the boss.
#include "tests/translated/stage2/stage2_fixture.h"

#include "tests/support/bounded_run.h"

namespace {

using namespace st2t;

TEST(Stage2Main, RegistersBothProgramsMainsAndLoaders) {
    gh_expect_program_registers("st2", 0x0000, 0x0000);
    gh_expect_program_registers("st2", 0x0000, 0x1459);
    gh_expect_program_registers("st22", 0x0000, 0x0000);
    gh_expect_program_registers("st22", 0x0000, 0x10EF);
}

// The start-up: the calls in order with their return offsets and
// arguments, the song loop set before the song, and the preset block on an
// external device (before the song in st2, after it in st22).
TEST(Stage2Main, StartUpOrder) {
    for (const Prog &p : kProgs)
        for (uint8_t device : {2, 3, 4}) {
            SCOPED_TRACE(testing::Message() << p.prog << " device " << (int)device);
            CpuContext c;
            start(&c, p);
            mem_wr8(fs(), F_REF, device);
            g_frame_limit = 0;
            static uint8_t loop_at_song;
            g_action = [](CpuContext *, const std::string &what) {
                if (what == "song_start") loop_at_song = mem_rd8(fs(), F_SONG_LOOP);
            };
            ASSERT_EQ(run_main(&c), END_CODE);
            std::string order;
            for (const Event &e : g_events)
                if (e.what != "midi" || order.size() < 5 || order.substr(order.size() - 5) != " midi")
                    order += (order.empty() ? "" : " ") + e.what;
            const bool midi = device != 2;
            std::string want = p.second ? "loader sound_init song_start" : "loader ref_load craft_init sound_init";
            if (!p.second) want += midi ? " midi song_start" : " song_start";
            if (p.second && midi) want += " midi";
            want += " craft_control";
            EXPECT_EQ(order, want);
            EXPECT_EQ(calls_to("midi").size(), midi ? 199u : 0u);
            for (size_t i = 0; i < calls_to("midi").size(); ++i) {
                const Event &e = *calls_to("midi")[i];
                ASSERT_EQ(e.args[0], (uint8_t)(i * 7 + 1)) << i;
                ASSERT_EQ(e.ret, p.second ? 0x00D4 : 0x0091);
            }
            ASSERT_GE(calls_to("loader").size(), 1u);
            EXPECT_EQ(calls_to("loader")[0]->ret, 0x0039);
            if (!p.second) {
                ASSERT_GE(calls_to("ref_load").size(), 1u);
                EXPECT_EQ(calls_to("ref_load")[0]->ret, 0x0056);
                ASSERT_GE(calls_to("craft_init").size(), 1u);
                EXPECT_EQ(calls_to("craft_init")[0]->ret, 0x005B);
            }
            ASSERT_GE(calls_to("sound_init").size(), 1u);
            const Event &sound = *calls_to("sound_init")[0];
            EXPECT_EQ(sound.ret, 0x0072);
            EXPECT_EQ(sound.args[0], device);
            EXPECT_EQ(sound.args[1], 1);
            ASSERT_GE(calls_to("song_start").size(), 1u);
            const Event &song = *calls_to("song_start")[0];
            EXPECT_EQ(song.ret, 0x00B2);
            EXPECT_EQ(song.args[0], 0x0010);
            EXPECT_EQ(song.args[1], 0x6000);
            EXPECT_EQ(loop_at_song, 1);
            ASSERT_GE(calls_to("craft_control").size(), 1u);
            EXPECT_EQ(calls_to("craft_control")[0]->ret, p.craft_ret);
        }
}

// A wrong letter: st2 stops before anything is loaded, st22 after its
// loader; both with exit(0), nothing started.
TEST(Stage2Main, WrongLaunchLetterEndsWithStatus0) {
    struct Case {
        int prog;
        const char *letter;
    };
    const Case cases[] = {{0, "w"}, {0, "X"}, {0, ""}, {1, "x"}, {1, "W"}, {1, ""}};
    for (const Case &k : cases) {
        const Prog &p = kProgs[k.prog];
        SCOPED_TRACE(testing::Message() << p.prog << " '" << k.letter << "'");
        CpuContext c;
        start(&c, p);
        ASSERT_EQ(run_main(&c, k.letter), EXIT_CODE);
        EXPECT_EQ(names(g_events), p.second ? "loader exit" : "exit");
        ASSERT_GE(calls_to("exit").size(), 1u);
        const Event &e = *calls_to("exit")[0];
        EXPECT_EQ(e.args[0], 0);
        EXPECT_EQ(e.ret, p.second ? 0x004C : 0x0031);
    }
}

// One frame of the scrolling part: the update calls, the backdrop, the
// panel, the sprite layers with the craft and its flame, the explosions and
// the copy to the screen, each from its own call site.
TEST(Stage2Main, FrameOrderAndReturnOffsets) {
    for (const Prog &p : kProgs) {
        SCOPED_TRACE(p.prog);
        CpuContext c;
        start(&c, p);
        mem_wr16(c.DS, D_TICK_WORD, 0x5A3C);
        mem_wr16(fs(), p.f.tick_copy, 0);
        ASSERT_EQ(run_main(&c), END_CODE);
        const std::vector<Event> f = frame(0);
        EXPECT_EQ(names(f),
                  "craft_control objects bullets logic items explosions fill fill wave tiles "
                  "corner corner corner corner corner corner corner corner corner "
                  "aflrem aflmul corner afldiv "
                  "bullets_draw object_walk shots_draw items_draw corner afulrem corner explosion_draw fmemcpy");
        const uint16_t want[] = {p.craft_ret, 0x0115, 0x011A, 0x011F, 0x0124, 0x0129, 0x0150, 0x0162, 0x01C4, 0x01F7,
                                 0x022A, 0x0300, 0x0300, 0x0300, 0x0300, 0x031A, 0x0334, 0x0356, 0x0380,
                                 0x03A6, 0x03B4, 0x03D2, 0x03E6,
                                 (uint16_t)(p.shots_ret - 10), (uint16_t)(p.shots_ret - 5), p.shots_ret,
                                 (uint16_t)(p.shots_ret + 5), 0x046A, 0x047E, 0x04A8, 0x0A25, 0x0A42};
        ASSERT_EQ(f.size(), sizeof want / sizeof want[0]);
        for (size_t i = 0; i < f.size(); ++i) EXPECT_EQ(f[i].ret, want[i]) << i << " " << f[i].what;
        // The copy: 64000 bytes of the drawing buffer to A000:0000.
        const Event &copy = f.back();
        EXPECT_EQ(copy.args[0], 0);
        EXPECT_EQ(copy.args[1], 0xA000);
        EXPECT_EQ(copy.args[2], 0);
        EXPECT_EQ(copy.args[3], BUFFER_SEG);
        EXPECT_EQ(copy.args[4], 64000);
        // The tick word went to the craft record; the counter advanced.
        EXPECT_EQ(mem_rd16(fs(), p.f.tick_copy), 0x5A3C);
        EXPECT_EQ(mem_rd16(fs(), F_SCROLL), 2);
    }
}

// Phase 11 holds the game: after the frame that saw it, nothing is called
// while the polls go on; the next frame starts with the craft control.
TEST(Stage2Main, PauseStopsEveryUpdateWhileThePollsGoOn) {
    for (const Prog &p : kProgs) {
        SCOPED_TRACE(p.prog);
        CpuContext c;
        start(&c, p);
        g_action = [](CpuContext *, const std::string &what) {
            if (what == "items" && g_frames == 1) mem_wr8(fs(), g_prog->f.phase, 11);
        };
        static int polls;
        polls = 0;
        g_gh_poll_every_point = true;
        rt_poll_countdown = 1;
        g_gh_poll_action = [](CpuContext *) {
            if (mem_rd8(fs(), g_prog->f.phase) == 11 && ++polls == 300) mem_wr8(fs(), g_prog->f.phase, 0);
        };
        g_frame_limit = 1;
        ASSERT_EQ(run_main(&c), END_CODE);
        EXPECT_EQ(polls, 300);
        // Between the first frame's copy to the screen and the second
        // frame's craft control nothing ran.
        const std::vector<Event> f = frame(0);
        ASSERT_FALSE(f.empty());
        EXPECT_EQ(f.back().what, "fmemcpy");
        ASSERT_FALSE(g_events.empty());
        EXPECT_EQ(g_events.back().what, "craft_control");
        EXPECT_EQ(calls_to("craft_control").size(), 2u);
        EXPECT_EQ(calls_to("fmemcpy").size(), 1u);
    }
}

// The pause only reads the phase, so it reaches the poll at its next pass
// although the countdown never runs out by itself: its 300 polls, then the
// next frame. With the plain countdown each poll would cost 2^31 passes (the
// child's time bound ends it).
TEST(Stage2Main, ThePauseReachesEachPollAtItsNextPass) {
    for (const Prog &p : kProgs) {
        SCOPED_TRACE(p.prog);
        const std::string text = run_bounded_text([&] {
            CpuContext c;
            start(&c, p);
            gh_poll_only_waiting();
            g_action = [](CpuContext *, const std::string &what) {
                if (what == "items" && g_frames == 1) mem_wr8(fs(), g_prog->f.phase, 11);
            };
            static int polls;
            polls = 0;
            g_gh_poll_action = [](CpuContext *) {
                if (mem_rd8(fs(), g_prog->f.phase) == 11 && ++polls == 300) mem_wr8(fs(), g_prog->f.phase, 0);
            };
            g_frame_limit = 1;
            const bool ended = run_main(&c) == END_CODE;
            return std::to_string(ended) + ", " + std::to_string(g_gh_poll_count) + " polls, " +
                   std::to_string(calls_to("craft_control").size()) + " craft controls";
        });
        EXPECT_EQ(text, "1, 300 polls, 2 craft controls");
    }
}

// The boss destroyed (phase 12 or 3): st2 fills the screen with the flash
// colour and leaves through exit A with the craft parked; st22 parks the
// craft and whites out until the white-out counter reaches 63.
TEST(Stage2Main, BossDestroyedEndsTheStage) {
    for (const Prog &p : kProgs)
        for (uint8_t phase : {12, 3}) {
            SCOPED_TRACE(testing::Message() << p.prog << " phase " << (int)phase);
            CpuContext c;
            start(&c, p);
            mem_wr8(fs(), p.f.phase, phase);
            mem_wr16(fs(), p.f.flash_colour, 0x1E5);
            mem_wr16(c.DS, D_PROGRESS, 50);
            g_frame_limit = 100;
            static uint16_t parked[4];
            g_action = [](CpuContext *, const std::string &what) {
                const MainFar &f = g_prog->f;
                if (what == "exit_a") {
                    parked[0] = mem_rd16(fs(), f.craft_x);
                    parked[1] = mem_rd16(fs(), f.craft_y);
                    parked[2] = mem_rd8(fs(), f.phase);
                    parked[3] = mem_rd8(fs(), f.craft_frame);
                }
                if (what == "whiteout") mem_wr8(fs(), f.white_step, (uint8_t)(mem_rd8(fs(), f.white_step) + 1));
            };
            ASSERT_EQ(run_main(&c), EXIT_CODE);
            EXPECT_EQ(parked[0], p.parked_x);
            EXPECT_EQ(parked[1], 180);
            EXPECT_EQ(parked[2], 100);
            EXPECT_EQ(parked[3], 1);
            if (!p.second) {
                EXPECT_EQ(calls_to("craft_control").size(), 1u);
                const std::vector<Event> f = frame(0);
                ASSERT_GE(f.size(), 3u);
                EXPECT_EQ(f[f.size() - 3].what, "fmemcpy");
                const Event &fill = f[f.size() - 2];
                EXPECT_EQ(fill.what, "fmemset");
                EXPECT_EQ(fill.ret, 0x0A8C);
                EXPECT_EQ(fill.args[1], 0xA000);
                EXPECT_EQ(fill.args[2], 0x1E5);
                EXPECT_EQ(fill.args[3], 64000);
                EXPECT_EQ(f.back().ret, 0x0A91);
                EXPECT_EQ(mem_rd8(0xA000, 1234), 0xE5);
            } else {
                const auto white = calls_to("whiteout");
                ASSERT_EQ(white.size(), 63u);
                EXPECT_EQ(white[0]->ret, 0x0AA6);
                EXPECT_EQ(white[0]->args[0], 0);
                EXPECT_EQ(white[0]->args[1], 255);
                EXPECT_EQ(calls_to("craft_control").size(), 63u);
                ASSERT_GE(calls_to("exit_a").size(), 1u);
                EXPECT_EQ(calls_to("exit_a")[0]->ret, 0x0C9A);
            }
        }
}

// st22's loop also ends when the craft has left the screen, before the
// white-out is done; st2's on the craft's y alone.
TEST(Stage2Main, LoopEndsWhenTheCraftHasLeftTheScreen) {
    for (const Prog &p : kProgs)
        for (int16_t y : {-4, -5}) {
            SCOPED_TRACE(testing::Message() << p.prog << " y " << y);
            CpuContext c;
            start(&c, p);
            mem_wr16(fs(), p.f.craft_y, (uint16_t)y);
            g_frame_limit = 2;
            const int code = run_main(&c);
            EXPECT_EQ(code, y == -5 ? EXIT_CODE : END_CODE);
            if (y == -5) {
                ASSERT_FALSE(g_events.empty());
                EXPECT_EQ(g_events.back().ret, 0x0C9A);
            }
        }
}

// Game over: one fade step (1, 0, 255) per frame, the music fade at 121
// from the 31st frame, exit B in the 63rd.
TEST(Stage2Main, GameOverFadesThenExitB) {
    for (const Prog &p : kProgs) {
        SCOPED_TRACE(p.prog);
        CpuContext c;
        start(&c, p);
        mem_wr8(fs(), p.f.phase, 4);
        g_frame_limit = 200;
        static int music_at_31;
        g_action = [](CpuContext *, const std::string &what) {
            if (what == "fade") {
                const uint8_t s = mem_rd8(fs(), F_FADE_STEP);
                if (s < 63) mem_wr8(fs(), F_FADE_STEP, (uint8_t)(s + 1));
            }
            if (what == "craft_control" && g_frames == 32) music_at_31 = mem_rd8(fs(), g_prog->f.music_fade);
        };
        ASSERT_EQ(run_main(&c), EXIT_CODE);
        const auto fades = calls_to("fade");
        ASSERT_EQ(fades.size(), 63u);
        for (const Event *e : fades) {
            EXPECT_EQ(e->ret, p.over_fade_ret);
            EXPECT_EQ(e->args[0], 1);
            EXPECT_EQ(e->args[1], 0);
            EXPECT_EQ(e->args[2], 255);
        }
        EXPECT_EQ(calls_to("craft_control").size(), 63u);
        ASSERT_FALSE(g_events.empty());
        EXPECT_EQ(g_events.back().what, "exit_b");
        EXPECT_EQ(g_events.back().ret, 0x0AF4);
        EXPECT_EQ(music_at_31, 121);
        EXPECT_EQ(mem_rd8(fs(), p.f.music_fade), 121);
        EXPECT_EQ(mem_rd8(fs(), F_FADEOUT), 1);
        // The gate stays shut below the progress end: no stage logic.
        EXPECT_TRUE(calls_to("stage_logic").empty());
    }
}

// The music fade is held at 121 in every frame, whether the music fades
// or not: a level above it with the fade mode off is cut at the first frame,
// one at or below it stays.
TEST(Stage2Main, MusicFadeHeldAt121InEveryFrame) {
    const struct {
        uint8_t level, after;
    } kCases[] = {{255, 121}, {200, 121}, {122, 121}, {121, 121}, {120, 120}, {0, 0}};
    for (const Prog &p : kProgs)
        for (const auto &t : kCases) {
            SCOPED_TRACE(testing::Message() << p.prog << " level " << int(t.level));
            CpuContext c;
            start(&c, p);
            mem_wr8(fs(), F_FADEOUT, 0);
            mem_wr8(fs(), p.f.music_fade, t.level);
            ASSERT_EQ(run_main(&c), END_CODE);
            EXPECT_EQ(mem_rd8(fs(), p.f.music_fade), t.after);
            EXPECT_EQ(mem_rd8(fs(), F_FADEOUT), 0);
        }
}

// Tile rows of 16 pixels: a new row every 8 frames, the schedule's entry
// spawned object by object (kind 255 passed on like the others), an entry
// of 0 objects spawning nothing, the boss started at the progress end.
TEST(Stage2Main, ScrollingSpawnsTheScheduleAndStartsTheBoss) {
    for (const Prog &p : kProgs) {
        SCOPED_TRACE(p.prog);
        CpuContext c;
        start(&c, p);
        put_schedule(1, {1, 255, 2}, {10, 11, 12}, {20, 21, 22});
        put_schedule(2, {}, {}, {});
        g_frame_limit = 16;
        ASSERT_EQ(run_main(&c), END_CODE);
        EXPECT_EQ(mem_rd16(c.DS, D_PROGRESS), 2);
        const auto spawns = calls_to("spawn");
        ASSERT_EQ(spawns.size(), 3u);
        for (int j = 0; j < 3; ++j) {
            const uint16_t kinds[3] = {1, 255, 2};
            EXPECT_EQ(spawns[j]->args[0], kinds[j]);
            EXPECT_EQ(spawns[j]->args[1], 10 + j);
            EXPECT_EQ(spawns[j]->args[2], 20 + j);
            EXPECT_EQ(spawns[j]->args[3], j);
            EXPECT_EQ(spawns[j]->ret, 0x0B68);
        }
        // They came in the 8th frame.
        EXPECT_EQ(names(frame(6)).find("spawn"), std::string::npos);
        EXPECT_NE(names(frame(7)).find("spawn"), std::string::npos);
        EXPECT_TRUE(calls_to("logic_init").empty());
    }
    for (const Prog &p : kProgs)
        for (uint8_t phase : {0, 2}) {
            SCOPED_TRACE(testing::Message() << p.prog << " phase " << (int)phase);
            CpuContext c;
            start(&c, p);
            mem_wr16(c.DS, D_PROGRESS, (uint16_t)(p.end - 1));
            mem_wr16(fs(), F_SCROLL, 14);
            mem_wr8(fs(), p.f.phase, phase);
            put_schedule(p.end, {}, {}, {});
            g_frame_limit = 1;
            ASSERT_EQ(run_main(&c), END_CODE);
            EXPECT_EQ(mem_rd16(c.DS, D_PROGRESS), (uint16_t)p.end);
            EXPECT_EQ(calls_to("logic_init").size(), phase == 0 ? 1u : 0u);
            if (phase == 0) {
                ASSERT_GE(calls_to("logic_init").size(), 1u);
                EXPECT_EQ(calls_to("logic_init")[0]->ret, 0x0BA1);
            }
        }
}

// The sound effects on devices 3 and 4: all sound off every second frame,
// one note per flag, nothing on devices 1 and 2; the flags cleared always.
TEST(Stage2Main, SoundEffectsOnExternalMidiDevices) {
    for (const Prog &p : kProgs)
        for (uint8_t device : {1, 2, 3, 4}) {
            SCOPED_TRACE(testing::Message() << p.prog << " device " << (int)device);
            CpuContext c;
            start(&c, p);
            mem_wr8(fs(), F_REF, device);
            g_frame_limit = 2;
            static bool clear_at_start;
            clear_at_start = true;
            g_action = [](CpuContext *c, const std::string &what) {
                if (what == "craft_control" && (mem_rd8(c->DS, D_SFX_FIRE) || mem_rd8(c->DS, D_SFX_BLAST)))
                    clear_at_start = false;
                if (what == "logic") {
                    mem_wr8(c->DS, D_SFX_FIRE, 1);
                    mem_wr8(c->DS, D_SFX_BLAST, 3);
                }
            };
            ASSERT_EQ(run_main(&c), END_CODE);
            EXPECT_TRUE(clear_at_start);
            std::vector<uint16_t> bytes[2];
            std::vector<uint16_t> rets[2];
            int fr = -1;
            bool started = false;
            for (const Event &e : g_events) {
                if (e.what == "craft_control") { ++fr; started = true; }
                if (started && e.what == "midi" && fr < 2) {
                    bytes[fr].push_back(e.args[0]);
                    rets[fr].push_back(e.ret);
                }
            }
            if (device < 3) {
                EXPECT_TRUE(bytes[0].empty());
                EXPECT_TRUE(bytes[1].empty());
                continue;
            }
            EXPECT_EQ(bytes[0], (std::vector<uint16_t>{0x9E, 0x4A, 0x7F, 0x9E, 0x3D, 0x7F}));
            EXPECT_EQ(bytes[1], (std::vector<uint16_t>{0xBE, 0x78, 0x00, 0x9E, 0x4A, 0x7F, 0x9E, 0x3D, 0x7F}));
            EXPECT_EQ(rets[1], (std::vector<uint16_t>{0x0BD0, 0x0BDA, 0x0BE4, 0x0C00, 0x0C0A, 0x0C14, 0x0C30, 0x0C3A,
                                                       0x0C44}));
        }
    // One request byte at a time, its neighbours 0: each note follows its own byte only.
    struct Row {
        const char *what;
        uint8_t fire, blast, extra;
        std::vector<uint16_t> want;
    };
    const Row rows[] = {
        {"fire alone", 1, 0, 0, {0x9E, 0x4A, 0x7F}},
        {"blast alone", 0, 1, 0, {0x9E, 0x3D, 0x7F}},
        {"the byte after the blast alone", 0, 0, 1, {}},
    };
    for (const Prog &p : kProgs)
        for (const Row &r : rows) {
            SCOPED_TRACE(testing::Message() << p.prog << ": " << r.what);
            CpuContext c;
            start(&c, p);
            mem_wr8(fs(), F_REF, 3);
            g_frame_limit = 1;
            static const Row *s_row;
            s_row = &r;
            g_action = [](CpuContext *c, const std::string &what) {
                if (what != "logic") return;
                mem_wr8(c->DS, D_SFX_FIRE, s_row->fire);
                mem_wr8(c->DS, D_SFX_BLAST, s_row->blast);
                mem_wr8(c->DS, 0x0046, s_row->extra);
            };
            ASSERT_EQ(run_main(&c), END_CODE);
            std::vector<uint16_t> bytes;
            for (const Event &e : frame(0))
                if (e.what == "midi") bytes.push_back(e.args[0]);
            EXPECT_EQ(bytes, r.want);
            EXPECT_EQ(mem_rd8(c.DS, D_SFX_FIRE), 0);
            EXPECT_EQ(mem_rd8(c.DS, D_SFX_BLAST), 0);
        }
}

// The backdrop's cases: drawn, drawn with a fade step of colours 208-223,
// or a cleared buffer; the tile layer in every case.
TEST(Stage2Main, BackdropCases) {
    enum Want { DRAWN, FADING, BLACK };
    struct Case {
        int prog;
        int16_t progress;
        uint8_t fade_step, phase;
        Want want;
    };
    const Case cases[] = {
        {0, 103, 0, 2, DRAWN},   {1, 103, 63, 3, DRAWN},  {0, 104, 0, 2, FADING}, {1, 104, 62, 2, FADING},
        {0, 104, 63, 2, BLACK},  {1, 105, 10, 3, BLACK},  {0, 114, 10, 2, BLACK}, {1, 115, 10, 2, FADING},
        {0, 50, 0, 3, DRAWN},
    };
    for (const Case &k : cases) {
        const Prog &p = kProgs[k.prog];
        SCOPED_TRACE(testing::Message() << p.prog << " progress " << k.progress << " step " << (int)k.fade_step);
        CpuContext c;
        start(&c, p);
        mem_wr16(c.DS, D_PROGRESS, (uint16_t)k.progress);
        mem_wr8(fs(), F_FADE_STEP, k.fade_step);
        mem_wr8(fs(), p.f.phase, k.phase);
        mem_wr16(fs(), F_SCROLL, 4);
        g_action = [](CpuContext *, const std::string &what) {
            if (what == "exit_a") longjmp(*rt_trap, END_CODE);
        };
        ASSERT_EQ(run_main(&c), END_CODE);
        std::vector<Event> f = frame(0);
        std::string seq;
        // The backdrop's calls come before the panel's first draw.
        for (size_t i = 0; i < f.size(); ++i)
            if (f[i].what == "corner") {
                f.resize(i);
                break;
            }
        for (const Event &e : f)
            if (e.what == "fill" || e.what == "wave" || e.what == "fade" || e.what == "fmemset" || e.what == "tiles")
                seq += (seq.empty() ? "" : " ") + e.what;
        const char *want = k.want == DRAWN ? "fill fill wave tiles" : k.want == FADING ? "fill fill wave fade tiles"
                                                                                       : "fmemset tiles";
        EXPECT_EQ(seq, want);
        for (const Event &e : f) {
            if (e.what == "fade") {
                EXPECT_EQ(e.args[0], 1);
                EXPECT_EQ(e.args[1], 208);
                EXPECT_EQ(e.args[2], 223);
                EXPECT_EQ(e.ret, p.fade_ret);
            }
            if (e.what == "fmemset") {
                EXPECT_EQ(e.args[0], 0);
                EXPECT_EQ(e.args[1], BUFFER_SEG);
                EXPECT_EQ(e.args[2], 0);
                EXPECT_EQ(e.args[3], 64000);
                EXPECT_EQ(e.ret, 0x01F2);
            }
        }
    }
}

// The wave draw's rows and phase from the frame counter, also past its
// wrap: counter c gives first row H - 1 - ((c sar 1) mod H) and phase
// (2c) rem 120. The counter is main's first local word; the craft
// control's fake puts the value there as the frame begins.
TEST(Stage2Main, WaveArgumentsFollowTheFrameCounter) {
    for (const Prog &p : kProgs)
        for (int16_t counter : {0, 5, 16385, 32765, -32766}) {
            SCOPED_TRACE(testing::Message() << p.prog << " counter " << counter);
            CpuContext c;
            start(&c, p);
            static int16_t g_counter;
            g_counter = counter;
            g_action = [](CpuContext *c, const std::string &what) {
                if (what == "craft_control") mem_wr16(c->SS, (uint16_t)(c->BP - 2), (uint16_t)g_counter);
            };
            ASSERT_EQ(run_main(&c), END_CODE);
            const auto waves = calls_to("wave");
            ASSERT_EQ(waves.size(), 1u);
            const Event &w = *waves[0];
            const uint16_t h = 100;
            EXPECT_EQ(w.args[0], 0);
            EXPECT_EQ(w.args[1], (uint16_t)(h - 1 - (uint16_t)(counter >> 1) % h));
            EXPECT_EQ(w.args[2], 50);
            EXPECT_EQ(w.args[3], 0);
            EXPECT_EQ(w.args[4], 30);
            EXPECT_EQ(w.args[5], 6);
            const int16_t phase = (int16_t)((int16_t)(uint16_t)(2 * counter) % 120);
            EXPECT_EQ((int16_t)w.args[6], phase);
            EXPECT_EQ(w.args[7], BANK_BACKDROP);
            if (counter == 16385 || counter == 32765) {
                EXPECT_EQ(phase, -6);
            }
            if (counter == -32766) {
                EXPECT_EQ(phase, 4);
            }
            EXPECT_EQ((int16_t)mem_rd16(c.SS, (uint16_t)(c.BP - 2)), (int16_t)(counter + 5));
        }
}

// The status display: lamps, icons with the selected one blinking, shield
// pieces and frame, the lives icon and digit, the shot-level pips and the
// score's digits.
TEST(Stage2Main, StatusDisplay) {
    struct Draw {
        uint16_t x, y, bank, item;
    };
    struct Case {
        const char *what;
        uint8_t held[3], selected, frame_count;
        int16_t shield, lives, shot_level;
        int32_t score;
        std::vector<Draw> want;
    };
    const uint16_t x0 = 110;  // (320 - 100) / 2
    const Case cases[] = {
        {"weapon 2 selected, frame count 1", {1, 1, 0}, 1, 1, 2, 0, 3, 1234567,
         {{x0, 0, BANK_ITEMS, 0}, {x0 + 5, 4, BANK_ITEMS, 12}, {x0 + 8, 6, BANK_ITEMS, 2}, {x0 + 23, 4, BANK_ITEMS, 12},
          {0, 170, BANK_SHIELD, 1}, {0, 185, BANK_SHIELD, 2}, {1, 170, BANK_SHIELD, 0}, {290, 180, BANK_ITEMS, 11},
          {310, 182, BANK_DIGITS, 1}, {240, 8, BANK_ITEMS, 10}, {249, 8, BANK_ITEMS, 10}, {258, 8, BANK_ITEMS, 10},
          {267, 8, BANK_ITEMS, 10}, {60, 4, BANK_DIGITS, 7}, {54, 4, BANK_DIGITS, 6}, {48, 4, BANK_DIGITS, 5},
          {42, 4, BANK_DIGITS, 4}, {36, 4, BANK_DIGITS, 3}, {30, 4, BANK_DIGITS, 2}, {24, 4, BANK_DIGITS, 1}}},
        {"weapon 2 selected, frame count 4; full shield", {1, 1, 0}, 1, 4, 4, 2, 0, 0,
         {{x0, 0, BANK_ITEMS, 0}, {x0 + 5, 4, BANK_ITEMS, 12}, {x0 + 8, 6, BANK_ITEMS, 2}, {x0 + 23, 4, BANK_ITEMS, 12},
          {x0 + 26, 6, BANK_ITEMS, 3}, {0, 170, BANK_SHIELD, 1}, {0, 185, BANK_SHIELD, 2}, {15, 185, BANK_SHIELD, 3},
          {15, 170, BANK_SHIELD, 4}, {1, 170, BANK_SHIELD, 0}, {290, 180, BANK_ITEMS, 11},
          {310, 182, BANK_DIGITS, 3}, {240, 8, BANK_ITEMS, 10}, {60, 4, BANK_DIGITS, 0}}},
        {"weapon 1 selected but not held; shield 0; outside the tables", {0, 0, 1}, 0, 1, 0, -2, 0, 50,
         {{x0, 0, BANK_ITEMS, 0}, {x0 + 41, 4, BANK_ITEMS, 12}, {x0 + 44, 6, BANK_ITEMS, 4}, {1, 170, BANK_SHIELD, 0},
          {290, 180, BANK_ITEMS, 11}, {240, 8, BANK_ITEMS, 10}, {60, 4, BANK_DIGITS, 0}, {54, 4, BANK_DIGITS, 5}}},
        {"weapon 2 selected, frame count 6; score 6553600, a quotient with a low word of 0", {1, 1, 0}, 1, 6, 0, 2,
         0, 6553600,
         {{x0, 0, BANK_ITEMS, 0}, {x0 + 5, 4, BANK_ITEMS, 12}, {x0 + 8, 6, BANK_ITEMS, 2}, {x0 + 23, 4, BANK_ITEMS, 12},
          {1, 170, BANK_SHIELD, 0}, {290, 180, BANK_ITEMS, 11}, {310, 182, BANK_DIGITS, 3}, {240, 8, BANK_ITEMS, 10},
          {60, 4, BANK_DIGITS, 0}, {54, 4, BANK_DIGITS, 0}, {48, 4, BANK_DIGITS, 6}, {42, 4, BANK_DIGITS, 3},
          {36, 4, BANK_DIGITS, 5}, {30, 4, BANK_DIGITS, 5}, {24, 4, BANK_DIGITS, 6}}},
        {"weapon 1 selected, frame count 2", {1, 0, 0}, 0, 2, 0, 2, 1, 0,
         {{x0, 0, BANK_ITEMS, 0}, {x0 + 5, 4, BANK_ITEMS, 12}, {1, 170, BANK_SHIELD, 0}, {290, 180, BANK_ITEMS, 11},
          {310, 182, BANK_DIGITS, 3}, {240, 8, BANK_ITEMS, 10}, {249, 8, BANK_ITEMS, 10}, {60, 4, BANK_DIGITS, 0}}},
        {"lives 8 draws the digit 9", {0, 0, 0}, 0, 0, 0, 8, 0, 0,
         {{x0, 0, BANK_ITEMS, 0}, {1, 170, BANK_SHIELD, 0}, {290, 180, BANK_ITEMS, 11}, {310, 182, BANK_DIGITS, 9},
          {240, 8, BANK_ITEMS, 10}, {60, 4, BANK_DIGITS, 0}}},
        {"shield 6 draws four pieces; lives 9 no digit", {0, 0, 0}, 0, 0, 6, 9, 0, 9,
         {{x0, 0, BANK_ITEMS, 0}, {0, 170, BANK_SHIELD, 1}, {0, 185, BANK_SHIELD, 2}, {15, 185, BANK_SHIELD, 3},
          {15, 170, BANK_SHIELD, 4}, {1, 170, BANK_SHIELD, 0}, {290, 180, BANK_ITEMS, 11}, {240, 8, BANK_ITEMS, 10},
          {60, 4, BANK_DIGITS, 9}}},
    };
    for (const Prog &p : kProgs)
        for (const Case &k : cases) {
            SCOPED_TRACE(testing::Message() << p.prog << ": " << k.what);
            CpuContext c;
            start(&c, p);
            for (int i = 0; i < 3; ++i) mem_wr8(fs(), (uint16_t)(p.f.weapons + i), k.held[i]);
            mem_wr8(fs(), p.f.selected, k.selected);
            mem_wr8(fs(), p.f.frame_count, k.frame_count);
            mem_wr16(fs(), p.f.shield, (uint16_t)k.shield);
            mem_wr16(fs(), p.f.lives, (uint16_t)k.lives);
            mem_wr16(fs(), p.f.shot_level, (uint16_t)k.shot_level);
            mem_wr16(fs(), F_SCORE, (uint16_t)k.score);
            mem_wr16(fs(), F_SCORE + 2, (uint16_t)((uint32_t)k.score >> 16));
            ASSERT_EQ(run_main(&c), END_CODE);
            std::vector<Draw> got;
            bool in_panel = false;
            for (const Event &e : frame(0)) {
                if (e.what == "tiles") in_panel = true;
                if (e.what == "bullets_draw") break;
                if (in_panel && e.what == "corner") {
                    const uint16_t off = e.args[2];
                    got.push_back({e.args[0], e.args[1], (uint16_t)(off & 0xFF00), (uint16_t)((off & 0xFF) / 10)});
                    EXPECT_EQ(e.args[3], BANKS_SEG);
                    EXPECT_EQ(e.args[4], 0);
                }
            }
            ASSERT_EQ(got.size(), k.want.size());
            for (size_t i = 0; i < got.size(); ++i) {
                EXPECT_EQ(got[i].x, k.want[i].x) << i;
                EXPECT_EQ(got[i].y, k.want[i].y) << i;
                EXPECT_EQ(got[i].bank, k.want[i].bank) << i;
                EXPECT_EQ(got[i].item, k.want[i].item) << i;
            }
        }
}

// The craft: enlarged while it arrives, else with its flame by the tick's
// parity, nothing while the shield is used up. The zoom's scale is the
// respawn byte alone, whatever the byte after it holds.
TEST(Stage2Main, CraftAndFlame) {
    struct Case {
        uint8_t arriving, respawn, frame;
        int16_t shield;
        uint32_t ticks;
        const char *want;  // the calls after items_draw
        uint8_t beside = 0;  // the byte after the respawn byte
    };
    const Case cases[] = {
        {1, 123, 0, 0, 0, "scaled"}, {0, 100, 2, 1, 7, "corner afulrem corner"},
        {0, 100, 2, 1, 8, "corner afulrem corner"}, {0, 100, 2, -1, 7, ""},
        {1, 249, 0, 0, 0, "scaled", 0x5A},
    };
    for (const Prog &p : kProgs)
        for (const Case &k : cases) {
            SCOPED_TRACE(testing::Message() << p.prog << " shield " << k.shield << " ticks " << k.ticks << " respawn "
                                            << (int)k.respawn << " beside " << (int)k.beside);
            CpuContext c;
            start(&c, p);
            mem_wr8(VARS_SEG, 0x0005, k.arriving);
            mem_wr8(fs(), p.f.respawn, k.respawn);
            mem_wr8(fs(), (uint16_t)(p.f.respawn + 1), k.beside);
            mem_wr8(fs(), p.f.craft_frame, k.frame);
            mem_wr16(fs(), p.f.shield, (uint16_t)k.shield);
            mem_wr32(c.DS, D_TICK_COUNT, k.ticks);
            mem_wr16(c.DS, D_TICK_WORD, 1000);
            mem_wr32(fs(), 0x09EE, 0);
            ASSERT_EQ(run_main(&c), END_CODE);
            std::vector<Event> f = frame(0);
            std::vector<Event> after;
            bool go = false;
            for (const Event &e : f) {
                if (e.what == "explosion_draw" || e.what == "craft_destroyed") break;
                if (go) after.push_back(e);
                if (e.what == "items_draw") go = true;
            }
            EXPECT_EQ(names(after), k.want);
            if (k.arriving) {
                ASSERT_GE(after.size(), 1u);
                EXPECT_EQ(after[0].args[0], 145);
                EXPECT_EQ(after[0].args[1], 170);
                EXPECT_EQ(after[0].args[2], BANK_CRAFT + 10);
                EXPECT_EQ(after[0].args[4], 0);
                EXPECT_EQ(after[0].args[5], k.respawn);
                EXPECT_EQ(after[0].ret, p.zoom_ret);
            } else if (k.shield > 0) {
                ASSERT_GE(after.size(), 3u);
                EXPECT_EQ(after[0].args[2], BANK_CRAFT + 10 * k.frame);
                EXPECT_EQ(after[2].args[0], 159);
                EXPECT_EQ(after[2].args[1], 170 + 29);
                EXPECT_EQ(after[2].args[2], BANK_FLAME + (k.ticks % 2 ? 0 : 10));
            }
        }
}

// The hit flash: a hit costs one shield unit and starts the blinking for
// 15 (st2) or 30 (st22) ticks, the deadline compared without sign; a used
// up shield runs the craft-destroyed sequence; the side pods cycle.
TEST(Stage2Main, HitFlashBlinkingAndPods) {
    struct Case {
        const char *what;
        uint8_t hit, blink;
        int16_t shield;
        uint16_t tick, deadline;
        const char *want;  // calls between the flame and the stage-logic gate's explosion draw
        int16_t shield_after;
        uint8_t hit_after, blink_after;
    };
    const Case cases[] = {
        {"hit while vulnerable", 1, 0, 3, 1000, 0, "sil_corner", 2, 0, 1},
        {"hit on the last unit", 1, 0, 1, 1000, 0, "sil_corner craft_destroyed", 0, 0, 1},
        {"blinking, odd tick", 1, 1, 3, 1001, 1010, "sil_corner", 3, 0, 1},
        {"blinking, even tick", 0, 1, 3, 1002, 1010, "corner", 3, 0, 1},
        {"blinking ends past the deadline", 0, 1, 3, 1011, 1010, "corner", 3, 0, 0},
        {"blinking, odd tick at the deadline", 0, 1, 3, 1011, 1011, "sil_corner", 3, 0, 1},
        {"deadline wrapped past 65535", 0, 1, 3, 65531, 4, "corner", 3, 0, 0},
        {"shield 0 while blinking keeps the hit", 1, 1, 0, 1001, 1010, "craft_destroyed", 0, 1, 1},
        {"negative shield", 1, 1, -1, 1001, 1010, "", -1, 1, 1},
    };
    for (const Prog &p : kProgs)
        for (const Case &k : cases) {
            SCOPED_TRACE(testing::Message() << p.prog << ": " << k.what);
            CpuContext c;
            start(&c, p);
            mem_wr8(fs(), p.f.hit, k.hit);
            mem_wr8(fs(), p.f.blink, k.blink);
            mem_wr16(fs(), p.f.shield, (uint16_t)k.shield);
            mem_wr16(c.DS, D_TICK_WORD, k.tick);
            mem_wr16(c.DS, D_DEADLINE, k.deadline);
            mem_wr16(fs(), p.f.flash_colour, 77);
            ASSERT_EQ(run_main(&c), END_CODE);
            std::vector<Event> mid = between(frame(0), "items_draw", "explosion_draw");
            // Drop the craft's own draw and flame (shield above 0).
            if (!mid.empty() && (int16_t)k.shield > 0) mid.erase(mid.begin(), mid.begin() + 3);
            EXPECT_EQ(names(mid), k.want);
            EXPECT_EQ((int16_t)mem_rd16(fs(), p.f.shield), k.shield_after);
            EXPECT_EQ(mem_rd8(fs(), p.f.hit), k.hit_after);
            EXPECT_EQ(mem_rd8(fs(), p.f.blink), k.blink_after);
            if (k.hit && !k.blink) {
                EXPECT_EQ(mem_rd16(c.DS, D_DEADLINE), (uint16_t)(k.tick + p.blink));
            }
            for (const Event &e : mid)
                if (e.what == "sil_corner") {
                    EXPECT_EQ(e.args[0], 145);
                    EXPECT_EQ(e.args[1], 170);
                    EXPECT_EQ(e.args[5], 77);
                }
        }
    // The pods: items 3, 4, 5, 3 for frame counts 0-3, 2 pixels lower after a shot; the fire
    // request is a signed byte, whatever the blast request beside it holds.
    struct Pod {
        uint8_t fire, blast;
        int dy;
    };
    const Pod pod_cases[] = {{0, 0, 0}, {1, 0, 2}, {1, 1, 2}, {0, 1, 0}, {255, 0, -2}};
    for (const Prog &p : kProgs)
        for (uint8_t count : {0, 1, 2, 3, 255})
            for (const Pod &pod : pod_cases) {
                SCOPED_TRACE(testing::Message() << p.prog << " count " << (int)count << " fire " << (int)pod.fire
                                                << " blast " << (int)pod.blast);
                CpuContext c;
                start(&c, p);
                mem_wr8(fs(), p.f.pods, 1);
                mem_wr8(fs(), p.f.frame_count, count);
                static Pod g_pod;
                g_pod = pod;
                g_action = [](CpuContext *c, const std::string &what) {
                    if (what == "logic") {
                        mem_wr8(c->DS, D_SFX_FIRE, g_pod.fire);
                        mem_wr8(c->DS, D_SFX_BLAST, g_pod.blast);
                    }
                };
                ASSERT_EQ(run_main(&c), END_CODE);
                const auto pods = calls_to("centred");
                ASSERT_EQ(pods.size(), 2u);
                for (int i = 0; i < 2; ++i) {
                    EXPECT_EQ(pods[i]->args[0], i ? 145 + 29 : 145 + 3);
                    EXPECT_EQ(pods[i]->args[1], (uint16_t)(170 + 5 + pod.dy));
                    EXPECT_EQ(pods[i]->args[2], BANK_CRAFT + 10 * (3 + count % 3));
                    EXPECT_EQ(pods[i]->ret, i ? 0x05D6 : 0x05B4);
                }
            }
}

// The craft's frame is a byte: every draw of the craft (its own, the hit's
// silhouette, the blink's two forms, st32's arrival) shows frame 2 while the
// byte after it (the pods' switch) holds 1.
TEST(Stage2Main, EveryDrawOfTheCraftTakesItsFrameByte) {
    struct Case {
        const char *what;
        uint8_t arriving, hit, blink;
        uint16_t tick;
        const char *draws;  // the craft's draws in order
    };
    const Case cases[] = {
        {"plain", 0, 0, 0, 1000, "corner"},
        {"hit", 0, 1, 0, 1000, "corner sil_corner"},
        {"blinking, odd tick", 0, 0, 1, 1001, "corner sil_corner"},
        {"blinking, even tick", 0, 0, 1, 1002, "corner corner"},
        {"arriving", 1, 0, 0, 1000, "scaled"},
    };
    for (const Prog *p : {&kProgs[0], &kProgs[1], &kProgSt32})
        for (const Case &k : cases) {
            SCOPED_TRACE(testing::Message() << p->prog << ": " << k.what);
            CpuContext c;
            start(&c, *p);
            mem_wr8(VARS_SEG, 0x0005, k.arriving);
            mem_wr8(fs(), p->f.hit, k.hit);
            mem_wr8(fs(), p->f.blink, k.blink);
            mem_wr16(fs(), p->f.shield, 3);
            mem_wr8(fs(), p->f.craft_frame, 2);
            mem_wr8(fs(), (uint16_t)(p->f.craft_frame + 1), 1);
            mem_wr16(c.DS, D_TICK_WORD, k.tick);
            mem_wr16(c.DS, D_DEADLINE, 1010);
            ASSERT_EQ(run_main(&c), END_CODE);
            std::vector<Event> craft;
            for (const Event &e : between(frame(0), "items_draw", "explosion_draw"))
                if ((e.what == "corner" || e.what == "sil_corner" || e.what == "scaled") &&
                    !(e.args[2] >= BANK_FLAME && e.args[2] < BANK_SHIELD))
                    craft.push_back(e);
            EXPECT_EQ(names(craft), k.draws);
            // The zoom of st2 and st22 shows frame 1 whatever the craft's frame.
            const bool own_zoom = p == &kProgSt32;
            for (const Event &e : craft)
                EXPECT_EQ(e.args[2], BANK_CRAFT + 10 * (e.what == "scaled" && !own_zoom ? 1 : 2)) << e.what;
        }
}

// The first program's boss sprites as the program draws them
// (tests/translated/stage2/figures/boss_first.inc): the place in each order,
// x and y as a far word plus a constant, the item, the entry, the mirror.
struct BossSprite {
    int normal, silhouette;
    uint16_t x_word;
    int16_t x_add;
    uint16_t y_word;
    int16_t y_add;
    int item;
    bool centred;
    int mirror;
};
const BossSprite kBossFirstFigures[] = {
#include "tests/translated/stage2/figures/boss_first.inc"
};

// The gate and the boss: which phases run the stage logic, the hit's 100
// points with the carry, the flash on odd ticks, st22's halves and parts.
TEST(Stage2Main, StageLogicGateAndBoss) {
    struct Case {
        int prog;
        uint8_t phase;
        int16_t progress;
        bool runs;
    };
    const Case gates[] = {{0, 2, 0, true},  {0, 12, 0, true}, {0, 3, 0, true},   {0, 4, 113, false},
                          {0, 4, 114, true}, {1, 4, 114, false}, {1, 4, 115, true}, {0, 9, 0, false},
                          {1, 0, 0, false},  {1, 100, 115, false}};
    for (const Case &k : gates) {
        const Prog &p = kProgs[k.prog];
        SCOPED_TRACE(testing::Message() << p.prog << " phase " << (int)k.phase << " progress " << k.progress);
        CpuContext c;
        start(&c, p);
        mem_wr8(fs(), p.f.phase, k.phase);
        mem_wr16(c.DS, D_PROGRESS, (uint16_t)k.progress);
        mem_wr16(fs(), F_SCROLL, 4);
        g_action = [](CpuContext *, const std::string &what) {
            if (what == "exit_a" || what == "exit_b") longjmp(*rt_trap, END_CODE);
        };
        ASSERT_EQ(run_main(&c), END_CODE);
        EXPECT_EQ(calls_to("stage_logic").size(), k.runs ? 1u : 0u);
        EXPECT_EQ(calls_to("explosion_draw").size(), 1u);
    }

    // The boss drawn in its phases: st2's twelve sprites normally, the
    // flash order on an odd tick while hit, nothing on an even one.
    struct Boss {
        int prog;
        uint8_t hit;
        uint32_t ticks;
        const char *want;
    };
    const Boss bosses[] = {
        {0, 0, 0, "corner corner corner corner corner corner corner corner corner corner centred centred"},
        {0, 1, 1, "afulrem sil_corner sil_corner sil_centred sil_centred sil_corner sil_corner sil_corner sil_corner "
                  "sil_corner sil_corner sil_corner sil_corner"},
        {0, 1, 2, "afulrem"},
        {1, 0, 0, "corner corner corner"},
        {1, 1, 1, "afulrem sil_corner corner corner"},
        {1, 1, 2, "afulrem corner corner"},
    };
    for (const Boss &k : bosses) {
        const Prog &p = kProgs[k.prog];
        SCOPED_TRACE(testing::Message() << p.prog << " hit " << (int)k.hit << " ticks " << k.ticks);
        CpuContext c;
        start(&c, p);
        mem_wr8(fs(), p.f.phase, 2);
        mem_wr8(fs(), F_BOSS_HIT, k.hit);
        mem_wr16(fs(), F_BOSS_X, 130);
        mem_wr16(fs(), F_BOSS_Y, (uint16_t)-30);
        for (int i = 0; i < 8; ++i) mem_wr16(fs(), (uint16_t)(0x09F5 + 2 * i), (uint16_t)(100 + i));
        for (int i = 0; i < 5; ++i) mem_wr16(fs(), (uint16_t)(0x0A05 + 2 * i), (uint16_t)(20 + i));
        for (int i = 0; i < 8; ++i) mem_wr8(fs(), (uint16_t)(0x1130 + 19 * i + 6), 0);
        mem_wr32(c.DS, D_TICK_COUNT, k.ticks);
        mem_wr16(fs(), F_SCORE, 65500);
        mem_wr16(fs(), F_SCORE + 2, 7);
        mem_wr16(fs(), p.f.flash_colour, 99);
        // The parts of st22 all drawn normally: strength 5, no hit.
        if (p.second) {
            for (int i = 0; i < 8; ++i) {
                mem_wr16(fs(), (uint16_t)(0x1130 + 19 * i), 5);
                mem_wr16(fs(), (uint16_t)(0x1130 + 19 * i + 9), (uint16_t)(10 * i));
                mem_wr16(fs(), (uint16_t)(0x1130 + 19 * i + 11), 40);
            }
        }
        ASSERT_EQ(run_main(&c), END_CODE);
        std::vector<Event> boss = between(frame(0), "stage_logic", "explosion_draw");
        std::string want = k.want;
        if (p.second) want += " corner corner corner corner corner corner corner corner";
        EXPECT_EQ(names(boss), want);
        EXPECT_EQ(mem_rd8(fs(), F_BOSS_HIT), 0);
        EXPECT_EQ(mem_rd16(fs(), F_SCORE), k.hit ? 64 : 65500);
        EXPECT_EQ(mem_rd16(fs(), F_SCORE + 2), k.hit ? 8 : 7);
        if (!p.second && k.hit == 0) {
            // Table A's first and last rows: the left frame part and the mirrored frame half.
            ASSERT_GE(boss.size(), 12u);
            EXPECT_EQ(boss[0].args[0], 110);
            EXPECT_EQ(boss[0].args[1], (uint16_t)-21);
            EXPECT_EQ(boss[0].args[2], BANK_BOSS + 10);
            EXPECT_EQ(boss[2].args[0], 101 - 15);
            EXPECT_EQ(boss[2].args[1], 21);
            EXPECT_EQ(boss[11].args[0], 221);
            EXPECT_EQ(boss[11].args[2], BANK_BOSS);
            EXPECT_EQ(boss[11].args[4], 1);
        }
        if (!p.second && k.hit && k.ticks == 1) {
            ASSERT_GE(boss.size(), 2u);
            EXPECT_EQ(boss[1].args[5], 99);
        }
        // Every sprite of st2's boss, drawn normally or as a silhouette (those
        // after the tick's remainder), against its figures; the part words
        // each hold a value of their own.
        if (!p.second && (k.hit == 0 || k.ticks == 1)) {
            const bool sil = k.hit != 0;
            for (const BossSprite &s : kBossFirstFigures) {
                SCOPED_TRACE(testing::Message() << "sprite " << s.normal);
                const size_t at = sil ? (size_t)s.silhouette : (size_t)s.normal - 1;
                ASSERT_LT(at, boss.size());
                const Event &e = boss[at];
                EXPECT_EQ(e.what, std::string(sil ? "sil_" : "") + (s.centred ? "centred" : "corner"));
                EXPECT_EQ(e.args[0], (uint16_t)(mem_rd16(fs(), s.x_word) + s.x_add));
                EXPECT_EQ(e.args[1], (uint16_t)(mem_rd16(fs(), s.y_word) + s.y_add));
                EXPECT_EQ(e.args[2], BANK_BOSS + 10 * s.item);
                EXPECT_EQ(e.args[4], s.mirror);
                if (sil) {
                    EXPECT_EQ(e.args[5], 99);
                }
            }
        }
        if (p.second && k.hit == 0) {
            ASSERT_GE(boss.size(), 4u);
            EXPECT_EQ(boss[1].args[0], 95);
            EXPECT_EQ(boss[1].args[1], (uint16_t)-50);
            EXPECT_EQ(boss[2].args[0], 225);
            EXPECT_EQ(boss[2].args[4], 1);
            EXPECT_EQ(boss[3].args[0], 0);
            EXPECT_EQ(boss[3].args[1], 40);
            EXPECT_EQ(boss[3].args[2], BANK_BOSS + 20);
        }
    }

    // st22's parts: a hit part with strength flashes in colour 133 on an
    // odd tick and loses its flag; a destroyed hit part is not drawn and
    // keeps it; a destroyed part without a hit is drawn.
    const Prog &p = kProgs[1];
    CpuContext c;
    start(&c, p);
    mem_wr8(fs(), p.f.phase, 2);
    mem_wr32(c.DS, D_TICK_COUNT, 3);
    const struct {
        uint16_t strength;
        uint8_t hit;
    } parts[8] = {{5, 1}, {0, 1}, {0, 0}, {5, 0}, {5, 0}, {5, 0}, {5, 0}, {5, 0}};
    for (int i = 0; i < 8; ++i) {
        mem_wr16(fs(), (uint16_t)(0x1130 + 19 * i), parts[i].strength);
        mem_wr8(fs(), (uint16_t)(0x1130 + 19 * i + 6), parts[i].hit);
    }
    ASSERT_EQ(run_main(&c), END_CODE);
    std::vector<Event> boss = between(frame(0), "stage_logic", "explosion_draw");
    EXPECT_EQ(names(boss), "corner corner corner afulrem sil_corner corner corner corner corner corner corner");
    ASSERT_GE(boss.size(), 5u);
    EXPECT_EQ(boss[4].args[5], 133);
    EXPECT_EQ(boss[4].ret, 0x09D0);
    EXPECT_EQ(mem_rd8(fs(), 0x1130 + 6), 0);
    EXPECT_EQ(mem_rd8(fs(), 0x1130 + 19 + 6), 1);
}

// Every sprite of the boss drawn normally, with its place, item and mirror
// flag: st2's table A in its order, st22's table B (the core, the frame's
// halves) and its eight parts.
TEST(Stage2Main, EveryBossSpriteAtItsPlace) {
    constexpr int BOSS_X = 130, BOSS_Y = -30;
    // The fixture's words: x words 09F5h.. hold 100, 101, ..., y words 0A05h.. hold 20, 21, ...
    const auto W = [](int word) { return word >= 0x0A05 ? 20 + (word - 0x0A05) / 2 : 100 + (word - 0x09F5) / 2; };
    struct Sprite {
        const char *entry;
        int x, y, item, mirror;
    };
    const std::vector<Sprite> kTableA = {
        {"corner", BOSS_X - 20, BOSS_Y + 9, 1, 0},
        {"corner", BOSS_X + 87, BOSS_Y + 9, 1, 0},
        {"corner", W(0x09F7) - 15, W(0x0A07), 1, 0},
        {"corner", W(0x09FB) - 15, W(0x0A0B), 1, 0},
        {"corner", W(0x09F9) - 15, W(0x0A09), 1, 0},
        {"corner", W(0x09F5) - 15, W(0x0A05), 2, 0},
        {"corner", W(0x09FF), W(0x0A07), 1, 0},
        {"corner", W(0x0A03), W(0x0A0B), 1, 0},
        {"corner", W(0x0A01), W(0x0A09), 1, 0},
        {"corner", W(0x09FD), W(0x0A0D), 2, 0},
        {"centred", BOSS_X, BOSS_Y, 0, 0},
        {"centred", BOSS_X + 91, BOSS_Y, 0, 1},
    };
    std::vector<Sprite> table_b = {
        {"corner", BOSS_X, BOSS_Y, 1, 0},
        {"corner", BOSS_X - 35, BOSS_Y - 20, 0, 0},
        {"corner", BOSS_X + 95, BOSS_Y - 20, 0, 1},
    };
    for (int i = 0; i < 8; ++i) table_b.push_back({"corner", 10 * i, 40, 2, 0});  // part i at (part x, part y)
    for (int prog : {0, 1}) {
        const Prog &p = kProgs[prog];
        SCOPED_TRACE(p.prog);
        CpuContext c;
        start(&c, p);
        mem_wr8(fs(), p.f.phase, 2);
        mem_wr8(fs(), F_BOSS_HIT, 0);
        mem_wr16(fs(), F_BOSS_X, BOSS_X);
        mem_wr16(fs(), F_BOSS_Y, (uint16_t)BOSS_Y);
        for (int i = 0; i < 8; ++i) mem_wr16(fs(), (uint16_t)(0x09F5 + 2 * i), (uint16_t)(100 + i));
        for (int i = 0; i < 5; ++i) mem_wr16(fs(), (uint16_t)(0x0A05 + 2 * i), (uint16_t)(20 + i));
        for (int i = 0; i < 8; ++i) {
            mem_wr8(fs(), (uint16_t)(0x1130 + 19 * i + 6), 0);
            if (p.second) {
                mem_wr16(fs(), (uint16_t)(0x1130 + 19 * i), 5);
                mem_wr16(fs(), (uint16_t)(0x1130 + 19 * i + 9), (uint16_t)(10 * i));
                mem_wr16(fs(), (uint16_t)(0x1130 + 19 * i + 11), 40);
            }
        }
        g_action = [](CpuContext *, const std::string &what) {
            if (what == "exit_a" || what == "exit_b") longjmp(*rt_trap, END_CODE);
        };
        ASSERT_EQ(run_main(&c), END_CODE);
        std::vector<std::vector<int>> seen, want;
        for (const Event &e : between(frame(0), "stage_logic", "explosion_draw"))
            seen.push_back({e.what == "corner" ? 0 : e.what == "centred" ? 1 : -1, (int16_t)e.args[0], (int16_t)e.args[1],
                            (e.args[2] - BANK_BOSS) % 10 == 0 ? (e.args[2] - BANK_BOSS) / 10 : -1, e.args[4]});
        for (const Sprite &t : p.second ? table_b : kTableA)
            want.push_back({std::string(t.entry) == "corner" ? 0 : 1, t.x, t.y, t.item, t.mirror});
        EXPECT_EQ(seen, want);
    }
}

// A tile bank whose item 0 is 0 rows high, or an empty backdrop picture, is
// the emulated divide fault; nothing after the division runs.
TEST(Stage2Main, ZeroHeightsAreTheDivideFault) {
    for (const Prog &p : kProgs)
        for (uint16_t bank : {BANK_TILES, BANK_BACKDROP}) {
            SCOPED_TRACE(testing::Message() << p.prog << " bank " << std::hex << bank);
            CpuContext c;
            start(&c, p);
            mem_wr16(BANKS_SEG, (uint16_t)(bank + 2), 0);
            testing::internal::CaptureStderr();
            EXPECT_EQ(run_main(&c), RT_FAULT_DIVIDE);
            testing::internal::GetCapturedStderr();
            EXPECT_TRUE(calls_to(bank == BANK_TILES ? "logic_init" : "wave").empty());
            EXPECT_EQ(calls_to(bank == BANK_TILES ? "fmemcpy" : "fill").size(), bank == BANK_TILES ? 1u : 2u);
        }
}

}  // namespace
