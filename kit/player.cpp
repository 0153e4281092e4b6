// player.cpp: the kit's player and its sync queue.
#include "kit/player.h"

#include <xmp.h>

#include <algorithm>

#include "kit/module.h"

namespace kit {

// The part of a start that back_to shares: it leaves the queues, the start number and the frame
// counters to the caller, and only ticked_ begins again at 0.
bool Player::start_module(KitModule* module, int rate, int quality) {
    const int flags = 0; // 16-bit signed stereo
    if (xmp_start_player(module->player, rate, flags) != 0)
        return false;
    xmp_set_player(module->player, XMP_PLAYER_INTERP, quality);
    for (int channel = 0; channel < XMP_MAX_CHANNELS; channel++)
        xmp_channel_mute(module->player, channel, unheard_ ? 1 : 0);
    playing_ = module;
    rate_ = rate;
    quality_ = quality;
    ended_ = false;
    ticked_ = 0;
    return true;
}

bool Player::start(KitModule* module, int rate, int quality, bool looping) {
    if (!start_module(module, rate, quality))
        return false;
    start_id_ = ++starts_;
    loop_ = looping;
    volume_.store(64);
    pending_.clear();
    syncs_.clear();
    // The sound rendered ahead was just dropped, so the count of rendered frames falls back to
    // those handed out: with 1300 rendered and 1000 handed out, the new module's first row is
    // keyed to frame 1000.
    produced_ = handed_out_;
    start_frame_ = handed_out_;
    paused_spans_.clear();
    return true;
}

MusicPosition Player::position() const {
    return {order_.load(), pattern_.load(), row_.load(), time_ms_.load(), loops_.load()};
}

MusicChannels Player::channels() const {
    std::lock_guard lock(channels_mutex_);
    return channels_;
}

void Player::keep_channels(const xmp_frame_info& fi) {
    xmp_module_info info;
    xmp_get_module_info(playing_->player, &info);
    const int count = info.mod ? std::clamp(info.mod->chn, 0, XMP_MAX_CHANNELS) : 0;
    std::lock_guard lock(channels_mutex_);
    channels_.tempo = fi.speed;
    channels_.bpm = fi.bpm;
    channels_.channels.resize(static_cast<std::size_t>(count));
    for (int i = 0; i < count; i++) {
        const xmp_channel_info& channel = fi.channel_info[i];
        channels_.channels[static_cast<std::size_t>(i)] = {channel.event.note, channel.event.ins,
                                                           channel.volume, channel.event.fxt,
                                                           channel.event.fxp};
    }
}

void Player::stop() {
    if (playing_)
        xmp_end_player(playing_->player);
    playing_ = nullptr;
    order_.store(-1);
    pending_.clear();
    syncs_.clear();
}

// Adds at least one frame to pending_ on every path, which is what ends the loop in take_frames.
// Without a module, or past the song's end, that is 256 frames of silence.
void Player::play_one_tick() {
    if (!playing_ || ended_) {
        pending_.insert(pending_.end(), 2 * 256, 0);
        produced_ += 256;
        ticked_ += 256;
        return;
    }
    xmp_frame_info fi;
    if (xmp_play_frame(playing_->player) != 0) {
        ended_ = true;
        // ended_ is set by now, so this second call takes the silent branch and goes no deeper.
        return play_one_tick();
    }
    xmp_get_frame_info(playing_->player, &fi);
    order_.store(fi.pos);
    pattern_.store(fi.pattern);
    row_.store(fi.row);
    time_ms_.store(fi.time);
    loops_.store(fi.loop_count);
    // The tick just rendered already belongs to the second pass; it is dropped before its sound or
    // syncs are queued.
    if (!loop_ && fi.loop_count > 0) {
        ended_ = true;
        return play_one_tick();
    }
    // A row lasts several ticks and its syncs are queued on the first alone. They are keyed to
    // produced_ before this tick's frames are added, the frame where the row's sound begins.
    if (fi.frame == 0) {
        keep_channels(fi);
        const RowSyncs row = syncs_of_row(playing_->layout, fi.pattern, fi.row);
        for (std::size_t i = 0; i < row.count; ++i)
            syncs_.push_back({produced_, row.first[i].param, static_cast<unsigned>(fi.pos),
                              static_cast<unsigned>(fi.row)});
    }
    const auto* samples = static_cast<const int16_t*>(fi.buffer);
    // Four bytes a frame, two 16-bit samples: a tick of 3528 bytes is 882 frames.
    const std::size_t frames =
        fi.buffer_size > 0 ? static_cast<std::size_t>(fi.buffer_size) / 4 : 0;
    if (frames == 0) { // a player that makes no sound makes no progress: the song is over
        ended_ = true;
        return play_one_tick();
    }
    pending_.insert(pending_.end(), samples, samples + 2 * frames);
    produced_ += frames;
    ticked_ += frames;
}

void Player::take_frames(int16_t* out, std::size_t frames) {
    if (paused_) {
        std::fill(out, out + 2 * frames, int16_t{0});
        // With 1000 frames handed out, 512 of silence move a sync at 1500 to 2012. One at 900
        // stays: its sound is already with the device.
        for (PendingSync& sync : syncs_)
            if (sync.frame >= handed_out_)
                sync.frame += frames;
        // Silence that follows straight on the last span lengthens it, so a long pause stays one
        // entry however many calls it takes.
        if (!paused_spans_.empty() &&
            paused_spans_.back().at + paused_spans_.back().frames == handed_out_)
            paused_spans_.back().frames += frames;
        else
            paused_spans_.push_back({handed_out_, frames});
        produced_ += frames;
        handed_out_ += frames;
        return;
    }
    while (pending_.size() < 2 * frames)
        play_one_tick();
    const int gain = static_cast<int>(volume_.load());
    const int master = static_cast<int>(master_.load());
    auto sample = pending_.begin();
    for (std::size_t i = 0; i < frames; ++i, sample += 2) {
        // Volume 64 leaves a sample as it is: 8000 at volume 32 becomes 4000, and a master gain of
        // 128 then makes it 2000.
        int left = sample[0] * gain / 64, right = sample[1] * gain / 64;
        if (master != 256) { // after the show's own volume: its fades still fade
            left = left * master / 256;
            right = right * master / 256;
        }
        if (!stereo_)
            left = right = (left + right) / 2;
        out[2 * i] = static_cast<int16_t>(left);
        out[2 * i + 1] = static_cast<int16_t>(right);
    }
    pending_.erase(pending_.begin(), sample);
    handed_out_ += frames;
}

uint64_t Player::music_frames_by(uint64_t heard) const {
    if (!playing_ || heard <= start_frame_)
        return 0;
    uint64_t frames = heard - start_frame_;
    // Only the part of a pause before `heard` is taken off. Started at 1000, with 512 silent
    // frames from 1500, heard 1800 gives 800 - 300 = 500.
    for (const PausedSpan& span : paused_spans_)
        if (span.at < heard)
            frames -= std::min(span.frames, heard - span.at);
    return frames;
}

std::vector<PendingSync> Player::due_syncs(uint64_t heard) {
    std::vector<PendingSync> due;
    // Looking at the front is enough: rows are queued in rising frame order, and a pause moves the
    // later syncs by equal amounts.
    while (!syncs_.empty() && syncs_.front().frame < heard) {
        due.push_back(syncs_.front());
        syncs_.pop_front();
    }
    return due;
}

PlayerImage Player::save() const {
    PlayerImage image;
    // The image borrows the module by pointer, so the module must still be loaded when back_to
    // starts it again.
    image.playing = playing_;
    image.rate = rate_;
    image.quality = quality_;
    image.loop = loop_;
    image.ended = ended_;
    image.stereo = stereo_;
    image.unheard = unheard_;
    image.volume = volume_.load();
    image.position = position();
    image.channels = channels();
    image.pending = pending_;
    image.produced = produced_;
    image.handed_out = handed_out_;
    image.ticked = ticked_;
    image.start_id = start_id_;
    image.syncs = syncs_;
    image.start_frame = start_frame_;
    image.paused_spans = paused_spans_;
    return image;
}

bool Player::back_to(const PlayerImage& image) {
    // The player only goes forward, so a module already past the image's tick has to be started
    // anew.
    const bool on_its_way = playing_ && playing_ == image.playing && start_id_ == image.start_id &&
                            ticked_ <= image.ticked;
    // Set before start_module, which mutes the channels by it.
    unheard_ = image.unheard;
    bool started = true;
    if (!on_its_way) {
        if (playing_)
            xmp_end_player(playing_->player);
        playing_ = nullptr;
        if (image.playing)
            started = start_module(image.playing, image.rate, image.quality);
    }
    start_id_ = image.start_id;
    // Needed before the replay below: play_one_tick reads it to decide whether the song ends at
    // its first repeat.
    loop_ = image.loop;
    // The ticks from the start to the image, their sound and syncs let go
    // as they come (a tick is a few hundred frames).
    while (playing_ && ticked_ < image.ticked) {
        // Silent steps after the song's end count in ticked_ too, so the replay covers the same
        // steps as the first time. What it does to the position, the channels and the counters is
        // overwritten below.
        play_one_tick();
        pending_.clear();
        syncs_.clear();
    }
    ticked_ = image.ticked;
    rate_ = image.rate;
    quality_ = image.quality;
    ended_ = image.ended;
    stereo_ = image.stereo;
    paused_ = false;
    volume_.store(image.volume);
    order_.store(image.position.order);
    pattern_.store(image.position.pattern);
    row_.store(image.position.row);
    time_ms_.store(image.position.time_ms);
    loops_.store(image.position.loops);
    {
        std::lock_guard lock(channels_mutex_);
        channels_ = image.channels;
    }
    pending_ = image.pending;
    // The frame counters go back too, so the `heard` frames passed in from here on must follow the
    // image's numbering.
    produced_ = image.produced;
    handed_out_ = image.handed_out;
    syncs_ = image.syncs;
    start_frame_ = image.start_frame;
    paused_spans_ = image.paused_spans;
    // The image's sound and syncs were just restored, but no module is there to go on from them.
    if (!started) {
        pending_.clear();
        syncs_.clear();
        order_.store(-1);
    }
    return started;
}

std::optional<uint64_t> Player::next_sync_frame() const {
    if (syncs_.empty())
        return std::nullopt;
    return syncs_.front().frame;
}

} // namespace kit
