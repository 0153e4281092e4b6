// act_two.h: the second act: its load-time set-up, its state and its loop of
// frames until the fade-out after Esc is over.
#pragma once

#include <cstdint>

#include "video/surface.h"

#define ACT_TWO_KEY_ESC 27
#define ACT_TWO_KEY_UP 0x48            // extended scan code of the up arrow
#define ACT_TWO_KEY_DOWN 0x50          // extended scan code of the down arrow
#define FLASH_LEVEL_FLOOR (-(1 << 30)) // flash_level stops falling here, far below any use

// The act's state, set to its start values when the act starts.
struct ActTwoState {
    int tunnel_mode;     // 0: cylinder of texture 1 with particles; 1: sphere of texture 2
    int flash_level;     // level of the ramp laid over the frame; below 1 lays nothing
    int flash_step;      // added to flash_level once per frame
    bool ending;         // Esc was pressed: the act is fading out
    int travel;          // offset of eye and target along +z in mode 0; +3 a frame
    double camera_angle; // angle of the camera path, radians
    int music_volume;    // last volume the fade-out gave the music; -1 before
};

extern FRAMEBUFFER TunnelTexture1; // 256 x 256 from "mtun1.raw", the cylinder's
extern FRAMEBUFFER TunnelTexture2; // 256 x 256 from "mtun2.raw", the sphere's
extern ActTwoState ActTwo;         // the act's state while act_two_run runs

void act_two_setup(void); // load time: camera, textures, sprites, dot font, text pages
void act_two_run(void);   // returns when the fade-out after Esc is over

// Start values, the dot grid, the message from its start, then the page layer.
void act_two_start(ActTwoState* act);
// The page layer: TextLayer cleared, the page at PagePosition drawn, glowed.
void act_two_page_layer(void);
// One key as read: key is the first code, scan the second one of an extended
// key (key 0). Esc starts the fade-out; up and down move the page in 0..446.
void act_two_key(ActTwoState* act, int key, int scan);
// Acts on the sync byte `seen` (commands 15 and 7) and clears the SyncCommand
// if it still holds it; any other command is left pending.
void act_two_sync(ActTwoState* act, uint32_t seen);
// One frame into the backSurface, sync to flash; 1 when it is to be
// presented, 0 when the fade-out is over and the act ends.
int act_two_frame(ActTwoState* act);
