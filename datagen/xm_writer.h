// xm_writer.h: writes a plain description of a module as the bytes of an
// Extended Module (XM 1.04) file with packed patterns and 16-bit samples.
// Used by the data generator for the show's module and by tests for fixtures.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace datagen::xm {

constexpr uint8_t kNoteOff = 97;            // the key-off note; notes 1..96 are C-0..B-7
constexpr uint8_t kEffectSync = 32;         // effect W: the music's sync command
constexpr uint8_t kEffectGlobalVolume = 16; // effect G: global volume 0..64
constexpr int kMaxChannels = 32;            // channel counts 1..32 (even counts are the usual)
constexpr int kMaxRows = 256;               // rows per pattern 1..256
constexpr int kMaxOrders = 256;             // order table length 1..256
constexpr int kMaxPatterns = 256;           // patterns 0..255 (order entries refer to them)
constexpr int kMaxInstruments = 128;        // instruments 1..128 (0 in a cell: none)
constexpr int kMaxSamples = 16;             // samples per instrument
constexpr int kMaxEnvelopePoints = 12;

// One cell of a pattern. Every field 0 means "nothing". The effect type is
// XM's number: 0..15 for 0..F, then 16 for G and on to 35 for Z (W is 32).
struct Cell {
    uint8_t note = 0;       // 0 none, 1..96, or kNoteOff
    uint8_t instrument = 0; // 0 none, 1..128
    uint8_t volume = 0; // the volume column byte: 0 none, 0x10..0x50 volume 0..64, 0x60.. effects
    uint8_t effect = 0; // 0..35
    uint8_t param = 0;
};

struct Pattern {
    int rows = 64;
    // rows x channels cells, row by row; shorter than that means the rest are
    // empty cells.
    std::vector<Cell> cells;

    Pattern() = default;
    Pattern(int row_count, int channel_count)
        : rows(row_count), cells(static_cast<std::size_t>(row_count) * channel_count) {}
    // The cell of a pattern made with Pattern(rows, channels).
    Cell& at(int row, int channel, int channel_count) {
        return cells.at(static_cast<std::size_t>(row) * channel_count + channel);
    }
};

struct EnvelopePoint {
    uint16_t frame = 0; // ticks from the note's start; strictly increasing
    uint16_t value = 0; // 0..64
};

struct Envelope {
    bool enabled = false;
    std::vector<EnvelopePoint> points; // at most kMaxEnvelopePoints
    bool sustain = false;
    uint8_t sustain_point = 0;
    bool loop = false;
    uint8_t loop_start = 0, loop_end = 0; // point indices
};

enum class LoopType : uint8_t { None = 0, Forward = 1, PingPong = 2 };

struct Sample {
    std::string name;          // at most 22 characters are kept
    std::vector<int16_t> data; // 16-bit signed PCM, mono
    LoopType loop = LoopType::None;
    uint32_t loop_start = 0;  // in samples
    uint32_t loop_length = 0; // in samples; 0 means no loop
    uint8_t volume = 64;      // 0..64
    int8_t finetune = 0;      // -128..127 (1/128 semitone)
    uint8_t panning = 128;    // 0 left .. 255 right
    int8_t relative_note = 0; // semitones; 0 plays C-4 at 8363 Hz
};

struct Instrument {
    std::string name;                          // at most 22 characters are kept
    std::vector<Sample> samples;               // 0..kMaxSamples
    std::array<uint8_t, 96> sample_for_note{}; // sample index for each note 1..96
    Envelope volume_envelope;
    Envelope panning_envelope;
    uint16_t fadeout = 0; // 0..0xFFF
    uint8_t vibrato_type = 0, vibrato_sweep = 0, vibrato_depth = 0, vibrato_rate = 0;
};

struct Module {
    std::string name;                     // at most 20 characters are kept
    std::string tracker = "afterglow xm"; // at most 20 characters are kept
    int channels = 8;                     // 1..kMaxChannels
    uint16_t tempo = 6;                   // ticks per row (XM's "tempo"), 1..31
    uint16_t bpm = 125;                   // 32..255
    uint16_t restart = 0;                 // order index where the song starts over
    bool linear_frequencies = true;
    std::vector<uint8_t> orders;         // pattern numbers, 1..kMaxOrders entries
    std::vector<Pattern> patterns;       // 1..kMaxPatterns
    std::vector<Instrument> instruments; // 0..kMaxInstruments
};

// The XM file for `module`. Throws std::invalid_argument naming the first
// field out of the ranges above (an order entry naming a missing pattern,
// a loop beyond its sample, an envelope with too many points, ...).
std::vector<uint8_t> write_xm(const Module& module);

// Convenience for tools: write_xm to a file; throws std::runtime_error when
// the file cannot be written.
void write_xm_file(const Module& module, const std::string& path);

} // namespace datagen::xm
