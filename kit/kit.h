// kit.h: the music kit as the host builds and drives it. The show reaches it
// only through the operations of audio/music_kit.h, which act on the kit
// bound here.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace machine {
class Machine;
}

namespace kit {

enum class SoundChoice { Auto, None, Setup };

struct Options {
    SoundChoice sound = SoundChoice::Auto;
    bool headless = false;        // virtual time: no threads, no device
    uint32_t refresh_millihz = 0; // the display's refresh (window's display, or --rate); 0 unknown
    int mix_rate = 44100;
    std::string wav_path; // headless: write the sound here as 16-bit PCM
};

class MusicKit {
  public:
    MusicKit(machine::Machine& machine, Options options);
    ~MusicKit();
    MusicKit(const MusicKit&) = delete;
    MusicKit& operator=(const MusicKit&) = delete;

    // Headless: one refresh of virtual time has passed (frame boundary number
    // `boundary`, from 1). Renders that refresh's sound, delivers every sync
    // whose row begins within it, then calls the timer routine as often as its
    // installed rate says. Does nothing before the timers are installed.
    void advance_virtual(uint64_t boundary);

    // The sync bytes delivered since the previous call (for the trace).
    std::vector<uint8_t> take_delivered_syncs();
    // Headless: the interleaved stereo 16-bit samples rendered since the
    // previous call (for --video).
    std::vector<int16_t> take_rendered_audio();
    int mix_rate() const;
    uint64_t timer_calls() const; // timer routine calls so far
    // Headless with a WAV file: the first write failure, or empty.
    std::string wav_error() const;
    // Fixes up the WAV header and closes the file (also done by the
    // destructor); false when writing failed (see wav_error).
    bool finish_wav();

    struct Impl;

  private:
    friend void bind(MusicKit* kit);
    std::unique_ptr<Impl> impl_;
};

void bind(MusicKit* kit); // the operations of music_kit.h act on this kit

} // namespace kit
