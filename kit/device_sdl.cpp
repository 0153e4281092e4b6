// device_sdl.cpp: SDL2's audio subsystem and output device.
#include "kit/device_sdl.h"

#include <chrono>
#include <cstring>
#include <mutex>

#include "kit/kit.h"

namespace kit {
namespace {

// Plays the player's sound through an SDL audio device and estimates from SDL's callbacks which
// frame is being heard. SdlAudio::open() does not bring the subsystem up itself, so up(), which
// missing() and setup_entries() call, has to succeed first. While the device lives, a callback on
// SDL's thread fills the buffer under the player's mutex and leaves a base, a stamp and a span;
// heard_point() makes its report of them, and lost() judges by the callback's flags and time.
constexpr const char* kEntryPrefix = "SDL2: "; // the setup's lines

// Marks a scope on SDL's thread.
class Inside {
  public:
    explicit Inside(std::atomic<bool>& flag) : flag_(flag) { flag_.store(true); }
    ~Inside() { flag_.store(false); }
    Inside(const Inside&) = delete;
    Inside& operator=(const Inside&) = delete;

  private:
    std::atomic<bool>& flag_;
};

} // namespace

SdlAudio::~SdlAudio() {
    down();
}

bool SdlAudio::up() {
    // SDL counts the inits of a subsystem: up_ keeps it to one, matched by the one quit in down().
    // A failed init leaves up_ false, so the next call tries again.
    if (!up_ && SDL_InitSubSystem(SDL_INIT_AUDIO) == 0)
        up_ = true;
    return up_;
}

void SdlAudio::down() {
    if (up_) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        up_ = false;
    }
}

int SdlAudio::device_count() {
    return SDL_GetNumAudioDevices(0);
}

std::vector<std::string> SdlAudio::device_names() {
    std::vector<std::string> names;
    const int n = SDL_GetNumAudioDevices(0);
    for (int i = 0; i < n; ++i)
        if (const char* name = SDL_GetAudioDeviceName(i, 0))
            names.push_back(name);
    return names;
}

SoundChoice SdlAudio::choice() const {
    return SoundChoice::Sdl;
}

std::string SdlAudio::missing() {
    if (!up())
        return std::string("SDL2 has no audio (") + SDL_GetError() + ")";
    if (device_count() == 0) {
        const char* driver = SDL_GetCurrentAudioDriver();
        return std::string("SDL2's ") + (driver ? driver : "audio") +
               " driver lists no sound device";
    }
    return {};
}

std::vector<std::string> SdlAudio::setup_entries() {
    std::vector<std::string> entries;
    if (up())
        for (const std::string& name : device_names())
            entries.push_back(kEntryPrefix + name);
    return entries;
}

std::unique_ptr<OutputDevice> SdlAudio::open(const std::string& entry, int rate, Player& player,
                                             FilledHook filled, std::string& why) {
    const std::string prefix = kEntryPrefix;
    // The prefix is cut only at the very start: "SDL2: Speakers" gives "Speakers". Other text
    // passes unchanged, and an empty entry stays empty, which opens SDL's default device.
    const std::string name = entry.rfind(prefix, 0) == 0 ? entry.substr(prefix.size()) : entry;
    std::unique_ptr<OutputDevice> device = SdlDevice::open(name, rate, player, std::move(filled));
    if (!device)
        why = std::string("SDL2's sound device would not open (") + SDL_GetError() + ")";
    return device;
}

std::string SdlAudio::playing_through() const {
    return "playing through SDL2's audio, whose latency is estimated";
}

std::unique_ptr<SdlDevice> SdlDevice::open(const std::string& name, int rate, Player& player,
                                           FilledHook filled) {
    std::unique_ptr<SdlDevice> device(new SdlDevice(player, std::move(filled)));
    SDL_AudioSpec want{}, have{};
    want.freq = rate;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = 1024;
    want.callback = &SdlDevice::callback;
    want.userdata = device.get();
    // The last 0 allows no changes, so SDL converts to the hardware's format and the callback gets
    // 16-bit stereo at `rate`. The device opens paused: no callback runs before the fields below
    // are set.
    device->id_ = SDL_OpenAudioDevice(name.empty() ? nullptr : name.c_str(), 0, &want, &have, 0);
    if (!device->id_)
        return nullptr;
    device->latency_frames_ = have.samples;
    device->heard_stamp_.store(steady_now_ns());
    // Left at 0, this would look to lost() like a stall before the first callback has had time to
    // come.
    device->called_ns_.store(device->heard_stamp_.load());
    SDL_PauseAudioDevice(device->id_, 0);
    return device;
}

void SdlDevice::set_paused(bool paused) {
    SDL_PauseAudioDevice(id_, paused ? 1 : 0);
    if (!paused) { // heard from where it stood: the time paused is not counted
        heard_stamp_.store(steady_now_ns());
        // SDL makes no callbacks during a pause, so without a new time a pause longer than
        // kStalledNs would count as a stall on resuming.
        called_ns_.store(heard_stamp_.load());
    }
}

// After a failed open() id_ is 0 and there is nothing to close. Otherwise closing ends the
// callbacks before the members they use are destroyed.
SdlDevice::~SdlDevice() {
    if (id_)
        SDL_CloseAudioDevice(id_);
}

void SdlDevice::callback(void* user, Uint8* stream, int length) {
    auto* self = static_cast<SdlDevice*>(user);
    // Two channels of two bytes each: 4096 bytes are 1024 frames.
    const std::size_t frames = static_cast<std::size_t>(length) / 4;
    self->called_ns_.store(steady_now_ns());
    const Inside inside(self->inside_);
    // Lost, SDL calls back at a pace of its own: nothing is taken from the
    // player then, nor is the heard position moved.
    if (self->gone_.load() || SDL_GetAudioDeviceStatus(self->id_) == SDL_AUDIO_STOPPED) {
        // Nothing clears this flag, so the device stays silent and lost even if SDL's status
        // changes again.
        self->gone_.store(true);
        std::memset(stream, 0, static_cast<std::size_t>(length));
        return;
    }
    {
        std::lock_guard lock(self->player_.mutex);
        // Read before take_frames() moves the count on. With 4096 frames handed out earlier, and a
        // latency and a buffer of 1024 each, heard_point() reports frame 3072 at this stamp, with
        // 4096 as the limit.
        self->heard_base_.store(self->player_.handed_out());
        self->heard_stamp_.store(steady_now_ns());
        self->heard_span_.store(frames);
        self->player_.take_frames(reinterpret_cast<int16_t*>(stream), frames);
    }
    // Called with the player's mutex released, since the hook wakes the kit's thread, whose turn
    // takes that mutex.
    if (self->filled_)
        self->filled_();
}

std::string SdlDevice::lost() const {
    if (!lost_.empty())
        return lost_;
    if (gone_.load() || SDL_GetAudioDeviceStatus(id_) == SDL_AUDIO_STOPPED)
        lost_ = "SDL2's sound device went away (removed, or its sound server stopped)";
    else if (!inside_.load() && steady_now_ns() - called_ns_.load() > kStalledNs)
        lost_ = "SDL2's sound device stopped taking sound";
    if (!lost_.empty()) // waits for a callback under way; none comes after
        SDL_PauseAudioDevice(id_, 1);
    return lost_;
}

std::optional<HeardPoint> SdlDevice::heard_point() const {
    // Read under the player's mutex, which the callback holds while it sets them.
    const int64_t base = static_cast<int64_t>(heard_base_.load()) - latency_frames_;
    // never past what the device has been given (a stalled device stalls the syncs)
    return HeardPoint{base, heard_stamp_.load(), base + static_cast<int64_t>(heard_span_.load())};
}

} // namespace kit
