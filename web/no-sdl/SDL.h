// SDL.h: the web build has no SDL. The kit's SDL2 sound device is compiled
// against these stand-ins, which find no audio subsystem, so the kit never
// chooses that device; the page runs the kit in virtual time and plays its
// sound through WebAudio itself. Goes away when the kit's devices are
// separate files and the web build leaves the SDL2 one out.
#pragma once

#include <cstdint>

using Uint8 = uint8_t;
using Uint16 = uint16_t;
using Uint32 = uint32_t;
using SDL_AudioDeviceID = Uint32;
using SDL_AudioFormat = Uint16;
using SDL_AudioCallback = void (*)(void* userdata, Uint8* stream, int len);

inline constexpr Uint32 SDL_INIT_AUDIO = 0x10;
inline constexpr SDL_AudioFormat AUDIO_S16SYS = 0x8010;

struct SDL_AudioSpec {
    int freq;
    SDL_AudioFormat format;
    Uint8 channels;
    Uint8 silence;
    Uint16 samples;
    Uint16 padding;
    Uint32 size;
    SDL_AudioCallback callback;
    void* userdata;
};

inline int SDL_InitSubSystem(Uint32) {
    return -1;
}
inline void SDL_QuitSubSystem(Uint32) {}
inline int SDL_GetNumAudioDevices(int) {
    return 0;
}
inline const char* SDL_GetAudioDeviceName(int, int) {
    return nullptr;
}
inline SDL_AudioDeviceID SDL_OpenAudioDevice(const char*, int, const SDL_AudioSpec*, SDL_AudioSpec*,
                                             int) {
    return 0;
}
inline void SDL_PauseAudioDevice(SDL_AudioDeviceID, int) {}
inline void SDL_CloseAudioDevice(SDL_AudioDeviceID) {}
