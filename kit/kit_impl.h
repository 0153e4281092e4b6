// kit_impl.h: the inside of the music kit, shared by its own files only: the
// kit's state and operations (kit.cpp), which the C entry points of
// audio/music_kit.h call on the bound kit (entry_points.cpp).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "audio/music_kit.h"
#include "kit/deadline_thread.h"
#include "kit/device.h"
#include "kit/device_choice.h"
#include "kit/device_virtual.h"
#include "kit/errors.h"
#include "kit/kit.h"
#include "kit/life_cycle.h"
#include "kit/module.h"
#include "kit/player.h"
#include "kit/syncs.h"
#include "kit/timer.h"
#include "kit/wav_file.h"

namespace kit {

// What MusicKit::save keeps (see MusicKit::restore).
struct KitImage::State {
    const MusicKit::Impl* kit = nullptr; // whose image it is
    Stage stage = Stage::Closed;
    bool replay_ahead = false;
    DeviceChoice choice;
    SoundSettings settings{};
    struct Module {
        KitModule* module;
        uint64_t serial;
    };
    std::vector<Module> modules;
    int64_t module_length = -1;
    std::shared_ptr<const MusicMap> map;
    PlayerImage player;
    TimerImage timer;
    KitSyncRoutine sync_routine = nullptr;
    uint64_t last_boundary = 0, first_boundary = 0, virtual_frames = 0, wav_after = 0;
};

struct MusicKit::Impl {
    machine::Machine& machine;
    const Options options;
    ErrorState error;

    Stage stage = Stage::Closed;
    bool in_setup_screen = false; // its frame boundaries: no image of the kit
    bool replay_ahead; // Options::virtual_until, until go_real_time: init starts in virtual time
    DeviceChoice choice;
    SoundSettings settings;

    std::vector<std::unique_ptr<KitModule>> modules;
    uint64_t loads = 0;                     // modules loaded so far (KitModule::serial)
    std::atomic<int64_t> module_length{-1}; // ms of the module loaded last; -1 none
    mutable std::mutex map_mutex;
    std::shared_ptr<const MusicMap> map; // of the module loaded last (not headless)

    Player player; // its mutex guards it when threads run
    SyncHandover syncs;
    FrameTimer timer;
    std::unique_ptr<OutputDevice> device;
    VirtualDevice* virtual_device = nullptr; // `device`, headless or replaying
    // replaying: the real device, opened held silent till the music comes
    std::unique_ptr<OutputDevice> held_device;

    // virtual time
    uint64_t last_boundary = 0, first_boundary = 0;
    uint64_t virtual_frames = 0; // frames of virtual time since the timers came

    // what the host collects
    std::unique_ptr<WavFile> wav;
    RenderedSound rendered;
    uint64_t wav_after = 0; // the WAV file takes the sound of later boundaries

    // real time: the kit's thread wakes for the next sync heard, the next
    // timer call, or when a device took sound
    Alarm alarm;
    std::unique_ptr<DeadlineThread> kit_thread;
    std::mutex told_mutex;
    std::vector<std::string> told; // each line once

    Impl(machine::Machine& m, Options o);

    uint32_t boundary_rate() const;
    uint32_t measured_refresh() const;

    // headless virtual time
    void advance_virtual(uint64_t boundary);

    // a seek's images
    bool save(KitImage::State& image); // the player's mutex taken
    bool keeps_held_device(const KitImage::State& image) const;
    bool restore_before_init(const KitImage::State& image);
    void put_back_module_and_time(const KitImage::State& image);
    bool restore(const KitImage::State& image);

    // real time
    void tell(const std::string& line);
    int64_t kit_thread_step();
    void go_silent(const std::string& why);
    void stop_devices();
    void shutdown();
    bool open_real_device();
    void go_real_time();
    void set_paused(bool paused);

    // the operations of audio/music_kit.h
    bool reset_config();
    bool detect_device();
    bool setup_screen();
    bool init();
    KitModule* load_module(const char* file_name);
    bool known(KitModule* module) const;
    bool install_timers(uint32_t rate_mhz, bool display_sync, KitTimerRoutine first);
    unsigned play(KitModule* module, bool looping);
    bool playing_handle(unsigned handle);
    bool set_sync(unsigned handle, KitSyncRoutine routine);
    bool set_volume(unsigned handle, unsigned v);
    bool stop(unsigned handle);
    bool free_module(KitModule* module);
    bool remove_timers();
    bool close();
};

// The kit the operations of audio/music_kit.h act on (kit::bind); any thread
// may read it, as the platform's bound machine.
extern std::atomic<MusicKit::Impl*> bound;

} // namespace kit
