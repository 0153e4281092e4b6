// player.h: the kit's player: libxmp ticked one tick at a time, the sound it
// renders waiting to be handed to the output device, and the sync queue keyed
// by the sample frame where each row is heard.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <vector>

struct KitModule;

struct xmp_frame_info;

namespace kit {

struct PendingSync {
    uint64_t frame; // the sample frame where the row's sound begins
    uint8_t param;
    unsigned position, row;
};

// Where the music is, as the player last rendered it (for the host's
// inspector); order -1 when nothing plays.
struct MusicPosition {
    int order = -1, pattern = 0, row = 0, time_ms = 0, loops = 0;
};

// The music's channels at the row played last: each one's event of the row
// (note 0 none, 0x81 key off, else 1 + semitones from C-0; instrument 0
// none) and its volume now, with the tempo (ticks a row) and the BPM.
struct ChannelState {
    int note = 0, instrument = 0, volume = 0, effect = 0, param = 0;
};
struct MusicChannels {
    int tempo = 0, bpm = 0;
    std::vector<ChannelState> channels;
};

// The pause's silence handed out: `frames` frames from frame `at`.
struct PausedSpan {
    uint64_t at, frames;
};

// Where the player was, kept to put it back there (Player::save, Player::back_to).
class PlayerImage {
  private:
    friend class Player;
    KitModule* playing = nullptr;
    int rate = 0, quality = 0;
    bool loop = true, ended = false, stereo = true, unheard = false;
    unsigned volume = 64;
    MusicPosition position;
    MusicChannels channels;
    std::deque<int16_t> pending;
    uint64_t produced = 0, handed_out = 0, ticked = 0, start_id = 0;
    std::deque<PendingSync> syncs;
    uint64_t start_frame = 0;
    std::vector<PausedSpan> paused_spans;
};

class Player {
  public:
    // Held by whoever calls the player when the kit's threads run.
    std::mutex mutex;

    // Starts `module` at `rate` with `quality` interpolation; false when the
    // player refuses. What the device still holds was rendered before: the
    // music starts at the next frame handed out.
    bool start(KitModule* module, int rate, int quality, bool looping);
    // Ends the module playing (if any); sound and syncs still queued go.
    void stop();
    KitModule* playing() const { return playing_; }

    // The next `frames` stereo frames, at the music volume, into `out`;
    // silence when no module plays or the song is over.
    void take_frames(int16_t* out, std::size_t frames);
    // Frames handed out since play.
    uint64_t handed_out() const { return handed_out_; }
    // Takes the syncs heard by frame `heard` (exclusive) off the queue.
    std::vector<PendingSync> due_syncs(uint64_t heard);
    // The frame of the first sync still queued, if any.
    std::optional<uint64_t> next_sync_frame() const;

    void set_stereo(bool stereo) { stereo_ = stereo; }
    // Every channel of the modules started from now on muted: the player
    // goes through the song without mixing it.
    void set_unheard(bool unheard) { unheard_ = unheard; }
    void set_volume(unsigned volume) { volume_.store(volume); }
    // The host's own volume over the music's, 0 (mute) to 256 (as played).
    void set_master_gain(unsigned gain) { master_.store(gain); }
    // Thread-safe without the mutex.
    MusicPosition position() const;
    // The channels at the row played last (thread-safe).
    MusicChannels channels() const;
    // The host's pause: the device is handed silence, and the music and
    // its syncs wait, to go on at the next sample when resumed. The frames of
    // silence count as handed out; the syncs not handed out yet move on by
    // them, so each is still heard with its row.
    void set_paused(bool paused) { paused_ = paused; }
    // Of the frames handed out before frame `heard`, those of the module
    // playing: from its start, the pause's silence not counted (0 when none
    // plays).
    uint64_t music_frames_by(uint64_t heard) const;

    // Everything but the host's gain, as the player stands (not paused).
    PlayerImage save() const;
    // Puts the player where `image` was, not paused, the host's gain kept:
    // the module it played started anew and played through (mixed, the
    // sound let go) to the frame it had rendered, or, when the module
    // playing now is on the same start of it and not past that frame yet,
    // played on to it; so the sound and the syncs from here on are those
    // the player would have made from the image on. False when the player
    // refuses to start the module again: then nothing plays.
    bool back_to(const PlayerImage& image);

  private:
    bool start_module(KitModule* module, int rate, int quality);
    void play_one_tick();
    void keep_channels(const xmp_frame_info& fi);
    KitModule* playing_ = nullptr;
    bool loop_ = true;
    bool ended_ = false;
    bool stereo_ = true;
    bool unheard_ = false;
    bool paused_ = false;
    std::atomic<unsigned> volume_{64};
    std::atomic<unsigned> master_{256};
    std::atomic<int> order_{-1}, pattern_{0}, row_{0}, time_ms_{0}, loops_{0};
    mutable std::mutex channels_mutex_; // guards channels_ alone
    MusicChannels channels_;
    std::deque<int16_t> pending_; // rendered by the player, not yet handed out
    uint64_t produced_ = 0;       // frames rendered by the player since play
    uint64_t handed_out_ = 0;     // frames given to the device since play
    uint64_t ticked_ = 0;         // frames the module's ticks rendered since its start
    int rate_ = 0, quality_ = 0;  // of the module's start
    // Each start its own number (never reused, nor put back by back_to): the
    // ticks after one start always go the same way.
    uint64_t start_id_ = 0, starts_ = 0;
    std::deque<PendingSync> syncs_;
    uint64_t start_frame_ = 0;             // handed out when the module started
    std::vector<PausedSpan> paused_spans_; // the pause's silence since the start
};

} // namespace kit
