// The initialised tables of the sound stack, as a real program image holds
// them: the FM driver's frequency tables, drum masks, operator slot tables and
// default rows, the Standard MIDI File data lengths of the FM and the speaker
// channel handlers, and the speaker's note frequencies. The values are
// computed here once, from the OPL2 chip's frequency formula and the chip's
// standard operator layout; where each program keeps each table comes from
// the copy rows of its driver and player routines. guest_program_exe puts
// them into every image whose program has such rows.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// The chip's clock divided down to its sample rate: f = F x 49716 / 2^(20 - block).
constexpr double OPL_SAMPLE_HZ = 49716.0;

// The frequency in hertz of MIDI note n (A4 = note 69 = 440 Hz), and of the
// FM chip's F-number and block.
double sound_midi_note_hz(double n);
double sound_opl_hz(uint16_t fnum, uint8_t block);

// The three frequency tables back to back, 192 words then 96 + 96 bytes, as
// the FM driver reads them: word 16r + k is the F-number of k sixteenths of a
// semitone above semitone r of an octave; an F-number that would use fewer
// than ten bits is kept doubled, for one block lower, with bit 15 clear, the
// others with bit 15 set. Byte n of the block table is semitone n's octave,
// of the note-in-octave table its row. The driver's semitone 0 is MIDI note 12.
std::vector<uint8_t> sound_fm_frequency_tables();

// The FM driver's tables around g_fm_slot_offsets, from 9Eh below it to the
// end of g_fm_slot_voice_rhythm (48h above it): the drum masks, the eight
// default rows, the voice-slot tables of both modes and the four per-slot
// tables.
std::vector<uint8_t> sound_fm_slot_tables();
constexpr uint16_t SOUND_FM_SLOT_TABLES_BELOW = 0x9E;

// Seven words: the data bytes after a status of message class 0-6.
std::vector<uint8_t> sound_message_lengths();

// Twelve words: the speaker's frequency in hertz of notes 60-71.
std::vector<uint8_t> sound_speaker_note_freq();

// Every table of `program` as (DGROUP offset, bytes); empty for a program
// without a sound stack.
std::vector<std::pair<uint16_t, std::vector<uint8_t>>> sound_tables_of(const std::string &program);

// The DGROUP words of `program` through which its sound stack reaches
// DGROUP itself (the speaker voice's word of the FM driver's bend range).
std::vector<uint16_t> sound_dgroup_words_of(const std::string &program);
