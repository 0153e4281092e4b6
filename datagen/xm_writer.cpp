// xm_writer.cpp: module description -> XM 1.04 bytes.
#include "datagen/xm_writer.h"

#include <fstream>
#include <stdexcept>

namespace datagen::xm {
namespace {

// Turns a Module into the bytes of an XM file. write_xm first has check test the whole
// description, then appends the header, the patterns and the instruments, in that order, to one
// growing Out buffer, which stores integers low byte first on any host. The writers cast to 8 and
// 16 bits and rely on the ranges check has enforced. A pattern's packed size is known only after
// its cells are written, so it goes in as 0 and is patched. write_xm_file puts the finished bytes
// on disk.
class Out {
  public:
    void u8(unsigned v) { bytes_.push_back(static_cast<uint8_t>(v)); }
    void u16(unsigned v) {
        u8(v & 0xFF);
        u8((v >> 8) & 0xFF);
    }
    void u32(uint32_t v) {
        u16(v & 0xFFFF);
        u16(v >> 16);
    }
    // Cuts s at width or fills up with zeros, so a full field has no terminator.
    void text(const std::string& s, std::size_t width) {
        for (std::size_t i = 0; i < width; ++i)
            u8(i < s.size() ? static_cast<uint8_t>(s[i]) : 0);
    }
    void zeros(std::size_t n) { bytes_.insert(bytes_.end(), n, 0); }
    std::size_t size() const { return bytes_.size(); }
    void patch16(std::size_t at, unsigned v) {
        bytes_[at] = static_cast<uint8_t>(v & 0xFF);
        bytes_[at + 1] = static_cast<uint8_t>((v >> 8) & 0xFF);
    }
    std::vector<uint8_t> take() { return std::move(bytes_); }

  private:
    std::vector<uint8_t> bytes_;
};

void require(bool ok, const std::string& what) {
    if (!ok)
        throw std::invalid_argument("xm writer: " + what);
}

// Points are checked even when the envelope is disabled, because envelope_points writes them
// either way. Frames must rise strictly: 0, 2, 40 passes and 0, 2, 2 throws.
void check_envelope(const Envelope& e, const std::string& where) {
    require(e.points.size() <= kMaxEnvelopePoints, where + ": more than 12 envelope points");
    for (std::size_t i = 0; i < e.points.size(); ++i) {
        require(e.points[i].value <= 64, where + ": envelope value above 64");
        if (i > 0)
            require(e.points[i].frame > e.points[i - 1].frame,
                    where + ": envelope frames not increasing");
    }
    if (e.enabled)
        require(!e.points.empty(), where + ": enabled envelope without points");
    if (e.sustain)
        require(e.sustain_point < e.points.size(), where + ": sustain point beyond the points");
    if (e.loop)
        require(e.loop_start <= e.loop_end && e.loop_end < e.points.size(),
                where + ": loop points beyond the points");
}

void check(const Module& m) {
    require(m.channels >= 1 && m.channels <= kMaxChannels, "channel count out of 1..32");
    require(m.tempo >= 1 && m.tempo <= 31, "tempo out of 1..31");
    require(m.bpm >= 32 && m.bpm <= 255, "BPM out of 32..255");
    require(!m.orders.empty() && m.orders.size() <= kMaxOrders, "order table length out of 1..256");
    require(m.restart < m.orders.size(), "restart position beyond the order table");
    require(!m.patterns.empty() && m.patterns.size() <= kMaxPatterns,
            "pattern count out of 1..256");
    require(m.instruments.size() <= kMaxInstruments, "more than 128 instruments");
    for (std::size_t i = 0; i < m.orders.size(); ++i)
        require(m.orders[i] < m.patterns.size(),
                "order " + std::to_string(i) + " names a missing pattern");
    for (std::size_t p = 0; p < m.patterns.size(); ++p) {
        const Pattern& pat = m.patterns[p];
        const std::string where = "pattern " + std::to_string(p);
        require(pat.rows >= 1 && pat.rows <= kMaxRows, where + ": rows out of 1..256");
        require(pat.cells.size() <= static_cast<std::size_t>(pat.rows) * m.channels,
                where + ": more cells than rows x channels");
        for (const Cell& c : pat.cells) {
            require(c.note <= kNoteOff, where + ": note above 97");
            require(c.instrument <= m.instruments.size() || c.instrument == 0,
                    where + ": cell names a missing instrument");
            require(c.effect <= 35, where + ": effect type above 35");
        }
    }
    for (std::size_t i = 0; i < m.instruments.size(); ++i) {
        const Instrument& ins = m.instruments[i];
        const std::string where = "instrument " + std::to_string(i + 1);
        require(ins.samples.size() <= kMaxSamples, where + ": more than 16 samples");
        require(ins.fadeout <= 0xFFF, where + ": fadeout above 0xFFF");
        check_envelope(ins.volume_envelope, where + " volume");
        check_envelope(ins.panning_envelope, where + " panning");
        // The map starts as zeros, so an instrument without samples passes only with that
        // untouched map; with two samples, 0 and 1 are valid.
        for (uint8_t s : ins.sample_for_note)
            require(s < ins.samples.size() || (ins.samples.empty() && s == 0),
                    where + ": note map names a missing sample");
        for (const Sample& s : ins.samples) {
            require(s.volume <= 64, where + ": sample volume above 64");
            // The length is stored in bytes in a 32-bit field; doubled, this limit gives
            // 2147483646 and still fits.
            require(s.data.size() <= 0x3FFFFFFF, where + ": sample too long");
            // The start is tested first so that the subtraction can't wrap, as start + length
            // could in 32 bits. With 100 samples and a start of 40, a length of 60 passes and 61
            // throws.
            if (s.loop != LoopType::None && s.loop_length > 0)
                require(s.loop_start <= s.data.size() &&
                            s.loop_length <= s.data.size() - s.loop_start,
                        where + ": loop beyond the sample");
        }
    }
}

// The field takes 48 bytes whatever the number of points, so unused slots are zeros; the real
// counts are written after both envelopes.
void envelope_points(Out& out, const Envelope& e) {
    for (int i = 0; i < kMaxEnvelopePoints; ++i) {
        if (static_cast<std::size_t>(i) < e.points.size()) {
            out.u16(e.points[i].frame);
            out.u16(e.points[i].value);
        } else {
            out.u32(0);
        }
    }
}

unsigned envelope_type(const Envelope& e) {
    return (e.enabled ? 1u : 0u) | (e.sustain ? 2u : 0u) | (e.loop ? 4u : 0u);
}

void write_pattern(Out& out, const Pattern& pat, int channels) {
    out.u32(9); // pattern header length
    out.u8(0);  // packing type
    out.u16(static_cast<unsigned>(pat.rows));
    const std::size_t size_at = out.size();
    out.u16(0); // packed size, patched below
    // Taken after the size field, since the packed size counts only the cell bytes and not the
    // header.
    const std::size_t start = out.size();
    const std::size_t cells = static_cast<std::size_t>(pat.rows) * channels;
    for (std::size_t i = 0; i < cells; ++i) {
        const Cell c = i < pat.cells.size() ? pat.cells[i] : Cell{};
        // One bit for each field that isn't 0; absent fields read back as 0. A cell with only note
        // 49 and instrument 1 has mask 3 and packs to 0x83, 49, 1.
        const unsigned mask = (c.note ? 0x01u : 0u) | (c.instrument ? 0x02u : 0u) |
                              (c.volume ? 0x04u : 0u) | (c.effect ? 0x08u : 0u) |
                              (c.param ? 0x10u : 0u);
        // Readers tell the two forms apart by the first byte's top bit. check holds notes to 97,
        // so a plain cell never sets it.
        if (mask == 0x1F) { // every field: the plain five-byte form is as short
            out.u8(c.note);
            out.u8(c.instrument);
            out.u8(c.volume);
            out.u8(c.effect);
            out.u8(c.param);
            continue;
        }
        out.u8(0x80 | mask);
        if (c.note)
            out.u8(c.note);
        if (c.instrument)
            out.u8(c.instrument);
        if (c.volume)
            out.u8(c.volume);
        if (c.effect)
            out.u8(c.effect);
        if (c.param)
            out.u8(c.param);
    }
    const std::size_t packed = out.size() - start;
    // A cell takes at most 5 bytes, so the largest pattern check lets through needs 256 * 32 * 5 =
    // 40960; this test matters if those limits grow.
    require(packed <= 0xFFFF, "packed pattern larger than 65535 bytes");
    out.patch16(size_at, static_cast<unsigned>(packed));
}

void write_instrument(Out& out, const Instrument& ins) {
    const bool has_samples = !ins.samples.empty();
    // The size counts from this field itself. Without samples the header ends after the sample
    // count: 4 + 22 + 1 + 2 = 29. The fields up to the 22 zeros add 234 and make 263, so a field
    // added there must change the number.
    out.u32(has_samples ? 263 : 29);
    out.text(ins.name, 22);
    out.u8(0);
    out.u16(static_cast<unsigned>(ins.samples.size()));
    if (!has_samples)
        return;
    out.u32(40); // sample header size
    for (uint8_t s : ins.sample_for_note)
        out.u8(s);
    envelope_points(out, ins.volume_envelope);
    envelope_points(out, ins.panning_envelope);
    out.u8(static_cast<unsigned>(ins.volume_envelope.points.size()));
    out.u8(static_cast<unsigned>(ins.panning_envelope.points.size()));
    out.u8(ins.volume_envelope.sustain_point);
    out.u8(ins.volume_envelope.loop_start);
    out.u8(ins.volume_envelope.loop_end);
    out.u8(ins.panning_envelope.sustain_point);
    out.u8(ins.panning_envelope.loop_start);
    out.u8(ins.panning_envelope.loop_end);
    out.u8(envelope_type(ins.volume_envelope));
    out.u8(envelope_type(ins.panning_envelope));
    out.u8(ins.vibrato_type);
    out.u8(ins.vibrato_sweep);
    out.u8(ins.vibrato_depth);
    out.u8(ins.vibrato_rate);
    out.u16(ins.fadeout);
    out.zeros(22);
    // The headers of all samples come first and their data follows in the second loop, in the same
    // order; a reader finds each sample's data by adding up the lengths.
    for (const Sample& s : ins.samples) {
        const bool looped = s.loop != LoopType::None && s.loop_length > 0;
        // Lengths and loop points are kept in samples but stored in bytes: 1000 samples give 2000.
        out.u32(static_cast<uint32_t>(s.data.size() * 2));
        out.u32(looped ? s.loop_start * 2 : 0);
        out.u32(looped ? s.loop_length * 2 : 0);
        out.u8(s.volume);
        out.u8(static_cast<uint8_t>(s.finetune));
        // 0x10 marks 16-bit data, so a forward loop gives 0x11 and an unlooped sample 0x10.
        out.u8((looped ? static_cast<unsigned>(s.loop) : 0u) | 0x10u);
        out.u8(s.panning);
        out.u8(static_cast<uint8_t>(s.relative_note));
        out.u8(0);
        out.text(s.name, 22);
    }
    for (const Sample& s : ins.samples) {
        // Samples are stored as differences that wrap modulo 65536: 100, 300, -50 becomes 100,
        // 200, 65186. previous starts again at 0 for each sample, as the reader's running sum
        // does.
        uint16_t previous = 0;
        for (int16_t v : s.data) {
            const auto value = static_cast<uint16_t>(v);
            out.u16(static_cast<uint16_t>(value - previous));
            previous = value;
        }
    }
}

} // namespace

std::vector<uint8_t> write_xm(const Module& m) {
    check(m);
    Out out;
    out.text("Extended Module: ", 17);
    out.text(m.name, 20);
    out.u8(0x1A);
    out.text(m.tracker, 20);
    out.u16(0x0104);
    out.u32(276); // header size from here: 20 bytes of fields and the 256-entry order table
    out.u16(static_cast<unsigned>(m.orders.size()));
    out.u16(m.restart);
    out.u16(static_cast<unsigned>(m.channels));
    out.u16(static_cast<unsigned>(m.patterns.size()));
    out.u16(static_cast<unsigned>(m.instruments.size()));
    out.u16(m.linear_frequencies ? 1 : 0);
    out.u16(m.tempo);
    out.u16(m.bpm);
    for (int i = 0; i < kMaxOrders; ++i)
        out.u8(static_cast<std::size_t>(i) < m.orders.size() ? m.orders[i] : 0);
    for (const Pattern& p : m.patterns)
        write_pattern(out, p, m.channels);
    for (const Instrument& ins : m.instruments)
        write_instrument(out, ins);
    return out.take();
}

void write_xm_file(const Module& module, const std::string& path) {
    // Built before the file is opened, so a module that check rejects doesn't truncate an existing
    // file.
    const std::vector<uint8_t> bytes = write_xm(module);
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (!file)
        throw std::runtime_error("cannot create " + path);
    file.write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the buffer, so a full disk may show only here; the test has to follow it, as
    // the destructor would drop the error.
    file.close();
    if (!file)
        throw std::runtime_error("cannot write " + path);
}

} // namespace datagen::xm
