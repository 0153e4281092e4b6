// xm_test.cpp: the XM writer and the sync reader, with libxmp as the referee.
#include <gtest/gtest.h>
#include <xmp.h>

#include <stdexcept>

#include "kit/sync_reader.h"
#include "kit_fixture.h"

namespace {

using namespace kit_test;

// Owns one libxmp context for the length of a scope. Tests check loaded first, because module()
// and event() follow pointers that a failed load does not fill in.
struct Player {
    xmp_context ctx = xmp_create_context();
    int loaded = -1;
    explicit Player(const std::vector<uint8_t>& bytes) {
        // libxmp returns 0 on success and a negative code on failure, so the initial -1 also reads
        // as not loaded.
        loaded = xmp_load_module_from_memory(ctx, bytes.data(), static_cast<long>(bytes.size()));
    }
    ~Player() {
        // A module may be released only after a successful load. The context is freed either way,
        // and last, since the module lives inside it.
        if (loaded == 0)
            xmp_release_module(ctx);
        xmp_free_context(ctx);
    }
    // The returned pointer belongs to the context and must not be used once the Player has gone
    // out of scope.
    xmp_module* module() {
        xmp_module_info info;
        xmp_get_module_info(ctx, &info);
        return info.mod;
    }
    // libxmp stores events by track, not by pattern: a pattern holds one track number per channel,
    // and the track holds the rows. Nothing is range-checked here, so the caller must pass indices
    // that the module has.
    const xmp_event& event(int pattern, int row, int channel) {
        xmp_module* mod = module();
        const int track = mod->xxp[pattern]->index[channel];
        return mod->xxt[track]->event[row];
    }
};

// Builds the module that most of the tests share. Its values are repeated as literals in those
// tests, so a change here must be carried over to their expectations.
xm::Module rich_module() {
    xm::Module m = base_module(3, 32, 4, 5, 140);
    m.name = "round trip";
    m.restart = 1;
    // The orders repeat pattern 2 and are not ascending, so an order list that was sorted, or
    // mixed up with pattern numbers, would show.
    m.orders = {0, 2, 1, 2};
    // The arguments are pattern, row, channel and parameter. The calls run in file order (pattern,
    // then row, then channel), which is the order the sync list is compared in. Row 31 with
    // channel 3 is the last cell of a 32 x 4 pattern.
    put_sync(m, 0, 3, 1, 0x12);
    put_sync(m, 1, 31, 3, 0xF0);
    put_sync(m, 2, 0, 0, 0x01); // shares the cell with the note of row 0
    put_sync(m, 2, 0, 2, 0x02);
    xm::Cell& full = m.patterns[1].at(7, 2, m.channels);
    full = {61, 1, 0x30, 0x0A, 0x04}; // all five fields: the unpacked form
    xm::Instrument second = sine_instrument(32);
    second.name = "two samples";
    second.samples.push_back(second.samples[0]);
    second.samples[1].loop = xm::LoopType::PingPong;
    second.samples[1].relative_note = -12;
    second.samples[1].finetune = -16;
    // Notes 0 to 47 stay on sample 0 and 48 to 95 go to sample 1, so the round trip can probe one
    // index on either side of the split.
    second.sample_for_note.fill(0);
    for (int n = 48; n < 96; ++n)
        second.sample_for_note[n] = 1;
    second.volume_envelope.enabled = true;
    // Points are pairs of frame and value. The sustain point is an index into this list, so 1
    // means the point at frame 10.
    second.volume_envelope.points = {{0, 64}, {10, 32}, {40, 0}};
    second.volume_envelope.sustain = true;
    second.volume_envelope.sustain_point = 1;
    second.panning_envelope.enabled = true;
    second.panning_envelope.points = {{0, 0}, {20, 64}};
    second.panning_envelope.loop = true;
    second.panning_envelope.loop_start = 0;
    second.panning_envelope.loop_end = 1;
    second.fadeout = 0x200;
    m.instruments.push_back(second);
    m.instruments.push_back(xm::Instrument{}); // an instrument without samples
    return m;
}

// Writes the rich module and compares what libxmp decodes with the source. The raw numbers differ
// where libxmp keeps a value in its own scale, and those expectations spell out the conversion.
TEST(XmWriter, RoundTripThroughLibxmp) {
    const xm::Module m = rich_module();
    const std::vector<uint8_t> bytes = xm::write_xm(m);
    Player p(bytes);
    ASSERT_EQ(p.loaded, 0);
    xmp_module* mod = p.module();
    EXPECT_STREQ(mod->name, "round trip");
    EXPECT_EQ(mod->chn, 4);
    EXPECT_EQ(mod->pat, 3 + 1); // libxmp adds one empty pattern of its own
    EXPECT_EQ(mod->ins, 3);
    EXPECT_EQ(mod->len, 4);
    EXPECT_EQ(mod->rst, 1);
    EXPECT_EQ(mod->spd, 5);
    EXPECT_EQ(mod->bpm, 140);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(mod->xxo[i], m.orders[i]);
    EXPECT_EQ(mod->xxp[1]->rows, 32);
    const xmp_event& full = p.event(1, 7, 2);
    EXPECT_EQ(full.note, 61 + 12); // libxmp counts notes from C-0 an octave lower
    EXPECT_EQ(full.ins, 1);
    // Volume column bytes from 0x10 to 0x50 set volumes 0 to 64. libxmp keeps the volume plus one,
    // so that 0 can mean no volume: 0x30 is volume 32 and is stored as 33.
    EXPECT_EQ(full.vol, 0x30 - 0x0F);
    EXPECT_EQ(full.fxt, 0x0A);
    EXPECT_EQ(full.fxp, 0x04);
    const xmp_instrument& second = mod->xxi[1];
    EXPECT_EQ(second.nsm, 2);
    // libxmp keeps twice the fadeout of the file, here 0x400.
    EXPECT_EQ(second.rls, 0x200 * 2);
    EXPECT_EQ(second.aei.npt, 3);
    EXPECT_EQ(second.aei.flg & (XMP_ENVELOPE_ON | XMP_ENVELOPE_SUS),
              XMP_ENVELOPE_ON | XMP_ENVELOPE_SUS);
    // The envelope data is a flat array of frame and value pairs, so point n sits at 2n and 2n +
    // 1.
    EXPECT_EQ(second.aei.data[2], 10); // second point: frame 10, value 32
    EXPECT_EQ(second.aei.data[3], 32);
    EXPECT_EQ(second.pei.flg & XMP_ENVELOPE_LOOP, XMP_ENVELOPE_LOOP);
    EXPECT_EQ(second.sub[1].xpo, -12);
    EXPECT_EQ(second.sub[1].fin, -16);
    // The note map carries the same shift of 12 as the events. Index 60 is in the upper half given
    // to sample 1, and index 10 is in the half left on sample 0.
    EXPECT_EQ(second.map[12 + 60].ins, 1);
    EXPECT_EQ(second.map[12 + 10].ins, 0);
    // A sub-instrument refers to its sample by a number in the module-wide list, not by its
    // position within the instrument.
    const xmp_sample& looped = mod->xxs[second.sub[1].sid];
    EXPECT_TRUE(looped.flg & XMP_SAMPLE_16BIT);
    EXPECT_TRUE(looped.flg & XMP_SAMPLE_LOOP_BIDIR);
    // The length counts sample values, not bytes: 32 values of 16 bits take 64 bytes.
    EXPECT_EQ(looped.len, 32);
    // libxmp hands out sample data as bytes. By now it has undone the delta coding of the format,
    // so the values compare directly with the source samples.
    const auto* data = reinterpret_cast<const int16_t*>(looped.data);
    for (int i = 0; i < 32; ++i)
        ASSERT_EQ(data[i], m.instruments[1].samples[1].data[i]) << i;
    EXPECT_EQ(mod->xxi[2].nsm, 0);
}

// Reads the same module with the kit's own reader and checks the header fields, the full sync list
// and the lookup by row.
TEST(XmWriter, SyncReaderListsEveryW) {
    const xm::Module m = rich_module();
    const std::vector<uint8_t> bytes = xm::write_xm(m);
    kit::XmLayout layout;
    ASSERT_EQ(kit::read_xm_layout(bytes.data(), bytes.size(), layout), kit::XmReadError::None);
    EXPECT_EQ(layout.channels, 4);
    EXPECT_EQ(layout.restart, 1);
    EXPECT_EQ(layout.tempo, 5);
    EXPECT_EQ(layout.bpm, 140);
    EXPECT_EQ(layout.orders, m.orders);
    EXPECT_EQ(layout.pattern_rows, (std::vector<int>{32, 32, 32}));
    EXPECT_EQ(layout.instruments, 3);
    struct Want {
        int pattern, row, channel, param;
    };
    const Want want[] = {{0, 3, 1, 0x12}, {1, 31, 3, 0xF0}, {2, 0, 0, 0x01}, {2, 0, 2, 0x02}};
    // The loop below indexes layout.syncs by the size of the wanted list, so a different count has
    // to stop the test here.
    ASSERT_EQ(layout.syncs.size(), std::size(want));
    for (std::size_t i = 0; i < std::size(want); ++i) {
        EXPECT_EQ(layout.syncs[i].pattern, want[i].pattern) << i;
        EXPECT_EQ(layout.syncs[i].row, want[i].row) << i;
        EXPECT_EQ(layout.syncs[i].channel, want[i].channel) << i;
        EXPECT_EQ(layout.syncs[i].param, want[i].param) << i;
        // effect_offset counts from the start of the file and points at the effect byte itself,
        // where a W is stored as 32.
        EXPECT_EQ(bytes[layout.syncs[i].effect_offset], 32) << i;
    }
    // Row 0 of pattern 2 holds syncs in channels 0 and 2, which must come back as one run in
    // channel order. A row without syncs gives a count of 0.
    const kit::RowSyncs row = kit::syncs_of_row(layout, 2, 0);
    ASSERT_EQ(row.count, 2u);
    EXPECT_EQ(row.first[0].channel, 0);
    EXPECT_EQ(row.first[1].channel, 2);
    EXPECT_EQ(kit::syncs_of_row(layout, 2, 1).count, 0u);
    EXPECT_EQ(kit::syncs_of_row(layout, 1, 31).count, 1u);
}

// The kit hands libxmp a copy with the syncs cleared: no W survives as an
// arpeggio (libxmp reads effect 32 as effect 0 with the parameter kept) or as
// anything else, and every other cell is untouched.
TEST(XmWriter, SilencedCopyKeepsNoSync) {
    const xm::Module m = rich_module();
    std::vector<uint8_t> bytes = xm::write_xm(m);
    {
        Player raw(bytes); // what libxmp would play without the kit's care
        ASSERT_EQ(raw.loaded, 0);
        EXPECT_EQ(raw.event(0, 3, 1).fxt, 0);
        EXPECT_EQ(raw.event(0, 3, 1).fxp, 0x12);
    }
    kit::XmLayout layout;
    ASSERT_EQ(kit::read_xm_layout(bytes.data(), bytes.size(), layout), kit::XmReadError::None);
    // Silencing edits the bytes in place through the offsets in the layout, so the layout must
    // have been read from these same bytes.
    kit::silence_syncs(bytes, layout);
    Player p(bytes);
    ASSERT_EQ(p.loaded, 0);
    for (std::size_t pat = 0; pat < m.patterns.size(); ++pat)
        for (int row = 0; row < m.patterns[pat].rows; ++row)
            for (int ch = 0; ch < m.channels; ++ch) {
                // Cells are stored row by row: with 4 channels, row 7 channel 2 is cell 7 * 4 + 2
                // = 30.
                const xm::Cell& cell =
                    m.patterns[pat].cells[static_cast<std::size_t>(row) * m.channels + ch];
                const xmp_event& e = p.event(static_cast<int>(pat), row, ch);
                if (cell.effect == xm::kEffectSync) {
                    EXPECT_EQ(e.fxt, 0) << pat << ":" << row << ":" << ch;
                    EXPECT_EQ(e.fxp, 0) << pat << ":" << row << ":" << ch;
                } else {
                    EXPECT_EQ(e.fxt, cell.effect);
                    EXPECT_EQ(e.fxp, cell.param);
                }
                // An empty note is 0 on both sides and must not be shifted to 12. Cell (2, 0, 0)
                // has a note as well as a sync, so this also shows that silencing leaves the note
                // alone.
                EXPECT_EQ(e.note, cell.note ? cell.note + 12 : 0);
                EXPECT_EQ(e.ins, cell.instrument);
            }
}

// Breaks one field at a time in a module that is otherwise valid. The last line writes the
// unchanged module, which shows that the throws come from the changes.
TEST(XmWriter, RejectsWhatTheFormatCannotHold) {
    // Takes any callable that edits a module. A fresh module is built for each call, so the
    // changes do not add up.
    const auto rejects = [](auto change) {
        xm::Module m = base_module(2);
        change(m);
        EXPECT_THROW(xm::write_xm(m), std::invalid_argument);
    };
    rejects([](xm::Module& m) { m.channels = 0; });
    rejects([](xm::Module& m) { m.channels = 33; });
    // Two patterns are numbered 0 and 1, so order entry 2 names a pattern that does not exist.
    rejects([](xm::Module& m) { m.orders = {0, 2}; });
    rejects([](xm::Module& m) { m.orders.clear(); });
    rejects([](xm::Module& m) { m.restart = 2; });
    rejects([](xm::Module& m) { m.bpm = 31; });
    rejects([](xm::Module& m) { m.tempo = 0; });
    rejects([](xm::Module& m) { m.patterns[0].rows = 257; });
    // The cell count must be exactly rows times channels; 33 cells are one more than 16 rows of 2
    // need.
    rejects([](xm::Module& m) { m.patterns[0].cells.resize(16 * 2 + 1); });
    // Effects run from 0 to 9 and then A to Z, which makes Z number 35 and 36 the first value
    // without a letter.
    rejects([](xm::Module& m) { m.patterns[0].cells[0].effect = 36; });
    rejects([](xm::Module& m) { m.instruments[0].samples[0].loop_length = 65; });
    // An XM envelope has room for 12 points.
    rejects([](xm::Module& m) { m.instruments[0].volume_envelope.points.resize(13); });
    rejects([](xm::Module& m) { m.instruments[0].sample_for_note[5] = 1; });
    EXPECT_NO_THROW(xm::write_xm(base_module(2)));
}

// Hand-made pattern data: unpacked cells, a packed W without a parameter byte,
// and packed data that stops short of rows x channels.
std::vector<uint8_t> one_pattern_file(const std::vector<uint8_t>& packed, int rows, int channels) {
    xm::Module m = base_module(1, rows, channels);
    // Without instruments the pattern is the last thing in the file, so its data can be cut off
    // and replaced without moving anything that follows.
    m.instruments.clear();
    m.patterns[0] = xm::Pattern(rows, channels);
    std::vector<uint8_t> bytes = xm::write_xm(m);
    // The header size field sits at offset 60 and counts itself in its 276 bytes, so the first
    // pattern starts at 336.
    const std::size_t pattern_at = 60 + 276;
    // Keeps the 9-byte pattern header, whose row count stays valid, and drops the packed data the
    // writer produced.
    bytes.resize(pattern_at + 9);
    // The packed size is a 16-bit little-endian field at offset 7 of the pattern header. It must
    // match the bytes appended below, so packed may hold at most 65535.
    bytes[pattern_at + 7] = static_cast<uint8_t>(packed.size());
    bytes[pattern_at + 8] = static_cast<uint8_t>(packed.size() >> 8);
    bytes.insert(bytes.end(), packed.begin(), packed.end());
    return bytes;
}

// A first byte with the top bit set is a mask of the fields that follow; without that bit it is
// the note of a full five-byte cell. The cells below take 5, 2, 1 and 4 bytes.
TEST(SyncReader, UnpackedAndPackedCells) {
    // row 0: ch0 unpacked W 0x55 with a note; ch1 packed effect-only W (param 0)
    // row 1: ch0 empty; ch1 packed W 0x21 with volume
    const std::vector<uint8_t> packed = {
        49, 1, 0, 32, 0x55, 0x80 | 0x08, 32, 0x80, 0x80 | 0x04 | 0x08 | 0x10, 0x40, 32, 0x21};
    const std::vector<uint8_t> bytes = one_pattern_file(packed, 2, 2);
    kit::XmLayout layout;
    ASSERT_EQ(kit::read_xm_layout(bytes.data(), bytes.size(), layout), kit::XmReadError::None);
    ASSERT_EQ(layout.syncs.size(), 3u);
    EXPECT_EQ(layout.syncs[0].param, 0x55);
    EXPECT_EQ(layout.syncs[1].param, 0);
    // This cell has no parameter byte in the file, so there is no offset to report and the
    // parameter counts as 0.
    EXPECT_EQ(layout.syncs[1].param_offset, kit::SyncCell::npos);
    EXPECT_EQ(layout.syncs[2].row, 1);
    EXPECT_EQ(layout.syncs[2].channel, 1);
    EXPECT_EQ(layout.syncs[2].param, 0x21);
    std::vector<uint8_t> silenced = bytes;
    // Silencing has to cope with the cell that has no parameter byte: it can clear the effect, but
    // there is nothing further to write.
    kit::silence_syncs(silenced, layout);
    Player p(silenced);
    ASSERT_EQ(p.loaded, 0);
    EXPECT_EQ(p.event(0, 0, 0).fxt, 0);
    EXPECT_EQ(p.event(0, 0, 0).fxp, 0);
    EXPECT_EQ(p.event(0, 0, 0).note, 49 + 12);
    EXPECT_EQ(p.event(0, 1, 1).fxp, 0);
    // The volume column shares a cell with a silenced W and must survive: 0x40 is volume 48,
    // stored as 49.
    EXPECT_EQ(p.event(0, 1, 1).vol, 0x40 - 0x0F);
}

// Data that ends between cells and data that ends inside a cell are both refused. For the first,
// libxmp is asked too and must agree.
TEST(SyncReader, ShortPackedDataIsRejectedLikeThePlayerDoes) {
    const std::vector<uint8_t> packed = {0x80, 0x80, 0x80}; // 3 of 4 cells
    const std::vector<uint8_t> bytes = one_pattern_file(packed, 2, 2);
    kit::XmLayout layout;
    EXPECT_EQ(kit::read_xm_layout(bytes.data(), bytes.size(), layout),
              kit::XmReadError::BadPattern);
    Player p(bytes);
    EXPECT_NE(p.loaded, 0);
    // The last mask announces an effect and a parameter, but the data ends after the effect byte.
    const std::vector<uint8_t> cut_cell = {0x80, 0x80, 0x80, 0x80 | 0x08 | 0x10, 32};
    const std::vector<uint8_t> bytes2 = one_pattern_file(cut_cell, 2, 2);
    EXPECT_EQ(kit::read_xm_layout(bytes2.data(), bytes2.size(), layout),
              kit::XmReadError::BadPattern);
}

// Overwrites one 16-bit header field at a time in a valid file and checks which error is reported.
TEST(SyncReader, HeaderFieldsOutOfRange) {
    const std::vector<uint8_t> good = xm::write_xm(base_module(2));
    struct Case {
        std::size_t offset;
        uint16_t value;
        kit::XmReadError want;
    };
    // By offset: 58 version, 60 header size, 64 song length, 66 restart, 68 channels, 70 patterns,
    // 72 instruments, 76 tempo, 78 BPM. In the last row 64 channels pass the header check, but the
    // pattern data was packed for fewer channels and runs out.
    const Case cases[] = {
        {58, 0x0103, kit::XmReadError::Unsupported}, {64, 257, kit::XmReadError::BadHeader},
        {66, 256, kit::XmReadError::BadHeader},      {68, 0, kit::XmReadError::BadHeader},
        {68, 65, kit::XmReadError::BadHeader},       {70, 257, kit::XmReadError::BadHeader},
        {72, 256, kit::XmReadError::BadHeader},      {76, 32, kit::XmReadError::BadHeader},
        {78, 31, kit::XmReadError::BadHeader},       {60, 19, kit::XmReadError::BadHeader},
        {60, 277, kit::XmReadError::BadHeader},      {68, 64, kit::XmReadError::BadPattern},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = good;
        bytes[c.offset] = static_cast<uint8_t>(c.value);
        bytes[c.offset + 1] = static_cast<uint8_t>(c.value >> 8);
        kit::XmLayout layout;
        EXPECT_EQ(kit::read_xm_layout(bytes.data(), bytes.size(), layout), c.want)
            << "offset " << c.offset << " value " << c.value;
    }
}

// Every prefix of a valid file is refused as truncated (or not XM when even
// the signature is cut), and never read beyond.
TEST(SyncReader, EveryTruncationIsRefused) {
    // The signature is 17 bytes long. From there on the file is recognised as XM, so the expected
    // error changes from NotXm to Truncated.
    const std::vector<uint8_t> bytes = xm::write_xm(rich_module());
    kit::XmLayout layout;
    for (std::size_t n = 0; n < bytes.size(); ++n) {
        // Copying the prefix into a vector of its own gives it an exact end, so a memory checker
        // can notice a read past it. For n = 0 the vector is empty and data() may be null.
        const std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<long>(n));
        const kit::XmReadError e = kit::read_xm_layout(cut.data(), cut.size(), layout);
        if (n < 17) {
            ASSERT_EQ(e, kit::XmReadError::NotXm) << n;
        } else {
            ASSERT_EQ(e, kit::XmReadError::Truncated) << n;
        }
    }
    // The same layout object went through all the failed reads, and a complete file must still
    // load into it.
    EXPECT_EQ(kit::read_xm_layout(bytes.data(), bytes.size(), layout), kit::XmReadError::None);
}

// Sets the size fields of the first pattern header to values the file cannot satisfy. Lengths
// beyond the end count as truncation, an impossible row count as a bad pattern.
TEST(SyncReader, PatternSizesBeyondTheFile) {
    std::vector<uint8_t> bytes = xm::write_xm(base_module(1));
    const std::size_t pattern_at = 60 + 276;
    kit::XmLayout layout;
    std::vector<uint8_t> huge_header = bytes;
    // Offset 3 is the top byte of the 32-bit header length. Added to a position, such a value
    // could overflow a signed 32-bit sum.
    huge_header[pattern_at + 3] = 0x7F; // header length near 2 GiB
    EXPECT_EQ(kit::read_xm_layout(huge_header.data(), huge_header.size(), layout),
              kit::XmReadError::Truncated);
    std::vector<uint8_t> huge_data = bytes;
    huge_data[pattern_at + 7] = 0xFF;
    huge_data[pattern_at + 8] = 0xFF;
    EXPECT_EQ(kit::read_xm_layout(huge_data.data(), huge_data.size(), layout),
              kit::XmReadError::Truncated);
    std::vector<uint8_t> many_rows = bytes;
    many_rows[pattern_at + 6] = 0x10; // 4112 rows
    EXPECT_EQ(kit::read_xm_layout(many_rows.data(), many_rows.size(), layout),
              kit::XmReadError::BadPattern);
}

// A row count of 0 stands for 256. The packed data still covers 256 rows, so the sync in row 255
// is found only if the reader goes through all of them.
TEST(SyncReader, ZeroRowsMeans256LikeThePlayer) {
    xm::Module m = base_module(1, 256, 1);
    put_sync(m, 0, 255, 0, 0x77);
    std::vector<uint8_t> bytes = xm::write_xm(m);
    bytes[60 + 276 + 5] = 0;
    bytes[60 + 276 + 6] = 0;
    kit::XmLayout layout;
    ASSERT_EQ(kit::read_xm_layout(bytes.data(), bytes.size(), layout), kit::XmReadError::None);
    EXPECT_EQ(layout.pattern_rows[0], 256);
    ASSERT_EQ(layout.syncs.size(), 1u);
    EXPECT_EQ(layout.syncs[0].row, 255);
    Player p(bytes);
    ASSERT_EQ(p.loaded, 0);
    EXPECT_EQ(p.module()->xxp[0]->rows, 256);
}

TEST(SyncReader, RandomBytesNeverCrash) {
    // The fixed seed makes a failure repeatable.
    std::mt19937 rng(7);
    const std::vector<uint8_t> good = xm::write_xm(rich_module());
    kit::XmLayout layout;
    for (int i = 0; i < 2000; ++i) {
        std::vector<uint8_t> bytes = good;
        // Overwrites 1 to 8 bytes; about a quarter of the files are also cut to a random shorter
        // length, possibly 0.
        const int flips = 1 + static_cast<int>(rng() % 8);
        for (int f = 0; f < flips; ++f)
            bytes[rng() % bytes.size()] = static_cast<uint8_t>(rng());
        if (rng() % 4 == 0)
            bytes.resize(rng() % bytes.size());
        // Damaged input may give any error or even load. When it loads, the sync offsets must lie
        // inside the buffer, because silencing writes through them.
        if (kit::read_xm_layout(bytes.data(), bytes.size(), layout) == kit::XmReadError::None) {
            for (const kit::SyncCell& s : layout.syncs)
                ASSERT_LT(s.effect_offset, bytes.size());
        }
    }
}

} // namespace
