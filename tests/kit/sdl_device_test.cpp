// sdl_device_test.cpp: SDL2's output device on SDL's dummy driver (no sound
// server): a device whose callbacks stop is noticed on the kit's thread and
// said lost in one line, and from then on SDL calls it back no more, so
// that the kit can go on by the clock from its last callback; a callback
// that waits for a busy player is no stall.
#include <gtest/gtest.h>

#include <SDL.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "kit/device_sdl.h"
#include "kit/player.h"

namespace {

uint64_t handed_out(kit::Player& player) {
    std::lock_guard lock(player.mutex);
    return player.handed_out();
}

TEST(SdlDevice, CallbacksThatStopAreNoticedOnce) {
    SDL_setenv("SDL_AUDIODRIVER", "dummy", 1);
    kit::SdlAudio audio;
    if (!audio.up())
        GTEST_SKIP() << "no SDL dummy audio driver: " << SDL_GetError();
    kit::Player player;
    auto device = kit::SdlDevice::open("", 44100, player, {});
    ASSERT_NE(device, nullptr) << SDL_GetError();
    for (int i = 0; i < 200 && handed_out(player) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_GT(handed_out(player), 0u) << "no callback";
    EXPECT_EQ(device->lost(), "");

    // A callback that waits for the player's mutex is no stall of SDL's.
    {
        std::lock_guard lock(player.mutex);
        std::this_thread::sleep_for(
            std::chrono::nanoseconds(kit::SdlDevice::kStalledNs + 200000000));
        EXPECT_EQ(device->lost(), "");
    }

    // SDL's thread held up before it calls back: no callback comes, and the
    // kit's thread (here another) finds the device lost.
    std::string why;
    SDL_LockAudioDevice(device->sdl_id());
    std::this_thread::sleep_for(std::chrono::nanoseconds(kit::SdlDevice::kStalledNs + 200000000));
    std::thread kit_thread([&] { why = device->lost(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    SDL_UnlockAudioDevice(device->sdl_id()); // then SDL calls back no more
    kit_thread.join();
    EXPECT_EQ(why, "SDL2's sound device stopped taking sound");
    const uint64_t taken = handed_out(player);
    std::this_thread::sleep_for(std::chrono::milliseconds(200)); // several callbacks' time
    EXPECT_EQ(handed_out(player), taken);
    EXPECT_EQ(device->lost(), why); // the same line
    device.reset();
}

} // namespace
