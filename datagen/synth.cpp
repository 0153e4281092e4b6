// synth.cpp: the module's instruments, synthesised. Pitched instruments are
// built additively from whole numbers of cycles over their loop, so every
// loop joins without a click; drums are one-shot samples.
#include <algorithm>
#include <cmath>
#include <string>

#include "datagen/synth.h"

namespace datagen {

namespace {

// Computes the module's twelve instruments as 16-bit samples, working in double until the last
// step. Each maker fills a wave and hands it to pitched_sample, which loops the whole buffer, or
// to drum_sample, which fades the end and leaves it unlooped; both normalise through to_pcm.
// instrument then adds the volume envelope and fadeout. Makers that need noise seed their own
// Noise, so make_instruments may call them in any order as long as each result lands at its number
// minus one.
constexpr double TAU = 6.283185307179586;

// A deterministic noise source: the same numbers on every run.
class Noise {
  public:
    explicit Noise(uint32_t seed) : state_(seed) {}
    // Unsigned overflow wraps modulo 2^32, which the sequence relies on. The low eight bits, the
    // least random of such a generator, are dropped; the 24 left are scaled to the range from -1
    // to just below 1.
    double next() {
        state_ = state_ * 1664525u + 1013904223u;
        return static_cast<double>(state_ >> 8) / 8388608.0 - 1.0;
    }

  private:
    uint32_t state_;
};

double largest_of(const std::vector<double>& wave) {
    double largest = 1e-9;
    for (double v : wave)
        largest = std::max(largest, std::abs(v));
    return largest;
}

// `wave` scaled so that a value of `largest` becomes `peak` of full scale.
std::vector<int16_t> to_pcm(const std::vector<double>& wave, double peak, double largest) {
    std::vector<int16_t> pcm(wave.size());
    for (std::size_t i = 0; i < wave.size(); ++i)
        pcm[i] = static_cast<int16_t>(std::lround(wave[i] / largest * peak * 32767.0));
    return pcm;
}

std::vector<int16_t> to_pcm(const std::vector<double>& wave, double peak) {
    return to_pcm(wave, peak, largest_of(wave));
}

// A few milliseconds of fade at a one-shot's end, so it never stops on a click.
void fade_tail(std::vector<double>& wave, int samples) {
    // Counts back from the end: with 200 samples the last is multiplied by 0, the one before by
    // 1/200, and so on up to 199/200. A wave shorter than the fade stops at its first sample.
    const int n = static_cast<int>(wave.size());
    for (int i = 0; i < samples && i < n; ++i)
        wave[n - 1 - i] *= static_cast<double>(i) / samples;
}

// One-pole high-pass.
void high_pass(std::vector<double>& wave, double cutoff_hz) {
    const double rc = 1.0 / (TAU * cutoff_hz);
    const double a = rc / (rc + 1.0 / SYNTH_RATE);
    double prev_in = 0.0, prev_out = 0.0;
    // Works in place, so prev_in has to take v before v is overwritten. A steady input adds
    // nothing, and the output then shrinks by the factor a at each sample, about 0.75 for an 1800
    // Hz cutoff.
    for (double& v : wave) {
        const double out = a * (prev_out + v - prev_in);
        prev_in = v;
        prev_out = out;
        v = out;
    }
}

// One-pole low-pass, run twice: a gentle 12 dB an octave.
void low_pass(std::vector<double>& wave, double cutoff_hz) {
    const double a = 1.0 - std::exp(-TAU * cutoff_hz / SYNTH_RATE);
    for (int pass = 0; pass < 2; ++pass) {
        double state = 0.0;
        for (double& v : wave) {
            state += a * (v - state);
            v = state;
        }
    }
}

// A sum of band-limited saws (or odd-harmonic squares) with `cycles[i]` whole
// cycles over `length` samples, weighted by a gentle low-pass over harmonics.
std::vector<double> additive(int length, const std::vector<int>& cycles, double brightness,
                             bool square, int max_harmonic) {
    std::vector<double> wave(static_cast<std::size_t>(length), 0.0);
    for (std::size_t o = 0; o < cycles.size(); ++o) {
        const double phase0 = 0.37 * static_cast<double>(o); // spread the voices' phases
        for (int h = 1; h <= max_harmonic; h += square ? 2 : 1) {
            // k is this harmonic's cycles over the whole buffer, a whole number so that the loop
            // joins. From half the length on it would alias, and later harmonics lie higher still,
            // hence the break. The stab's top voice reaches 64 * 30 = 1920 of 2048.
            const double k = static_cast<double>(cycles[o]) * h;
            if (k >= length / 2.0)
                break;
            // 1/h is the saw's own slope; the second factor halves the harmonic at h = brightness,
            // so with 9.0 the ninth gets 1/18.
            const double weight = (1.0 / h) / (1.0 + (h / brightness) * (h / brightness));
            for (int n = 0; n < length; ++n)
                wave[n] += weight * std::sin(TAU * k * n / length + phase0 * h);
        }
    }
    return wave;
}

// A loop of whole cycles has no offset of its own, but a shaper (tanh) of
// detuned voices also makes their difference tones, a cycle or two over the
// whole loop: a note that plays part of the loop would carry them as an
// offset. Every component below a quarter of the loop's pitch periods goes.
void remove_slow_parts(std::vector<double>& wave) {
    const int n = static_cast<int>(wave.size());
    const int below = std::max(1, n / PITCH_PERIOD / 4);
    for (int k = 0; k < below; ++k) {
        double re = 0.0, im = 0.0;
        for (int i = 0; i < n; ++i) {
            re += wave[i] * std::cos(TAU * k * i / n);
            im += wave[i] * std::sin(TAU * k * i / n);
        }
        const double scale = k == 0 ? 1.0 / n : 2.0 / n;
        for (int i = 0; i < n; ++i)
            wave[i] -= scale * (re * std::cos(TAU * k * i / n) + im * std::sin(TAU * k * i / n));
    }
}

// What a high-pass leaves of a one-shot's offset, taken out as one smooth
// bump over the whole sample: the hit sums to zero.
void remove_offset(std::vector<double>& wave) {
    const int n = static_cast<int>(wave.size());
    double sum = 0.0, bump_sum = 0.0;
    std::vector<double> bump(wave.size());
    for (int i = 0; i < n; ++i) {
        bump[i] = 0.5 - 0.5 * std::cos(TAU * (i + 0.5) / n);
        sum += wave[i];
        bump_sum += bump[i];
    }
    for (int i = 0; i < n; ++i)
        wave[i] -= sum / bump_sum * bump[i];
}

xm::Sample pitched_sample(const char* name, std::vector<double> wave, double peak, uint8_t volume) {
    remove_slow_parts(wave);
    xm::Sample s;
    s.name = name;
    s.data = to_pcm(wave, peak);
    s.loop = xm::LoopType::Forward;
    s.loop_start = 0;
    s.loop_length = static_cast<uint32_t>(s.data.size());
    s.volume = volume;
    s.relative_note = PITCHED_RELATIVE_NOTE;
    s.finetune = PITCHED_FINETUNE;
    return s;
}

xm::Sample drum_sample(const char* name, std::vector<double> wave, double peak, uint8_t volume) {
    high_pass(wave, 20.0); // below hearing: a hit adds no offset to the mix
    fade_tail(wave, 200);
    remove_offset(wave);
    xm::Sample s;
    s.name = name;
    s.data = to_pcm(wave, peak);
    s.volume = volume;
    s.relative_note = DRUM_RELATIVE_NOTE;
    return s;
}

// A one-shot drum and its filtered variant: sample 0 for the notes below
// FILTERED_DRUM_NOTE, sample 1 (the same hit through a low-pass at
// `filter_hz`, scaled as the open one) from it up, at the same pitch. Both
// are high-passed at `low_hz`, under the drum's lowest tone, so a hit adds
// no offset to the mix, even when the next one cuts it short.
xm::Instrument drum_instrument(const char* name, std::vector<double> wave, double peak,
                               double low_hz, double filter_hz) {
    high_pass(wave, low_hz);
    std::vector<double> filtered = wave;
    low_pass(filtered, filter_hz);
    fade_tail(wave, 200);
    fade_tail(filtered, 200);
    remove_offset(wave);
    remove_offset(filtered);
    const double largest = largest_of(wave);
    xm::Instrument ins;
    ins.name = name;
    for (int variant = 0; variant < 2; ++variant) {
        xm::Sample s;
        s.name = variant ? std::string(name) + " filtered" : name;
        s.data = to_pcm(variant ? filtered : wave, peak, largest);
        s.volume = 64;
        s.relative_note = static_cast<int8_t>(DRUM_RELATIVE_NOTE - (variant ? 12 : 0));
        ins.samples.push_back(std::move(s));
    }
    for (int n = FILTERED_DRUM_NOTE; n <= 96; ++n)
        ins.sample_for_note[static_cast<std::size_t>(n - 1)] = 1;
    return ins;
}

// sustain is an index into points; the default -1 leaves the flag off, so the envelope runs to its
// last point even while the note is held.
xm::Envelope envelope(std::initializer_list<xm::EnvelopePoint> points, int sustain = -1) {
    xm::Envelope e;
    e.enabled = true;
    e.points = points;
    if (sustain >= 0) {
        e.sustain = true;
        e.sustain_point = static_cast<uint8_t>(sustain);
    }
    return e;
}

xm::Instrument instrument(const char* name, xm::Sample sample, xm::Envelope env = {},
                          uint16_t fadeout = 0) {
    xm::Instrument ins;
    ins.name = name;
    ins.samples.push_back(std::move(sample));
    ins.volume_envelope = std::move(env);
    ins.fadeout = fadeout;
    return ins;
}

int seconds(double s) {
    return static_cast<int>(s * SYNTH_RATE);
}

xm::Instrument make_kick() {
    std::vector<double> w(static_cast<std::size_t>(seconds(0.42)));
    Noise noise(11);
    double phase = 0.0;
    for (std::size_t i = 0; i < w.size(); ++i) {
        const double t = static_cast<double>(i) / SYNTH_RATE;
        const double freq = 46.0 + 120.0 * std::exp(-t * 28.0) + 200.0 * std::exp(-t * 180.0);
        phase += TAU * freq / SYNTH_RATE;
        const double body = std::sin(phase) * std::exp(-t * 6.5);
        const double click = noise.next() * std::exp(-t * 900.0) * 0.6;
        w[i] = std::tanh(1.8 * (body + click));
    }
    return drum_instrument("kick", w, 0.95, 30.0, 450.0);
}

xm::Instrument make_snare() {
    std::vector<double> w(static_cast<std::size_t>(seconds(0.32)));
    Noise noise(23);
    std::vector<double> hiss(w.size());
    for (double& v : hiss)
        v = noise.next();
    high_pass(hiss, 1800.0);
    for (std::size_t i = 0; i < w.size(); ++i) {
        const double t = static_cast<double>(i) / SYNTH_RATE;
        const double tone =
            (std::cos(TAU * 188.0 * t) + 0.5 * std::cos(TAU * 331.0 * t)) * std::exp(-t * 30.0);
        const double snap = hiss[i] * (0.9 * std::exp(-t * 14.0) + 0.6 * std::exp(-t * 60.0));
        w[i] = std::tanh(1.4 * (0.8 * tone + snap));
    }
    return drum_instrument("snare", w, 0.98, 90.0, 1100.0);
}

// Six square waves, made from the sign of a sine at about 1499 to 5840 Hz, ring under the noise;
// together they reach at most 0.5 against its 1. Running the high-pass twice doubles its slope to
// 12 dB per octave.
std::vector<double> metal(double length_s, double decay, uint32_t seed) {
    std::vector<double> w(static_cast<std::size_t>(seconds(length_s)));
    Noise noise(seed);
    static const double partials[6] = {205.3, 304.4, 369.6, 522.7, 540.0, 800.0};
    for (std::size_t i = 0; i < w.size(); ++i) {
        const double t = static_cast<double>(i) / SYNTH_RATE;
        double m = 0.0;
        for (double f : partials)
            m += std::sin(TAU * f * 7.3 * t) > 0.0 ? 1.0 : -1.0;
        w[i] = (m / 6.0 * 0.5 + noise.next()) * std::exp(-t * decay);
    }
    high_pass(w, 6000.0);
    high_pass(w, 6000.0);
    return w;
}

xm::Instrument make_closed_hat() {
    return drum_instrument("closed hat", metal(0.09, 55.0, 31), 0.9, 90.0, 5000.0);
}

xm::Instrument make_open_hat() {
    return drum_instrument("open hat", metal(0.45, 8.0, 37), 0.9, 90.0, 5000.0);
}

xm::Instrument make_crash() {
    std::vector<double> w = metal(1.9, 2.1, 41);
    Noise noise(43);
    for (std::size_t i = 0; i < w.size(); ++i) {
        const double t = static_cast<double>(i) / SYNTH_RATE;
        w[i] += noise.next() * 0.4 * std::exp(-t * 2.6);
    }
    high_pass(w, 3000.0);
    return instrument("crash", drum_sample("crash", w, 0.75, 64));
}

xm::Instrument make_riser() {
    // White noise through a resonant band-pass that sweeps up over two bars.
    const double length = 2.0 * 4.0 * 60.0 / MUSIC_BPM;
    std::vector<double> w(static_cast<std::size_t>(seconds(length)));
    Noise noise(47);
    double low = 0.0, band = 0.0;
    for (std::size_t i = 0; i < w.size(); ++i) {
        const double t = static_cast<double>(i) / SYNTH_RATE;
        const double x = t / length;
        // Rises from 300 to 9000 Hz by equal ratios, so the sweep climbs evenly to the ear. f ends
        // near 1.5; the filter turns unstable once f * f + 2 * q * f reaches 4, at a cutoff of
        // about 11.5 kHz.
        const double cutoff = 300.0 * std::pow(30.0, x);
        const double f = 2.0 * std::sin(M_PI * cutoff / SYNTH_RATE);
        const double q = 0.25;
        const double in = noise.next();
        // high must use the low just updated; the filter's stability depends on this order.
        low += f * band;
        const double high = in - low - q * band;
        band += f * high;
        w[i] = band * (0.15 + 0.85 * x * x);
    }
    return instrument("riser", drum_sample("riser", w, 0.7, 64));
}

xm::Instrument make_sub() {
    std::vector<double> w(PITCH_PERIOD * 4);
    for (std::size_t n = 0; n < w.size(); ++n) {
        const double a = TAU * static_cast<double>(n) / PITCH_PERIOD;
        // Cosine phase: a note cut anywhere sums to about zero (a sine's first
        // half cycle would leave every note an offset); the attack hides the step.
        w[n] = std::cos(a) + 0.12 * std::cos(2.0 * a) + 0.04 * std::cos(3.0 * a);
    }
    return instrument("sub bass", pitched_sample("sub bass", w, 0.9, 64),
                      envelope({{0, 0}, {9, 64}, {40, 56}}, 2), 2048);
}

xm::Instrument make_reese() {
    // Three saws, 63, 64 and 65 cycles over the loop: a slow, growling beat.
    std::vector<double> w = additive(PITCH_PERIOD * 64, {64, 63, 65}, 9.0, false, 48);
    for (double& v : w)
        v = std::tanh(1.4 * v);
    return instrument("reese bass", pitched_sample("reese bass", w, 0.97, 64),
                      envelope({{0, 0}, {3, 64}, {30, 52}}, 2), 1024);
}

xm::Instrument make_pad() {
    std::vector<double> w = additive(PITCH_PERIOD * 256, {256, 255, 257, 254, 258}, 5.0, false, 24);
    return instrument("pad", pitched_sample("pad", w, 0.9, 64),
                      envelope({{0, 0}, {24, 64}, {90, 48}}, 2), 320);
}

xm::Instrument make_stab() {
    // A fifth and an octave over the root: it fits every chord of the track.
    std::vector<double> w = additive(PITCH_PERIOD * 32, {32, 33, 48, 49, 64}, 14.0, false, 30);
    xm::Instrument ins = instrument("stab", pitched_sample("stab", w, 0.9, 64),
                                    envelope({{0, 64}, {4, 48}, {14, 22}, {30, 8}, {50, 0}}), 0);
    return ins;
}

xm::Instrument make_lead() {
    std::vector<double> saw = additive(PITCH_PERIOD * 16, {16}, 10.0, false, 40);
    std::vector<double> square = additive(PITCH_PERIOD * 16, {32}, 8.0, true, 21);
    for (std::size_t i = 0; i < saw.size(); ++i)
        saw[i] += 0.45 * square[i];
    xm::Instrument ins = instrument("lead", pitched_sample("lead", saw, 0.92, 64),
                                    envelope({{0, 0}, {2, 64}, {12, 44}}, 2), 1200);
    ins.vibrato_type = 0;
    ins.vibrato_sweep = 40;
    ins.vibrato_depth = 3;
    ins.vibrato_rate = 12;
    return ins;
}

xm::Instrument make_pluck() {
    std::vector<double> w(PITCH_PERIOD * 8);
    for (std::size_t n = 0; n < w.size(); ++n) {
        const double a = TAU * static_cast<double>(n) / PITCH_PERIOD;
        w[n] = std::sin(a) + 0.45 * std::sin(2.0 * a) + 0.25 * std::sin(4.0 * a) +
               0.12 * std::sin(6.0 * a);
    }
    return instrument("bell pluck", pitched_sample("bell pluck", w, 0.9, 64),
                      envelope({{0, 64}, {6, 30}, {24, 10}, {60, 0}}), 0);
}

} // namespace

std::vector<xm::Instrument> make_instruments() {
    // INSTRUMENT_COUNT must stay equal to the last number; a number without a line here would
    // remain an instrument without samples.
    std::vector<xm::Instrument> list(INSTRUMENT_COUNT);
    list[INS_KICK - 1] = make_kick();
    list[INS_SNARE - 1] = make_snare();
    list[INS_CLOSED_HAT - 1] = make_closed_hat();
    list[INS_OPEN_HAT - 1] = make_open_hat();
    list[INS_SUB - 1] = make_sub();
    list[INS_REESE - 1] = make_reese();
    list[INS_PAD - 1] = make_pad();
    list[INS_STAB - 1] = make_stab();
    list[INS_LEAD - 1] = make_lead();
    list[INS_PLUCK - 1] = make_pluck();
    list[INS_CRASH - 1] = make_crash();
    list[INS_RISER - 1] = make_riser();
    return list;
}

} // namespace datagen
