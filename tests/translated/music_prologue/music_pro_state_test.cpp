// The prologue build's state records: every place and paragraph word as the
// description of the state block lists it, the word order naming the right
// variable, and the far variables (the three 16-entry track tables included)
// never overlapping one another.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "translated/music_prologue/music_pro_state.h"

namespace {

// Checks the table music_pro_states against the lists written out here: the offset of each
// variable in five programs, the offset of each numbered paragraph word, and two segments per
// program. The lists name variables by string; kFar and kDs turn that string into a member
// pointer, so that place() can read the matching offset from the record rec() finds. The
// comparison runs both ways: a listed offset must be in the record, and an unlisted one must be
// MUSIC_NONE there. The overlap test needs no list, since it takes offsets from the records and
// sizes from kFar.
struct Place {
    // Both strings are matched letter by letter, prog against a record's program and name against
    // a kFar or kDs entry. A misspelling makes rec() or place() report a failure, so a row is
    // never skipped in silence.
    const char *prog, *name;
    // Offset 0x0000 is a real place, that of g_music_velocity_cut_on in pro1 to pro4, so zero does
    // not mean absent. A variable that a program lacks has no row at all.
    uint16_t at;
};
// The program and the number together are the key, not the variable, because several words can
// reach one variable: words 6, 14 and 20 all reach g_music_track_time, and in pro1 they lie at
// 0x0FBC, 0x0FCC and 0x0FD8.
struct Word {
    const char *prog;
    // Counts from 1, while the record's word array and kWordReaches count from 0, so word 39 is
    // read at index 38.
    int number;
    // Compared as text with kWordReaches, so both must change together when a word gets another
    // target.
    const char *reaches;
    // The place of the word itself, not of the variable behind it: in pro1 word 2 lies at 0x0FB4,
    // and the g_music_song it reaches lies at 0x0010.
    uint16_t word;
};

// (program, variable, place) as the documentation of the state block lists them.
const Place kFarPlaces[] = {
    {"pro1", "g_music_velocity_cut_on", 0x0000},
    {"pro2", "g_music_velocity_cut_on", 0x0000},
    {"pro3", "g_music_velocity_cut_on", 0x0000},
    {"pro4", "g_music_velocity_cut_on", 0x0000},
    {"pro1", "g_music_playing", 0x000E},
    {"pro2", "g_music_playing", 0x0008},
    {"pro3", "g_music_playing", 0x001A},
    {"pro4", "g_music_playing", 0x001A},
    {"pwd", "g_music_playing", 0x0A38},
    {"pro1", "g_music_song", 0x0010},
    {"pro2", "g_music_song", 0x000A},
    {"pro3", "g_music_song", 0x001C},
    {"pro4", "g_music_song", 0x001C},
    {"pro1", "g_music_midi_out", 0x0014},
    {"pro2", "g_music_midi_out", 0x000E},
    {"pro3", "g_music_midi_out", 0x0010},
    {"pro4", "g_music_midi_out", 0x0010},
    {"pro1", "g_music_repeat", 0x001C},
    {"pro2", "g_music_repeat", 0x0016},
    {"pro3", "g_music_repeat", 0x002A},
    {"pro4", "g_music_repeat", 0x002A},
    {"pro1", "g_music_track_status", 0x01C6},
    {"pro2", "g_music_track_status", 0x01BC},
    {"pro3", "g_music_track_status", 0x0036},
    {"pro4", "g_music_track_status", 0x0036},
    {"pwd", "g_music_track_status", 0x0F88},
    {"pro1", "g_music_song_ended", 0x0294},
    {"pro2", "g_music_song_ended", 0x01FA},
    {"pro3", "g_music_song_ended", 0x0118},
    {"pro4", "g_music_song_ended", 0x0118},
    {"pwd", "g_music_song_ended", 0x1050},
    {"pro1", "g_fm_voice_bend", 0x0296},
    {"pro2", "g_fm_voice_bend", 0x01FC},
    {"pro3", "g_fm_voice_bend", 0x013A},
    {"pro4", "g_fm_voice_bend", 0x013A},
    {"pro1", "g_music_track_count", 0x02AE},
    {"pro2", "g_music_track_count", 0x0214},
    {"pro3", "g_music_track_count", 0x0156},
    {"pro4", "g_music_track_count", 0x0156},
    {"pro1", "g_music_meta_handler", 0x02BC},
    {"pro2", "g_music_meta_handler", 0x0216},
    {"pro3", "g_music_meta_handler", 0x015E},
    {"pro4", "g_music_meta_handler", 0x015E},
    {"pro1", "g_music_cur_pos", 0x02DA},
    {"pro2", "g_music_cur_pos", 0x0234},
    {"pro3", "g_music_cur_pos", 0x0480},
    {"pro4", "g_music_cur_pos", 0x0480},
    {"pwd", "g_music_cur_pos", 0x1074},
    {"pro1", "g_music_channel_handler", 0x02EA},
    {"pro2", "g_music_channel_handler", 0x0242},
    {"pro3", "g_music_channel_handler", 0x053C},
    {"pro4", "g_music_channel_handler", 0x053C},
    {"pro1", "g_fm_voice_note", 0x02EE},
    {"pro2", "g_fm_voice_note", 0x0246},
    {"pro3", "g_fm_voice_note", 0x0594},
    {"pro4", "g_fm_voice_note", 0x0594},
    {"pro1", "g_music_track_time", 0x0304},
    {"pro2", "g_music_track_time", 0x025C},
    {"pro3", "g_music_track_time", 0x048A},
    {"pro4", "g_music_track_time", 0x048A},
    {"pro1", "g_music_device", 0x0345},
    {"pro2", "g_music_device", 0x029D},
    {"pro3", "g_music_device", 0x05AF},
    {"pro4", "g_music_device", 0x05AF},
    {"pro1", "g_music_data_handler", 0x034C},
    {"pro2", "g_music_data_handler", 0x02A0},
    {"pro3", "g_music_data_handler", 0x05AA},
    {"pro4", "g_music_data_handler", 0x05AA},
    {"pro1", "g_music_velocity_cut", 0x0350},
    {"pro2", "g_music_velocity_cut", 0x02A4},
    {"pro3", "g_music_velocity_cut", 0x05F4},
    {"pro4", "g_music_velocity_cut", 0x05F4},
    {"pro1", "g_music_track_pos", 0x0356},
    {"pro2", "g_music_track_pos", 0x02A6},
    {"pro3", "g_music_track_pos", 0x05B0},
    {"pro4", "g_music_track_pos", 0x05B0},
    {"pwd", "g_music_track_pos", 0x2416},
    {"pro1", "g_music_division", 0x039A},
    {"pro2", "g_music_division", 0x02E6},
    {"pro3", "g_music_division", 0x0602},
    {"pro4", "g_music_division", 0x0602},
    {"pro1", "g_music_cur_status", 0x039C},
    {"pro2", "g_music_cur_status", 0x02E8},
    {"pro3", "g_music_cur_status", 0x05FE},
    {"pro4", "g_music_cur_status", 0x05FE},
    {"pwd", "g_music_cur_status", 0x2658},
    {"pro1", "g_voice_driver_state", 0x03A0},
    {"pro2", "g_voice_driver_state", 0x02EC},
    {"pro3", "g_voice_driver_state", 0x0604},
    {"pro4", "g_voice_driver_state", 0x0604},
    // The code-entry program's own layout (its tick, handlers and scheduler).
    {"pwd", "g_music_velocity_cut_on", 0x005A},
    {"pwd", "g_music_song", 0x0A3A},
    {"pwd", "g_music_midi_out", 0x0A34},
    {"pwd", "g_music_repeat", 0x0F84},
    {"pwd", "g_music_device", 0x101E},
    {"pwd", "g_music_track_count", 0x106E},
    {"pwd", "g_music_meta_handler", 0x1070},
    {"pwd", "g_music_track_time", 0x2392},
    {"pwd", "g_music_channel_handler", 0x23F4},
    {"pwd", "g_music_data_handler", 0x2412},
    {"pwd", "g_music_velocity_cut", 0x2456},
    {"pwd", "g_music_division", 0x2656},
    // Its level table (cleared by the stop) and its voice mode (read by the set-up).
    {"pwd", "g_fm_voice_note", 0x23FC},
    {"pwd", "g_voice_driver_state", 0x101F},
};
// Kept apart from kFarPlaces because the two lists count from different starts: in pro2 the offset
// 0x02A0 is g_music_time here and g_music_data_handler there. In this list pro3 and pro4 differ
// only in g_fm_bend_range, 0x1D2A against 0x1D6A. There is no g_fm_bend_range row for pwd, so its
// record must hold MUSIC_NONE for it.
const Place kDsPlaces[] = {
    {"pro1", "g_music_time", 0x058A},
    {"pro2", "g_music_time", 0x02A0},
    {"pro3", "g_music_time", 0x073C},
    {"pro4", "g_music_time", 0x073C},
    {"pro1", "g_music_cur_track", 0x058E},
    {"pro2", "g_music_cur_track", 0x02A4},
    {"pro3", "g_music_cur_track", 0x0740},
    {"pro4", "g_music_cur_track", 0x0740},
    {"pro1", "g_music_timer_installed", 0x0593},
    {"pro2", "g_music_timer_installed", 0x02A9},
    {"pro3", "g_music_timer_installed", 0x0745},
    {"pro4", "g_music_timer_installed", 0x0745},
    {"pro1", "g_music_speaker_freq", 0x0594},
    {"pro2", "g_music_speaker_freq", 0x02AA},
    {"pro3", "g_music_speaker_freq", 0x0746},
    {"pro4", "g_music_speaker_freq", 0x0746},
    {"pro1", "g_music_class_length", 0x05BA},
    {"pro2", "g_music_class_length", 0x02D0},
    {"pro3", "g_music_class_length", 0x076C},
    {"pro4", "g_music_class_length", 0x076C},
    {"pro1", "g_fm_bend_range", 0x14BA},
    {"pro2", "g_fm_bend_range", 0x117A},
    {"pro3", "g_fm_bend_range", 0x1D2A},
    {"pro4", "g_fm_bend_range", 0x1D6A},
    {"pwd", "g_music_time", 0x0066},
    {"pwd", "g_music_cur_track", 0x006A},
    {"pwd", "g_music_timer_installed", 0x006F},
    {"pwd", "g_music_speaker_freq", 0x0086},
    {"pwd", "g_music_class_length", 0x00AC},
};
// (program, word number 1-39, the variable it reaches, the word).
const Word kWords[] = {
    {"pro1", 1, "g_music_midi_out", 0x0FB2},
    {"pro2", 1, "g_music_midi_out", 0x0C90},
    {"pro3", 1, "g_music_midi_out", 0x16B4},
    {"pro4", 1, "g_music_midi_out", 0x16EA},
    {"pro1", 2, "g_music_song", 0x0FB4},
    {"pro2", 2, "g_music_song", 0x0C92},
    {"pro3", 2, "g_music_song", 0x16B6},
    {"pro4", 2, "g_music_song", 0x16EC},
    {"pro1", 3, "g_music_cur_pos", 0x0FB6},
    {"pro2", 3, "g_music_cur_pos", 0x0C94},
    {"pro3", 3, "g_music_cur_pos", 0x16B8},
    {"pro4", 3, "g_music_cur_pos", 0x16EE},
    {"pro1", 4, "g_music_track_count", 0x0FB8},
    {"pro2", 4, "g_music_track_count", 0x0C96},
    {"pro3", 4, "g_music_track_count", 0x16BA},
    {"pro4", 4, "g_music_track_count", 0x16F0},
    {"pro1", 5, "g_music_division", 0x0FBA},
    {"pro2", 5, "g_music_division", 0x0C98},
    {"pro3", 5, "g_music_division", 0x16BC},
    {"pro4", 5, "g_music_division", 0x16F2},
    {"pro1", 6, "g_music_track_time", 0x0FBC},
    {"pro2", 6, "g_music_track_time", 0x0C9A},
    {"pro3", 6, "g_music_track_time", 0x16BE},
    {"pro4", 6, "g_music_track_time", 0x16F4},
    {"pro1", 7, "g_music_track_status", 0x0FBE},
    {"pro2", 7, "g_music_track_status", 0x0C9C},
    {"pro3", 7, "g_music_track_status", 0x16C0},
    {"pro4", 7, "g_music_track_status", 0x16F6},
    {"pro1", 8, "g_music_track_count", 0x0FC0},
    {"pro2", 8, "g_music_track_count", 0x0C9E},
    {"pro3", 8, "g_music_track_count", 0x16C2},
    {"pro4", 8, "g_music_track_count", 0x16F8},
    {"pro1", 9, "g_music_cur_status", 0x0FC2},
    {"pro2", 9, "g_music_cur_status", 0x0CA0},
    {"pro3", 9, "g_music_cur_status", 0x16C4},
    {"pro4", 9, "g_music_cur_status", 0x16FA},
    {"pro1", 10, "g_music_song_ended", 0x0FC4},
    {"pro2", 10, "g_music_song_ended", 0x0CA2},
    {"pro3", 10, "g_music_song_ended", 0x16C6},
    {"pro4", 10, "g_music_song_ended", 0x16FC},
    {"pro1", 11, "g_music_playing", 0x0FC6},
    {"pro2", 11, "g_music_playing", 0x0CA4},
    {"pro3", 11, "g_music_playing", 0x16C8},
    {"pro4", 11, "g_music_playing", 0x16FE},
    {"pro1", 12, "g_music_device", 0x0FC8},
    {"pro2", 12, "g_music_device", 0x0CA6},
    {"pro3", 12, "g_music_device", 0x16CA},
    {"pro4", 12, "g_music_device", 0x1700},
    {"pro1", 13, "g_fm_voice_note", 0x0FCA},
    {"pro2", 13, "g_fm_voice_note", 0x0CA8},
    {"pro3", 13, "g_fm_voice_note", 0x16CC},
    {"pro4", 13, "g_fm_voice_note", 0x1702},
    {"pro1", 14, "g_music_track_time", 0x0FCC},
    {"pro2", 14, "g_music_track_time", 0x0CAA},
    {"pro3", 14, "g_music_track_time", 0x16CE},
    {"pro4", 14, "g_music_track_time", 0x1704},
    {"pro1", 15, "g_music_track_status", 0x0FCE},
    {"pro2", 15, "g_music_track_status", 0x0CAC},
    {"pro3", 15, "g_music_track_status", 0x16D0},
    {"pro4", 15, "g_music_track_status", 0x1706},
    {"pro1", 16, "g_music_track_count", 0x0FD0},
    {"pro2", 16, "g_music_track_count", 0x0CAE},
    {"pro3", 16, "g_music_track_count", 0x16D2},
    {"pro4", 16, "g_music_track_count", 0x1708},
    {"pro1", 17, "g_music_repeat", 0x0FD2},
    {"pro2", 17, "g_music_repeat", 0x0CB0},
    {"pro3", 17, "g_music_repeat", 0x16D4},
    {"pro4", 17, "g_music_repeat", 0x170A},
    {"pro1", 18, "g_music_song", 0x0FD4},
    {"pro2", 18, "g_music_song", 0x0CB2},
    {"pro3", 18, "g_music_song", 0x16D6},
    {"pro4", 18, "g_music_song", 0x170C},
    {"pro1", 19, "g_music_song_ended", 0x0FD6},
    {"pro2", 19, "g_music_song_ended", 0x0CB4},
    {"pro3", 19, "g_music_song_ended", 0x16D8},
    {"pro4", 19, "g_music_song_ended", 0x170E},
    {"pro1", 20, "g_music_track_time", 0x0FD8},
    {"pro2", 20, "g_music_track_time", 0x0CB6},
    {"pro3", 20, "g_music_track_time", 0x16DA},
    {"pro4", 20, "g_music_track_time", 0x1710},
    {"pro1", 21, "g_fm_voice_note", 0x0FDA},
    {"pro2", 21, "g_fm_voice_note", 0x0CB8},
    {"pro3", 21, "g_fm_voice_note", 0x16DC},
    {"pro4", 21, "g_fm_voice_note", 0x1712},
    {"pro1", 22, "g_fm_voice_bend", 0x0FDC},
    {"pro2", 22, "g_fm_voice_bend", 0x0CBA},
    {"pro3", 22, "g_fm_voice_bend", 0x16DE},
    {"pro4", 22, "g_fm_voice_bend", 0x1714},
    {"pro1", 23, "g_fm_bend_range", 0x0FDE},
    {"pro2", 23, "g_fm_bend_range", 0x0CBC},
    {"pro3", 23, "g_fm_bend_range", 0x16E0},
    {"pro4", 23, "g_fm_bend_range", 0x1716},
    {"pro1", 24, "g_music_division", 0x0FE0},
    {"pro2", 24, "g_music_division", 0x0CBE},
    {"pro3", 24, "g_music_division", 0x16E2},
    {"pro4", 24, "g_music_division", 0x1718},
    {"pro1", 25, "g_music_playing", 0x0FE2},
    {"pro2", 25, "g_music_playing", 0x0CC0},
    {"pro3", 25, "g_music_playing", 0x16E4},
    {"pro4", 25, "g_music_playing", 0x171A},
    {"pro1", 26, "g_music_cur_status", 0x0FE4},
    {"pro2", 26, "g_music_cur_status", 0x0CC2},
    {"pro3", 26, "g_music_cur_status", 0x16E6},
    {"pro4", 26, "g_music_cur_status", 0x171C},
    {"pro1", 27, "g_music_data_handler", 0x0FE6},
    {"pro2", 27, "g_music_data_handler", 0x0CC4},
    {"pro3", 27, "g_music_data_handler", 0x16E8},
    {"pro4", 27, "g_music_data_handler", 0x171E},
    {"pro1", 28, "g_music_meta_handler", 0x0FE8},
    {"pro2", 28, "g_music_meta_handler", 0x0CC6},
    {"pro3", 28, "g_music_meta_handler", 0x16EA},
    {"pro4", 28, "g_music_meta_handler", 0x1720},
    {"pro1", 29, "g_music_channel_handler", 0x0FEA},
    {"pro2", 29, "g_music_channel_handler", 0x0CC8},
    {"pro3", 29, "g_music_channel_handler", 0x16EC},
    {"pro4", 29, "g_music_channel_handler", 0x1722},
    {"pro1", 30, "g_music_song_ended", 0x0FEC},
    {"pro2", 30, "g_music_song_ended", 0x0CCA},
    {"pro3", 30, "g_music_song_ended", 0x16EE},
    {"pro4", 30, "g_music_song_ended", 0x1724},
    {"pro1", 31, "g_music_velocity_cut", 0x0FEE},
    {"pro2", 31, "g_music_velocity_cut", 0x0CCC},
    {"pro3", 31, "g_music_velocity_cut", 0x16F0},
    {"pro4", 31, "g_music_velocity_cut", 0x1726},
    {"pro1", 32, "g_music_velocity_cut_on", 0x0FF0},
    {"pro2", 32, "g_music_velocity_cut_on", 0x0CCE},
    {"pro3", 32, "g_music_velocity_cut_on", 0x16F2},
    {"pro4", 32, "g_music_velocity_cut_on", 0x1728},
    {"pro1", 33, "g_music_cur_status", 0x0FF2},
    {"pro2", 33, "g_music_cur_status", 0x0CD0},
    {"pro3", 33, "g_music_cur_status", 0x16F4},
    {"pro4", 33, "g_music_cur_status", 0x172A},
    {"pro1", 34, "g_music_division", 0x0FF4},
    {"pro2", 34, "g_music_division", 0x0CD2},
    {"pro3", 34, "g_music_division", 0x16F6},
    {"pro4", 34, "g_music_division", 0x172C},
    {"pro1", 35, "g_voice_driver_state", 0x0FF6},
    {"pro2", 35, "g_voice_driver_state", 0x0CD4},
    {"pro3", 35, "g_voice_driver_state", 0x16F8},
    {"pro4", 35, "g_voice_driver_state", 0x172E},
    {"pro1", 36, "g_music_device", 0x0FF8},
    {"pro2", 36, "g_music_device", 0x0CD6},
    {"pro3", 36, "g_music_device", 0x16FA},
    {"pro4", 36, "g_music_device", 0x1730},
    {"pro1", 37, "g_music_channel_handler", 0x0FFA},
    {"pro2", 37, "g_music_channel_handler", 0x0CD8},
    {"pro3", 37, "g_music_channel_handler", 0x16FC},
    {"pro4", 37, "g_music_channel_handler", 0x1732},
    {"pro1", 38, "g_music_meta_handler", 0x0FFC},
    {"pro2", 38, "g_music_meta_handler", 0x0CDA},
    {"pro3", 38, "g_music_meta_handler", 0x16FE},
    {"pro4", 38, "g_music_meta_handler", 0x1734},
    {"pro1", 39, "g_music_data_handler", 0x0FFE},
    {"pro2", 39, "g_music_data_handler", 0x0CDC},
    {"pro3", 39, "g_music_data_handler", 0x1700},
    {"pro4", 39, "g_music_data_handler", 0x1736},
    {"pwd", 3, "g_music_cur_pos", 0x0BD0},
    {"pwd", 9, "g_music_cur_status", 0x0BDC},
    {"pwd", 10, "g_music_song_ended", 0x0BDE},
    {"pwd", 11, "g_music_playing", 0x0BE0},
    {"pwd", 14, "g_music_track_time", 0x0BE6},
    {"pwd", 15, "g_music_track_status", 0x0BE8},
    {"pwd", 16, "g_music_track_count", 0x0BEA},
    {"pwd", 17, "g_music_repeat", 0x0BEC},
    {"pwd", 18, "g_music_song", 0x0BEE},
    {"pwd", 19, "g_music_song_ended", 0x0BF0},
    {"pwd", 20, "g_music_track_time", 0x0BF2},
    {"pwd", 25, "g_music_playing", 0x0BFC},
    {"pwd", 26, "g_music_cur_status", 0x0BFE},
    {"pwd", 27, "g_music_data_handler", 0x0C00},
    {"pwd", 28, "g_music_meta_handler", 0x0C02},
    {"pwd", 29, "g_music_channel_handler", 0x0C04},
    {"pwd", 30, "g_music_song_ended", 0x0C06},
    // The words of its set-up, timer set-up, play, stop and song loader.
    {"pwd", 1, "g_music_midi_out", 0x0BC8},
    {"pwd", 2, "g_music_song", 0x0BCA},
    {"pwd", 4, "g_music_track_count", 0x0BD2},
    {"pwd", 5, "g_music_division", 0x0BD4},
    {"pwd", 6, "g_music_track_time", 0x0BD6},
    {"pwd", 7, "g_music_track_status", 0x0BD8},
    {"pwd", 8, "g_music_track_count", 0x0BDA},
    {"pwd", 12, "g_music_device", 0x0BE2},
    {"pwd", 13, "g_fm_voice_note", 0x0BE4},
    {"pwd", 35, "g_voice_driver_state", 0x0C12},
    {"pwd", 36, "g_music_device", 0x0C12},
    {"pwd", 37, "g_music_channel_handler", 0x0C14},
    {"pwd", 38, "g_music_meta_handler", 0x0C16},
    {"pwd", 39, "g_music_data_handler", 0x0C18},
};

// Ties the name used in the lists to the record member that holds the offset. The two names do not
// always correspond: g_music_track_time is held in next_time and g_voice_driver_state in
// voice_state. A member added to MusicProState is compared by these tests only once it has an
// entry in kFar or kDs.
struct Field {
    const char *name;
    // A pointer to member, not an address: it is applied to a record with .* or ->*, so one table
    // serves the records of all the programs.
    uint16_t MusicProState::*at;
    uint16_t bytes;  // the variable's size, for the overlap check
};

// Sizes are in bytes, not entries. With 16 tracks the status table takes 16 bytes, and the time
// and position tables, at 4 bytes an entry, take 64 each. A size entered too small would let a
// real overlap pass FarVariablesDoNotOverlap.
const Field kFar[] = {
    {"g_music_velocity_cut_on", &MusicProState::velocity_cut_on, 1},
    {"g_music_playing", &MusicProState::playing, 1},
    {"g_music_song", &MusicProState::song, 4},
    {"g_music_midi_out", &MusicProState::midi_out, 4},
    {"g_music_repeat", &MusicProState::repeat, 1},
    {"g_music_track_status", &MusicProState::track_status, MUSIC_TRACKS},
    {"g_music_song_ended", &MusicProState::song_ended, 1},
    {"g_fm_voice_bend", &MusicProState::fm_voice_bend, 22},
    {"g_music_track_count", &MusicProState::track_count, 2},
    {"g_music_meta_handler", &MusicProState::meta_handler, 4},
    {"g_music_cur_pos", &MusicProState::cur_pos, 4},
    {"g_music_channel_handler", &MusicProState::channel_handler, 4},
    {"g_fm_voice_note", &MusicProState::fm_voice_note, 22},
    {"g_music_track_time", &MusicProState::next_time, 4 * MUSIC_TRACKS},
    {"g_music_device", &MusicProState::device, 1},
    {"g_music_data_handler", &MusicProState::data_handler, 4},
    {"g_music_velocity_cut", &MusicProState::velocity_cut, 1},
    {"g_music_track_pos", &MusicProState::track_pos, 4 * MUSIC_TRACKS},
    {"g_music_division", &MusicProState::division, 2},
    {"g_music_cur_status", &MusicProState::cur_status, 4},
    {"g_voice_driver_state", &MusicProState::voice_state, 1},
};

// Goes with kDsPlaces as kFar goes with kFarPlaces. An entry put in the wrong table makes place()
// report "no field", because each list is looked up in its own table alone.
const Field kDs[] = {
    {"g_music_time", &MusicProState::time, 4},
    {"g_music_cur_track", &MusicProState::cur_track, 2},
    {"g_music_timer_installed", &MusicProState::timer_installed, 1},
    {"g_music_speaker_freq", &MusicProState::speaker_freq, 24},
    {"g_music_class_length", &MusicProState::class_length, 14},
    {"g_fm_bend_range", &MusicProState::bend_range, 2},
};

// The variable each MusicProWord reaches, in enum order.
const char *const kWordReaches[MPW_COUNT] = {
    "g_music_midi_out", "g_music_song", "g_music_cur_pos", "g_music_track_count",
    "g_music_division", "g_music_track_time", "g_music_track_status", "g_music_track_count",
    "g_music_cur_status", "g_music_song_ended", "g_music_playing", "g_music_device",
    "g_fm_voice_note", "g_music_track_time", "g_music_track_status", "g_music_track_count",
    "g_music_repeat", "g_music_song", "g_music_song_ended", "g_music_track_time",
    "g_fm_voice_note", "g_fm_voice_bend", "g_fm_bend_range", "g_music_division",
    "g_music_playing", "g_music_cur_status", "g_music_data_handler", "g_music_meta_handler",
    "g_music_channel_handler", "g_music_song_ended", "g_music_velocity_cut", "g_music_velocity_cut_on",
    "g_music_cur_status", "g_music_division", "g_voice_driver_state", "g_music_device",
    "g_music_channel_handler", "g_music_meta_handler", "g_music_data_handler",
};

// Reports a missing record but still returns something that can be read, so the caller's
// comparison runs and the remaining rows are tested too. ADD_FAILURE fits here because the ASSERT_
// macros of gtest return without a value, which a function returning a reference cannot do.
const MusicProState &rec(const char *prog) {
    const MusicProState *s = music_pro_state_find(prog);
    if (!s) ADD_FAILURE() << "no record for " << prog;
    // Static because the reference to it outlives the call. It is all zeros, so a place listed as
    // 0x0000 would match it; the failure recorded just before is what still fails the test then.
    static const MusicProState none{};
    return s ? *s : none;
}

// Searches by text and takes the first entry that matches. The caller has to pass the table that
// belongs to its list, with n as the number of entries in it.
uint16_t place(const Field *fields, size_t n, const MusicProState &s, const char *name) {
    for (size_t i = 0; i < n; ++i)
        if (std::strcmp(fields[i].name, name) == 0) return s.*fields[i].at;
    // The zero returned next could equal a listed 0x0000, so the failure has to be recorded here;
    // the return value alone would not show that the name is unknown.
    ADD_FAILURE() << "no field " << name;
    return 0;
}

// Program and variable must match in the same row. For pwd and g_fm_voice_bend there are rows with
// that program and rows with that variable, but none with both, so the answer is false.
bool listed(const Place *places, size_t n, const char *prog, const char *name) {
    for (size_t i = 0; i < n; ++i)
        if (!std::strcmp(places[i].prog, prog) && !std::strcmp(places[i].name, name)) return true;
    return false;
}

// The first half goes from the lists to the records, the second from the records back to the
// lists, and together they fix which offsets are present and what they are. The pro1 row for
// g_music_song, for example, expects 0x0010 and is read through the song member. A program with a
// record but no rows would have to hold MUSIC_NONE throughout.
TEST(MusicProState, RecordsHoldEveryListedPlaceAndNothingElse) {
    for (const Place &p : kFarPlaces) {
        // Failures raised inside rec() or place() name only the program or only the variable; the
        // trace adds the whole row to the message.
        SCOPED_TRACE(std::string(p.prog) + " " + p.name);
        EXPECT_EQ(place(kFar, std::size(kFar), rec(p.prog), p.name), p.at);
    }
    for (const Place &p : kDsPlaces) {
        SCOPED_TRACE(std::string(p.prog) + " " + p.name);
        EXPECT_EQ(place(kDs, std::size(kDs), rec(p.prog), p.name), p.at);
    }
    // What the documentation does not list for a program is absent there.
    for (const MusicProState *s = music_pro_states; s->program; ++s) {
        // pro1 to pro4 list all of kFar, so the check has something to do only for pwd, whose
        // g_fm_voice_bend is not listed.
        for (const Field &f : kFar)
            if (!listed(kFarPlaces, std::size(kFarPlaces), s->program, f.name)) {
                EXPECT_EQ(s->*f.at, MUSIC_NONE) << s->program << " " << f.name;
            }
        for (const Field &f : kDs)
            if (!listed(kDsPlaces, std::size(kDsPlaces), s->program, f.name)) {
                EXPECT_EQ(s->*f.at, MUSIC_NONE) << s->program << " " << f.name;
            }
    }
}

// Makes three checks: each listed word has the expected target and offset, the words of pro1 to
// pro4 are evenly spaced, and pwd holds exactly the words listed for it.
TEST(MusicProState, ParagraphWordsInTheirOrderReachTheirVariables) {
    for (const Word &w : kWords) {
        SCOPED_TRACE(std::string(w.prog) + " word " + std::to_string(w.number));
        // The range is settled before number - 1 is used as an index, since a row numbered 0 would
        // read in front of both arrays. ASSERT ends the whole test, so rows after a bad one are
        // not looked at.
        ASSERT_GE(w.number, 1);
        ASSERT_LE(w.number, (int)MPW_COUNT);
        // Compares two lists of this test with each other and catches a row whose number and
        // variable disagree; the record itself comes in on the next line.
        EXPECT_STREQ(kWordReaches[w.number - 1], w.reaches);
        // Rows are compared one at a time, so two words may share an offset, as words 35 and 36 do
        // in pwd at 0x0C12.
        EXPECT_EQ(rec(w.prog).word[w.number - 1], w.word);
    }
    // In the four prologue programs the words follow one another in DGROUP.
    for (const char *prog : {"pro1", "pro2", "pro3", "pro4"}) {
        const MusicProState &s = rec(prog);
        // A word takes two bytes, so index k lies 2 * k past the first: pro1 starts at 0x0FB2, and
        // word 39 falls at 0x0FB2 + 76 = 0x0FFE. pwd cannot be held to this, because its words
        // have gaps, such as 0x0BCA for word 2 and 0x0BD0 for word 3.
        for (int k = 1; k < MPW_COUNT; ++k) EXPECT_EQ(s.word[k], s.word[0] + 2 * k) << prog << " word " << k + 1;
    }
    // The code-entry program has only the words that its routines of this
    // build use, each listed above.
    const MusicProState &pwd = rec("pwd");
    // The expectation is worked out from kWords, so a new pwd row changes it without any edit
    // here. Words 21 to 24 and 31 to 34 have no pwd row, and those eight must be MUSIC_NONE.
    for (int k = 0; k < MPW_COUNT; ++k) {
        bool used = false;
        // The leading "used ||" keeps a match found in an earlier row; without it the last row of
        // kWords would decide alone.
        for (const Word &w : kWords) used = used || (!std::strcmp(w.prog, "pwd") && w.number == k + 1);
        EXPECT_EQ(pwd.word[k] != MUSIC_NONE, used) << "word " << k + 1;
    }
}

// The count and the lookups need each other: the count alone would accept a renamed program, and
// the lookups alone would accept an extra record.
TEST(MusicProState, SegmentsOfEveryProgram) {
    struct Seg {
        const char *prog;
        // The far segment is the one the kFar offsets count from, so g_music_playing of pro1 lies
        // at 0x0E2A:0x000E. Both values are as the record holds them, before rt_seg is applied.
        uint16_t player, far;
    };
    const Seg kSegs[] = {{"pro1", 0x02B5, 0x0E2A}, {"pro2", 0x029B, 0x0DC3}, {"pro3", 0x0180, 0x1081},
                         {"pro4", 0x0390, 0x12A0}, {"pwd", 0x00FC, 0x0D37}};
    size_t n = 0;
    // The table carries no length; a record with a null program ends it and is not counted.
    for (const MusicProState *s = music_pro_states; s->program; ++s) ++n;
    EXPECT_EQ(n, std::size(kSegs));
    for (const Seg &g : kSegs) {
        EXPECT_EQ(rec(g.prog).player_seg, g.player) << g.prog;
        EXPECT_EQ(rec(g.prog).far_seg, g.far) << g.prog;
    }
    // An unknown name has to give null, because rec() tells a missing record by that alone.
    EXPECT_EQ(music_pro_state_find("tit"), nullptr);
    // A null name must be answered with null as well and not reach a string comparison, where it
    // would be undefined behaviour.
    EXPECT_EQ(music_pro_state_find(nullptr), nullptr);
}

// No far variable overlaps another, the 16 entries of each track table
// included: a loader that stores at most 16 tracks never writes past them.
TEST(MusicProState, FarVariablesDoNotOverlap) {
    // Each program is judged by itself, since offsets of different programs may well coincide:
    // pro3 and pro4 have the same far places.
    for (const MusicProState *s = music_pro_states; s->program; ++s) {
        struct Span {
            const char *name;
            // A half-open range: from is the first byte and to is one past the last. The type is
            // wider than the 16-bit offsets, so the end of a variable lying at the top of a
            // segment does not wrap round to a small number.
            unsigned from, to;
        };
        std::vector<Span> spans;
        // Absent variables are left out, or MUSIC_NONE would be taken for a place. The cast makes
        // the sum unsigned; without it the sum would be an int, which brace initialisation does
        // not accept for an unsigned member.
        for (const Field &f : kFar)
            if (s->*f.at != MUSIC_NONE) spans.push_back({f.name, s->*f.at, (unsigned)(s->*f.at) + f.bytes});
        // Takes each pair once and never a variable with itself. Two ranges are apart when one
        // ends at or before the start of the other, so touching is allowed: in pwd
        // g_music_track_pos runs from 0x2416 up to 0x2456, where g_music_velocity_cut begins.
        for (size_t i = 0; i < spans.size(); ++i)
            for (size_t j = i + 1; j < spans.size(); ++j)
                EXPECT_TRUE(spans[i].to <= spans[j].from || spans[j].to <= spans[i].from)
                    << s->program << ": " << spans[i].name << " and " << spans[j].name;
    }
}

}  // namespace
