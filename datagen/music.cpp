// music.cpp: "dnb7.xm", a drum and bass track composed by code, and the one
// table of its sync commands. 172 beats a minute, four rows a beat, one
// pattern of 64 rows is a phrase of four bars (about 5.6 seconds).
//
// Arrangement, one order per phrase, key of F minor. The opening act (orders
// 0-9) shows one text row a phrase and flashes on the drops; the second act
// switches the tunnel's shape at section changes and flashes on accents.
//   0       intro: pads alone
//   1-2     bell arpeggio, filtered hats, sub
//   3-4     filtered half-time beat; the build: snare roll, riser
//   5-8     first drop
//   9       breakdown, fade to black, act ends on bar 3's downbeat
//   10-13   main drop (the loop starts here)
//   14-17   breakdown: pads and bell without drums, the slow lead; build
//   18-23   second drop, fuller; its last two phrases turn the progression
//   24-27   half-time bridge, filtered drums; build
//   28-31   last drop, the fullest: every layer, the bell over it
//   32-33   outro winds down, back to order 10
// The level follows the sections (each phrase sets the global volume on its
// first row; a build raises it a beat at a time). Mastered in the samples
// and volumes: about -14 LUFS over the song, the drops 4 to 6 LU over the
// breakdowns, the true peak under -1 dBTP, no offset (bench/music/run.sh).
#include <algorithm>
#include <array>
#include <cmath>

#include "datagen/datagen.h"
#include "datagen/synth.h"

namespace datagen {

namespace {

constexpr int ROWS = 64;
constexpr int CHANNELS = 16;
constexpr int ORDERS = 34;
constexpr int RESTART = 10;

// Channels.
enum : int {
    CH_KICK = 0,
    CH_SNARE,
    CH_HAT,
    CH_OPEN,
    CH_SUB,
    CH_REESE,
    CH_PAD1,
    CH_PAD2,
    CH_PAD3,
    CH_STAB,
    CH_LEAD,
    CH_ECHO,
    CH_PLUCK,
    CH_CRASH,
    CH_RISER,
    CH_SYNC,
};

// Every sync command of the track: order, row, W parameter, purpose. The
// opening act reads 1 (next text row), 2 and 3 (fade in and out of black),
// 5 (text fades out), 6 (to white) and 15 (end of the act); the second act
// reads 7 (flash, decaying p levels a frame) and 15 (switch between cylinder
// and sphere, flash at the current decay). A flash of the opening act ends
// with 0x2F once it is white: the black ramp takes over at the level the
// white one reached, 127, so the picture is back at once and a later 3p
// fades it out from full. (A 7 would leave the act on the white ramp at
// level 0, where a 3p starts from black, and would freeze the second act's
// flash if a key cut the first act short.)
const std::vector<SyncEntry> SYNC_TABLE = {
    {0, 0, 0x21, "act 1: fade in from black, one level a frame"},
    {1, 0, 0x10, "act 1: text row 1 on the phrase"},
    {1, 56, 0x50, "act 1: text row 1 fades out"},
    {2, 0, 0x10, "act 1: text row 2"},
    {2, 56, 0x50, "act 1: text row 2 fades out"},
    {3, 0, 0x10, "act 1: text row 3, beat comes in"},
    {3, 56, 0x50, "act 1: text row 3 fades out"},
    {4, 0, 0x10, "act 1: text row 4, the build"},
    {4, 56, 0x50, "act 1: text row 4 fades out"},
    {5, 0, 0x6F, "act 1: first drop, flash to white"},
    {5, 2, 0x2F, "act 1: picture back at full level"},
    {5, 4, 0x10, "act 1: text row 5, one beat into the drop"},
    {5, 56, 0x50, "act 1: text row 5 fades out"},
    {6, 0, 0x10, "act 1: text row 6"},
    {6, 32, 0x6C, "act 1: accent flash on bar 3"},
    {6, 34, 0x2F, "act 1: picture back at full level"},
    {6, 56, 0x50, "act 1: text row 6 fades out"},
    {7, 0, 0x6F, "act 1: drop phrase 3, flash"},
    {7, 2, 0x2F, "act 1: picture back at full level"},
    {7, 4, 0x10, "act 1: text row 7"},
    {7, 56, 0x50, "act 1: text row 7 fades out"},
    {8, 0, 0x10, "act 1: text row 8"},
    {8, 32, 0x6C, "act 1: accent flash on bar 3"},
    {8, 34, 0x2F, "act 1: picture back at full level"},
    {8, 56, 0x50, "act 1: text row 8 fades out"},
    {9, 8, 0x31, "act 1: breakdown, fade to black"},
    {9, 32, 0xF0, "act 1 ends on bar 3's downbeat; act 2 opens on its white flash"},
    {10, 0, 0x73, "act 2: main drop, flash"},
    {10, 36, 0x7A, "act 2: snare accent"},
    {11, 0, 0x74, "act 2: phrase flash"},
    {11, 36, 0x7A, "act 2: snare accent"},
    {12, 0, 0x74, "act 2: phrase flash"},
    {12, 36, 0x7A, "act 2: snare accent"},
    {13, 0, 0x74, "act 2: phrase flash"},
    {13, 60, 0x76, "act 2: drum fill"},
    {14, 0, 0xF0, "act 2: breakdown, to the sphere"},
    {14, 1, 0x72, "act 2: slow decay for the breakdown"},
    {16, 0, 0x72, "act 2: lead enters, soft flash"},
    {17, 32, 0x74, "act 2: riser starts"},
    {18, 0, 0xF0, "act 2: second drop, to the cylinder"},
    {18, 1, 0x74, "act 2: drop decay"},
    {18, 36, 0x7A, "act 2: snare accent"},
    {19, 0, 0x75, "act 2: phrase flash"},
    {19, 36, 0x7A, "act 2: snare accent"},
    {20, 0, 0x75, "act 2: phrase flash"},
    {20, 36, 0x7A, "act 2: snare accent"},
    {21, 0, 0x75, "act 2: phrase flash"},
    {21, 60, 0x76, "act 2: drum fill"},
    {22, 0, 0xF0, "act 2: turned progression, to the sphere"},
    {22, 1, 0x75, "act 2: drop decay"},
    {22, 36, 0x7A, "act 2: snare accent"},
    {23, 0, 0x75, "act 2: phrase flash"},
    {23, 36, 0x7A, "act 2: snare accent"},
    {24, 0, 0xF0, "act 2: half-time bridge, to the cylinder"},
    {24, 1, 0x73, "act 2: bridge decay"},
    {26, 0, 0x73, "act 2: bridge phrase flash"},
    {27, 32, 0x74, "act 2: riser starts"},
    {28, 0, 0xF0, "act 2: last drop, to the sphere"},
    {28, 1, 0x74, "act 2: drop decay"},
    {28, 36, 0x7A, "act 2: snare accent"},
    {29, 0, 0x75, "act 2: phrase flash"},
    {29, 36, 0x7A, "act 2: snare accent"},
    {30, 0, 0x75, "act 2: phrase flash"},
    {30, 36, 0x7A, "act 2: snare accent"},
    {31, 0, 0x75, "act 2: phrase flash"},
    {31, 60, 0x76, "act 2: drum fill"},
    {32, 0, 0xF0, "act 2: outro, to the cylinder (the loop resumes there)"},
    {32, 1, 0x72, "act 2: slow decay for the outro"},
    {33, 0, 0x72, "act 2: last phrase, soft flash"},
};

// XM note numbers: 1 is C-0.
enum Pitch {
    C = 0,
    Db = 1,
    D = 2,
    Eb = 3,
    E = 4,
    F = 5,
    Gb = 6,
    G = 7,
    Ab = 8,
    A = 9,
    Bb = 10,
    B = 11
};
constexpr uint8_t note(Pitch p, int octave) {
    return static_cast<uint8_t>(1 + 12 * octave + p);
}
constexpr uint8_t vol(int v) {
    return static_cast<uint8_t>(0x10 + std::clamp(v, 0, 64)); // 0x51.. are no volumes
}

struct Chord {
    uint8_t bass; // sub's note; the reese plays an octave up
    std::array<uint8_t, 3> pad;
    std::array<uint8_t, 4> arp; // bell arpeggio
};

// Progression A: Fm, Db, Ab, Eb. Progression B: Bbm, Fm, Db, C.
const Chord PROG_A[4] = {
    {note(F, 1),
     {note(F, 4), note(Ab, 4), note(C, 5)},
     {note(F, 5), note(Ab, 5), note(C, 6), note(Ab, 5)}},
    {note(Db, 1),
     {note(F, 4), note(Ab, 4), note(Db, 5)},
     {note(Db, 5), note(F, 5), note(Ab, 5), note(F, 5)}},
    {note(Ab, 1),
     {note(Eb, 4), note(Ab, 4), note(C, 5)},
     {note(C, 5), note(Eb, 5), note(Ab, 5), note(Eb, 5)}},
    {note(Eb, 1),
     {note(Eb, 4), note(G, 4), note(Bb, 4)},
     {note(Bb, 4), note(Eb, 5), note(G, 5), note(Eb, 5)}},
};
const Chord PROG_B[4] = {
    {note(Bb, 1),
     {note(F, 4), note(Bb, 4), note(Db, 5)},
     {note(Bb, 4), note(Db, 5), note(F, 5), note(Db, 5)}},
    {note(F, 1),
     {note(F, 4), note(Ab, 4), note(C, 5)},
     {note(F, 5), note(Ab, 5), note(C, 6), note(Ab, 5)}},
    {note(Db, 1),
     {note(F, 4), note(Ab, 4), note(Db, 5)},
     {note(Db, 5), note(F, 5), note(Ab, 5), note(F, 5)}},
    {note(C, 1),
     {note(E, 4), note(G, 4), note(C, 5)},
     {note(C, 5), note(E, 5), note(G, 5), note(E, 5)}},
};

struct MelodyNote {
    int row;
    uint8_t pitch;
    int length;
};
// Two four-bar phrases of the lead over progression A, and one over B.
const std::vector<MelodyNote> MELODY_1 = {
    {0, note(C, 5), 6},   {6, note(Ab, 4), 2},  {8, note(F, 4), 4},   {12, note(G, 4), 2},
    {14, note(Ab, 4), 2}, {16, note(Ab, 4), 6}, {22, note(F, 4), 2},  {24, note(Db, 5), 8},
    {32, note(C, 5), 6},  {38, note(Eb, 5), 2}, {40, note(C, 5), 4},  {44, note(Bb, 4), 2},
    {46, note(Ab, 4), 2}, {48, note(G, 4), 8},  {56, note(Bb, 4), 4}, {60, note(Eb, 5), 4},
};
const std::vector<MelodyNote> MELODY_2 = {
    {0, note(F, 5), 6},  {6, note(Eb, 5), 2},  {8, note(C, 5), 8},  {16, note(Db, 5), 6},
    {22, note(C, 5), 2}, {24, note(Ab, 4), 8}, {32, note(C, 5), 4}, {36, note(Eb, 5), 4},
    {40, note(F, 5), 8}, {48, note(G, 5), 6},  {54, note(F, 5), 2}, {56, note(Eb, 5), 8},
};
const std::vector<MelodyNote> MELODY_B = {
    {0, note(Db, 5), 6},  {6, note(C, 5), 2},  {8, note(Bb, 4), 8},  {16, note(C, 5), 6},
    {22, note(Ab, 4), 2}, {24, note(F, 4), 8}, {32, note(Ab, 4), 4}, {36, note(Db, 5), 4},
    {40, note(F, 5), 8},  {48, note(E, 5), 6}, {54, note(G, 5), 2},  {56, note(C, 5), 8},
};

// What one phrase holds; the composer turns it into a pattern. Volumes are
// the volume column's 0..64; `drums` and `hat` scale the drum parts' own
// accents, 64 as written.
struct Phrase {
    const Chord* prog = PROG_A;
    int master = 64;    // the global volume on the phrase's first row
    int master_end = 0; // when set: the global volume moves there a beat at a time
    int pad = 0;        // pad volume, 0 none
    int pluck = 0;      // bell arpeggio volume
    int hats = 0;       // 0 none, 1 eighths, 2 sixteenths with accents
    int hat = 64;       // hat level
    int beat = 0;   // 0 none, 1 kick on the one, 2 half-time, 3 two-step, 4 two-step with ghosts
    int drums = 64; // kick and snare level
    bool filtered = false; // kick, snare and hats through their low-pass variants
    bool roll = false;     // snare roll in the last two bars
    bool fill = false;     // drum fill in the last bar
    int sub = 0;           // sub volume
    int reese = 0;         // reese volume
    int stab = 0;          // stab volume, 0 none
    const std::vector<MelodyNote>* lead = nullptr;
    int lead_volume = 0;
    int echo = 0;           // the lead's echo, three rows behind
    bool half_lead = false; // the lead at half speed over two phrases
    int half_part = 0;
    bool crash = false;
    bool riser = false; // riser over the last two bars
    bool fade_out = false;
};

// The dynamics are the arrangement's: the intro and the breakdowns thin out
// (drums out or filtered, pads and lead in front) and sit several dB under
// the drops, each build climbs a beat at a time into its drop, every drop
// is a little fuller than the one before, and the outro winds down.
Phrase phrase_of(int order) {
    Phrase p;
    // Drop defaults: the two-step with reese, stabs and the lead.
    const auto drop = [&p](int master, int reese, int lead) {
        p.master = master, p.pad = 14, p.hats = 2, p.hat = 112, p.beat = 4, p.drums = 62;
        p.sub = 36, p.reese = reese, p.stab = 50, p.lead_volume = lead, p.echo = 20;
    };
    switch (order) {
    case 0:
        p.master = 34, p.pad = 40;
        break;
    case 1:
        p.master = 38, p.pad = 42, p.pluck = 30, p.hats = 1, p.filtered = true;
        break;
    case 2:
        p.master = 42, p.pad = 42, p.pluck = 32, p.hats = 2, p.filtered = true, p.sub = 40;
        break;
    case 3:
        p.master = 44, p.pad = 40, p.pluck = 32, p.hats = 2, p.filtered = true, p.sub = 44;
        p.beat = 2;
        break;
    case 4:
        p.master = 46, p.master_end = 58, p.pad = 36, p.pluck = 30, p.hats = 2, p.sub = 44;
        p.beat = 2, p.roll = true, p.riser = true;
        break;
    case 5:
    case 7:
        drop(56, 56, 56);
        p.beat = 3, p.crash = true;
        p.lead = order == 7 ? &MELODY_2 : nullptr;
        break;
    case 6:
    case 8:
        drop(56, 56, 56);
        p.lead = &MELODY_1, p.fill = order == 8;
        break;
    case 9:
        p.master = 44, p.pad = 44, p.pluck = 32, p.beat = 1, p.drums = 52, p.filtered = true;
        p.crash = true, p.riser = true, p.sub = 36, p.roll = true;
        break;
    case 10:
    case 11:
    case 12:
    case 13:
        drop(60, 58, 58);
        p.beat = order % 2 ? 4 : 3, p.crash = order == 10, p.fill = order == 13;
        p.lead = order % 2 ? &MELODY_2 : &MELODY_1;
        break;
    case 14:
    case 15:
        p.master = 34, p.pad = 46, p.pluck = 30, p.sub = order == 15 ? 36 : 0;
        p.hats = order == 15 ? 1 : 0, p.filtered = true, p.crash = order == 14;
        break;
    case 16:
    case 17:
        p.master = 36, p.pad = 42, p.pluck = 24, p.hats = order == 16 ? 1 : 2, p.sub = 40;
        p.filtered = order == 16;
        p.lead = &MELODY_1, p.lead_volume = 46, p.echo = 20, p.half_lead = true;
        p.half_part = order - 16;
        if (order == 17)
            p.master_end = 62, p.beat = 2, p.roll = true, p.riser = true;
        break;
    case 18:
    case 19:
    case 20:
    case 21:
        drop(62, 60, 60);
        p.crash = order == 18, p.fill = order == 21;
        p.lead = order % 2 ? &MELODY_1 : &MELODY_2;
        break;
    case 22:
    case 23:
        drop(62, 60, 60);
        p.prog = PROG_B, p.pad = 22, p.crash = order == 22, p.lead = &MELODY_B;
        p.fill = order == 23;
        break;
    case 24:
    case 25:
    case 26:
    case 27:
        p.master = 46, p.pad = 36, p.pluck = order >= 26 ? 28 : 0, p.hats = 1, p.beat = 2;
        p.drums = 56, p.filtered = order < 27, p.sub = 44, p.reese = 34;
        p.crash = order == 24 || order == 26;
        if (order == 27)
            p.master_end = 64, p.roll = true, p.riser = true;
        break;
    case 28:
    case 29:
    case 30:
    case 31:
        // The last drop, the fullest: the bell arpeggio over it and every layer up.
        drop(64, 64, 62);
        p.pad = 18, p.pluck = 26, p.stab = 54, p.hat = 120, p.echo = 26;
        p.beat = order % 2 ? 4 : 3, p.crash = order == 28 || order == 30, p.fill = order == 31;
        p.lead = order % 2 ? &MELODY_1 : &MELODY_2;
        break;
    case 32:
        p.master = 42, p.pad = 42, p.pluck = 30, p.hats = 2, p.hat = 56, p.beat = 1;
        p.filtered = true, p.sub = 40, p.crash = true;
        break;
    default: // 33: the outro thins out and winds down toward the loop
        p.master = 40, p.master_end = 18, p.pad = 40, p.pluck = 28, p.hats = 1;
        p.filtered = true, p.sub = 36, p.riser = true, p.roll = true, p.fade_out = true;
        break;
    }
    return p;
}

// Stereo placement: drums and basses in the middle, the rest spread.
uint8_t channel_pan(int channel) {
    switch (channel) {
    case CH_HAT:
        return 0x68;
    case CH_OPEN:
        return 0x98;
    case CH_PAD1:
        return 0x40;
    case CH_PAD3:
        return 0xC0;
    case CH_ECHO:
        return 0xB8;
    case CH_PLUCK:
        return 0x58;
    case CH_STAB:
        return 0x90;
    default:
        return 0x80;
    }
}

class Composer {
  public:
    explicit Composer(xm::Pattern& pattern) : pattern_(pattern) {}

    void put(int row, int channel, uint8_t n, uint8_t instrument, int volume) {
        xm::Cell& c = pattern_.at(row, channel, CHANNELS);
        c.note = n;
        c.instrument = instrument;
        c.volume = vol(volume);
        // A note with its instrument resets the panning, so the spread rides on each note.
        const uint8_t pan = channel_pan(channel);
        if (pan != 0x80) {
            c.effect = 0x8;
            c.param = pan;
        }
    }
    // A note reached by tone portamento: no new attack, the envelope goes on.
    void glide(int row, int channel, uint8_t n, int volume) {
        xm::Cell& c = pattern_.at(row, channel, CHANNELS);
        c.note = n;
        c.volume = vol(volume);
        c.effect = 0x3;
        c.param = 0xFF;
    }
    void off(int row, int channel) {
        if (row >= ROWS)
            return; // the next phrase's first note ends it
        xm::Cell& c = pattern_.at(row, channel, CHANNELS);
        if (c.note == 0)
            c.note = xm::kNoteOff;
    }
    void effect(int row, int channel, uint8_t type, uint8_t param) {
        xm::Cell& c = pattern_.at(row, channel, CHANNELS);
        c.effect = type;
        c.param = param;
    }

  private:
    xm::Pattern& pattern_;
};

constexpr uint8_t DRUM_NOTE = note(C, 4);
static_assert(FILTERED_DRUM_NOTE == note(C, 5));

int scaled(int volume, int level) {
    return (volume * level + 32) / 64;
}

void compose_drums(Composer& c, const Phrase& p) {
    const uint8_t dn = p.filtered ? static_cast<uint8_t>(FILTERED_DRUM_NOTE) : DRUM_NOTE;
    const auto kick = [&](int row, int v) {
        c.put(row, CH_KICK, dn, INS_KICK, scaled(v, p.drums));
    };
    const auto snare = [&](int row, int v) {
        c.put(row, CH_SNARE, dn, INS_SNARE, scaled(v, p.drums));
    };
    for (int bar = 0; bar < 4; ++bar) {
        const int r0 = bar * 16;
        const bool roll_bar = p.roll && bar >= 2;
        const bool fill_bar = p.fill && bar == 3;
        switch (p.beat) {
        case 1:
            if (bar == 0)
                kick(r0, 64);
            break;
        case 2: // half time: kick on one, snare on three
            kick(r0, 64);
            kick(r0 + 11, 44);
            if (!roll_bar)
                snare(r0 + 8, 58);
            break;
        case 3:
        case 4: // the two-step
            kick(r0, 64);
            kick(r0 + 10, 60);
            if (bar % 2 == 1 && p.beat == 4)
                kick(r0 + 14, 40);
            if (!fill_bar) {
                snare(r0 + 4, 60);
                snare(r0 + 12, 60);
                if (p.beat == 4) {
                    snare(r0 + 7, 18);
                    snare(r0 + 15, 22);
                }
            } else {
                static const int fill_rows[] = {4, 7, 9, 10, 12, 13, 14, 15};
                int v = 36;
                for (int r : fill_rows) {
                    snare(r0 + r, v);
                    v += 4;
                }
            }
            break;
        default:
            break;
        }
        if (roll_bar) {
            const int step = bar == 2 ? 2 : 1;
            for (int r = 0; r < 16; r += step)
                snare(r0 + r, 20 + (bar - 2) * 14 + r * 2);
        }
        for (int r = 0; r < 16; ++r) {
            int v = 0;
            if (p.hats == 1 && r % 2 == 0)
                v = r % 4 == 2 ? 34 : 22;
            if (p.hats == 2)
                v = r % 4 == 2 ? 38 : r % 2 ? 16 : 26;
            if (v)
                c.put(r0 + r, CH_HAT, dn, INS_CLOSED_HAT, std::min(64, scaled(v, p.hat)));
        }
        if (p.hats == 2 && p.beat >= 3)
            c.put(r0 + 6, CH_OPEN, dn, INS_OPEN_HAT, scaled(20, p.hat));
    }
    if (p.crash)
        c.put(0, CH_CRASH, DRUM_NOTE, INS_CRASH, p.beat >= 3 ? 22 : 40);
    if (p.riser)
        c.put(32, CH_RISER, DRUM_NOTE, INS_RISER, 30);
}

// The phrase's global volume: set on its first row (so a song that starts
// over, or a jump to a phrase, finds its level), then a beat at a time
// toward `master_end`. It rides in the kick's effect column, which nothing
// else uses.
void compose_master(Composer& c, const Phrase& p) {
    c.effect(0, CH_KICK, xm::kEffectGlobalVolume, static_cast<uint8_t>(p.master));
    if (!p.master_end)
        return;
    for (int beat = 1; beat < ROWS / 4; ++beat) {
        const int level = p.master + (p.master_end - p.master) * beat / (ROWS / 4 - 1);
        c.effect(beat * 4, CH_KICK, xm::kEffectGlobalVolume, static_cast<uint8_t>(level));
    }
}

void compose_harmony(Composer& c, const Phrase& p) {
    for (int bar = 0; bar < 4; ++bar) {
        const Chord& chord = p.prog[bar];
        const int r0 = bar * 16;
        const int pad = p.fade_out ? p.pad - bar * 6 : p.pad;
        if (p.pad) {
            const int channels[3] = {CH_PAD1, CH_PAD2, CH_PAD3};
            // Each phrase strikes its first chord; the others glide in legato, so
            // the pad swells once a phrase and then holds.
            for (int v = 0; v < 3; ++v) {
                if (bar == 0)
                    c.put(r0, channels[v], chord.pad[v], INS_PAD, pad);
                else
                    c.glide(r0, channels[v], chord.pad[v], pad);
            }
        }
        if (p.sub) {
            c.put(r0, CH_SUB, chord.bass, INS_SUB, p.sub);
            if (p.beat >= 3) {
                // The sub answers the kick's second hit.
                c.put(r0 + 10, CH_SUB, chord.bass, INS_SUB, p.sub);
            }
            c.off(r0 + 15, CH_SUB);
        }
        if (p.reese) {
            static const int pattern[] = {0, 3, 6, 10, 14};
            static const int lengths[] = {3, 3, 3, 4, 2};
            for (int i = 0; i < 5; ++i) {
                const int up = i == 4 ? 12 : 0;
                c.put(r0 + pattern[i], CH_REESE, static_cast<uint8_t>(chord.bass + 12 + up),
                      INS_REESE, i == 0 ? p.reese : p.reese - 6);
                c.off(r0 + pattern[i] + lengths[i], CH_REESE);
            }
        }
        if (p.stab) {
            static const int rows[] = {0, 6, 14};
            for (int r : rows)
                c.put(r0 + r, CH_STAB, static_cast<uint8_t>(chord.bass + 36), INS_STAB,
                      r == 0 ? p.stab : p.stab - 8);
        }
        if (p.pluck) {
            for (int r = 0; r < 16; r += 2) {
                const int octave = (r / 8) * 12;
                c.put(r0 + r, CH_PLUCK, static_cast<uint8_t>(chord.arp[(r / 2) % 4] + octave),
                      INS_PLUCK, r % 4 == 0 ? p.pluck : p.pluck - 8);
            }
        }
    }
}

void compose_lead(Composer& c, const Phrase& p) {
    if (!p.lead)
        return;
    for (const MelodyNote& m : *p.lead) {
        int row = m.row, length = m.length;
        if (p.half_lead) {
            // Half speed: phrase part 0 plays the melody's first two bars, part 1 the rest.
            const int start = p.half_part * 32;
            if (m.row < start || m.row >= start + 32)
                continue;
            row = (m.row - start) * 2;
            length = m.length * 2;
        }
        c.put(row, CH_LEAD, m.pitch, INS_LEAD, p.lead_volume);
        if (row + length < ROWS)
            c.off(row + length, CH_LEAD);
        if (row + 3 < ROWS) {
            c.put(row + 3, CH_ECHO, m.pitch, INS_LEAD, p.echo);
            if (row + 3 + length < ROWS)
                c.off(row + 3 + length, CH_ECHO);
        }
    }
}

} // namespace

const std::vector<SyncEntry>& sync_table() {
    return SYNC_TABLE;
}
int music_restart_order() {
    return RESTART;
}
int music_order_count() {
    return ORDERS;
}

Bytes make_module() {
    xm::Module m;
    m.name = "afterglow";
    m.tracker = "afterglow-data";
    m.channels = CHANNELS;
    m.tempo = MUSIC_TICKS_PER_ROW;
    m.bpm = MUSIC_BPM;
    m.restart = RESTART;
    m.linear_frequencies = true;
    m.instruments = make_instruments();
    for (int order = 0; order < ORDERS; ++order) {
        xm::Pattern pattern(ROWS, CHANNELS);
        Composer c(pattern);
        const Phrase p = phrase_of(order);
        compose_drums(c, p);
        compose_harmony(c, p);
        compose_lead(c, p);
        compose_master(c, p);
        for (const SyncEntry& s : SYNC_TABLE)
            if (s.order == order)
                c.effect(s.row, CH_SYNC, xm::kEffectSync, s.value);
        m.patterns.push_back(std::move(pattern));
        m.orders.push_back(static_cast<uint8_t>(order));
    }
    return xm::write_xm(m);
}

} // namespace datagen
