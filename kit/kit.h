// kit.h: the music kit as the host builds and drives it. One MusicKit a
// run, bound with kit::bind: the operations of audio/music_kit.h, the show's
// only way in, act on the kit bound (kit/entry_points.cpp); their order is
// kit/life_cycle.h.
//
// Time: headless, virtual time on the show's thread alone: advance_virtual
// at each frame boundary renders that refresh's sound, delivers the syncs
// whose rows begin in it and makes its timer calls. In real time the kit's
// own thread (or the host's poll(), where the host has no threads) delivers
// each sync when its sound is heard and makes the timer calls by the clock,
// so the show's timer and sync routines run there and touch only the
// show's atomic words. The host calls the kit from the show's thread (at a
// frame boundary, or before and after the show), except set_master_volume,
// take_delivered_syncs, timer_calls, music_position and module_length_ms,
// which any thread may call.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/mix_rate.h"
#include "kit/music_map.h"
#include "kit/player.h"

namespace machine {
class Machine;
}

namespace kit {

class DeviceSet;

// Auto: the sound server (libpulse) when one answers, else SDL2's audio,
// else silent: the host's device sets in the order it gives them. Pulse and
// Sdl: that set alone (silent if it will not open).
enum class SoundChoice { Auto, None, Setup, Pulse, Sdl };

struct Options {
    SoundChoice sound = SoundChoice::Auto;
    // Told one line, once, when the sound falls back from the device chosen
    // (to SDL2, or to silent) and why, or when the sound server goes away
    // mid-run. From the show's thread or the kit's. Unset: the kit is quiet.
    std::function<void(const std::string&)> tell;
    bool headless = false;        // virtual time: no threads, no device
    uint32_t refresh_millihz = 0; // the display's refresh (window's display, or --rate); 0 unknown
    int mix_rate = kDefaultMixRate;
    std::string wav_path; // headless: write the sound here as 16-bit PCM
    // Headless, with nobody to take the sound (no WAV file, no video): the
    // module plays with every channel muted, which spares the mixing. Its
    // rows, syncs and timing are as ever; the sound rendered is silence.
    bool unheard = false;
    // Real time after a replay: virtual time (as headless) until the host
    // calls go_real_time(), at this boundary; 0: real time from the start.
    uint64_t virtual_until = 0;
    // Real time: the host's device sets, in the order auto tries them (the
    // window's: the sound server, then SDL2; the page's: its own). None: the
    // silent device alone.
    std::vector<std::shared_ptr<DeviceSet>> devices;
    // Real time without the kit's thread: the host calls poll() at every
    // frame boundary and while the show waits.
    bool polled_by_host = false;
};

// The kit's state at a frame boundary in virtual time, kept to come back to
// it (a seek): MusicKit::save, MusicKit::restore. Empty until a save.
class KitImage {
  public:
    KitImage();
    ~KitImage();
    KitImage(KitImage&&) noexcept;
    KitImage& operator=(KitImage&&) noexcept;
    bool empty() const { return !state_; }

  private:
    friend class MusicKit;
    struct State;
    std::unique_ptr<State> state_;
};

class MusicKit {
  public:
    // Headless with a WAV file, creates it; throws std::runtime_error with a
    // one-line message when it cannot.
    MusicKit(machine::Machine& machine, Options options);
    ~MusicKit();
    MusicKit(const MusicKit&) = delete;
    MusicKit& operator=(const MusicKit&) = delete;

    // Headless: one refresh of virtual time has passed (frame boundary number
    // `boundary`, from 1). Renders that refresh's sound, delivers every sync
    // whose row begins within it, then calls the timer routine as often as its
    // installed rate says. Does nothing before the timers are installed.
    void advance_virtual(uint64_t boundary);
    // Real time polled by the host: the kit thread's turn, run here: the
    // device's own work, the syncs heard by now delivered, the timer calls
    // due made. Returns when the next turn is due (steady clock ns); nothing
    // when the kit does not run polled (or has no device yet).
    std::optional<int64_t> poll();

    // Headless with a WAV file: the sound of the boundaries up to `boundary`
    // is rendered as always but kept out of the file (--start).
    void write_wav_after(uint64_t boundary);

    // The end of a replay (Options::virtual_until): from here on the sound
    // device plays from the sample the virtual time had reached, and the
    // timer and the syncs go on in real time from where they stood.
    void go_real_time();

    // Real time: pauses and resumes the music and the timer calls. While
    // paused no tick is counted, and the device, which plays on, is handed
    // silence once the music it holds is heard (the syncs of that music still
    // come as it is heard); the music resumes at the sample where it stopped.
    void set_paused(bool paused);
    // The host's volume over the show's, 0 to 100 percent (0: mute).
    void set_master_volume(unsigned percent);

    // The sync bytes delivered since the previous call (for the trace).
    std::vector<uint8_t> take_delivered_syncs();
    // Headless: the interleaved stereo 16-bit samples rendered since the
    // previous call (for --video), at mix_rate().
    std::vector<int16_t> take_rendered_audio();
    // The mixing rate: the one the sound setup chose, if it ran; the sound is
    // played at the rate given here once the kit is initialised.
    int mix_rate() const;
    uint64_t timer_calls() const; // timer routine calls so far
    // The music's order, pattern, row, time and loop count (thread-safe).
    MusicPosition music_position() const;
    // The music's channels, tempo and BPM at the row played last
    // (thread-safe).
    MusicChannels music_channels() const;
    // Not headless: the first pass of the module loaded last, with the time
    // of each order and each sync; nothing before one is loaded
    // (thread-safe).
    std::shared_ptr<const MusicMap> music_map() const;
    // The music heard so far, in milliseconds since its module started (the
    // pause's silence not counted): by the virtual time headless or
    // replaying, by the device's clock in real time; nothing before a module
    // plays (thread-safe).
    std::optional<double> music_heard_ms() const;
    // The frame boundary where the kit's timer was installed, from which
    // virtual time counts; and the boundaries a second that time counts.
    uint64_t timer_boundary() const;
    uint32_t boundary_rate_millihz() const;
    // How long one pass through the order list of the module loaded last
    // plays, in milliseconds; nothing before a module is loaded or when the
    // player cannot say.
    std::optional<uint64_t> module_length_ms() const;
    // Virtual time only (headless, or a window's replay before
    // go_real_time), or before init in any run (nothing plays yet; not on
    // the setup screen), show thread, at a frame boundary after
    // advance_virtual for it: the kit's state into `image`; false (image
    // untouched) otherwise.
    bool save(KitImage& image) const;
    // Show thread, at a frame boundary, from wherever the kit is now
    // (virtual time, real time, paused): the kit as it was at the save, in
    // virtual time, and from there on as a window's replay is (virtual time
    // until the host calls go_real_time(), the real device opened held
    // silent meanwhile as init does for a replay; headless: simply virtual
    // time). The player is put exactly where it was: its module started anew
    // and played through silently (no sound kept) to the sample frame it had
    // rendered, so the sound and the syncs after the restore are those an
    // unbroken run renders, sample for sample. Modules loaded after the save
    // are freed (the show, restored, holds no pointer to them); the host's
    // master volume stays; the syncs delivered and the sound rendered but not
    // taken yet are let go (a WAV file keeps what it was given). Returns
    // false and changes nothing when it cannot: an image of another kit or
    // none, a module the image holds was freed since, or the kit is not
    // initialised now (an image from before init can always be had: the
    // kit is closed, then at its stage, to replay). (Should the player refuse to start the module
    // again, as it did not at first, the kit is restored with nothing playing, and false.)
    bool restore(const KitImage& image);

    // Headless with a WAV file: fixes up its header (with the rate played)
    // and renames it into place; throws std::runtime_error with a one-line
    // message when writing failed. A kit destroyed before leaves no WAV.
    void finish_wav();

    struct Impl;

  private:
    friend void bind(MusicKit* kit);
    std::unique_ptr<Impl> impl_;
};

void bind(MusicKit* kit); // the operations of music_kit.h act on this kit

// Before a windowed run: one line saying why the sound chosen cannot be had
// at all (--sound pulse with no server answering); empty when it can.
std::string unavailable_sound(const Options& options);

} // namespace kit
