// act_two.cpp: the second act's set-up and its timeline: tunnel, particles,
// page panel, dot-matrix message and flashes, steered by the music's sync
// commands, until Esc fades picture and music out.
#include "act2/act_two.h"

#include <cmath>

#include "act1/fonts.h"
#include "act1/ramps.h"
#include "act2/dottext.h"
#include "act2/math3d.h"
#include "act2/pages.h"
#include "act2/particles.h"
#include "act2/tunnel.h"
#include "audio/music.h"
#include "platform/pc.h"
#include "video/glow.h"
#include "video/present.h"

// The two camera paths: the cylinder's eye circles the axis at EYE_RADIUS
// while travel carries it along, the sphere's follows the TickCounter.
#define CYLINDER_RADIUS 40.0f
#define SPHERE_RADIUS 64.0f
#define EYE_RADIUS 30.0
#define TARGET_X 10.0
#define TARGET_Y 20.0
#define TARGET_Z 25.0
#define SPHERE_TICKS_PER_RADIAN 180.0
#define CAMERA_TURN 0.03 // radians a frame
#define TRAVEL_STEP 3u   // along +z a frame in mode 0
#define PARTICLE_DRIFT 1.0f

// The page panel: its corners, and the colour half of which it lays over.
#define PANEL_X0 10
#define PANEL_Y0 5
#define PANEL_X1 230
#define PANEL_Y1 190
#define PANEL_COLOUR 0x202020
#define PAGE_X 20
#define PAGE_Y 12

// A flash starts from the top level of the ramps; the closing fade falls
// FADE_OUT_STEP levels a frame, the music at half the level.
#define FLASH_TOP 127
#define FLASH_START 128 // the first frame steps it to the top level
#define FADE_OUT_STEP 4

// The page layer's lit bounds, found each time the layer is drawn anew.
static LitBounds PageLayerLit;

FRAMEBUFFER TunnelTexture1;
FRAMEBUFFER TunnelTexture2;
ActTwoState ActTwo;

// A 256 x 256 texture from a raw image. It is cleared first, so a missing
// or short file leaves black rather than whatever the heap held; one that
// could not be allocated stays empty, and the tunnel reads it as black.
static void texture_load(FRAMEBUFFER* texture, const char* fileName) {
    if (surface_alloc(TUNNEL_TEXTURE_SIZE, TUNNEL_TEXTURE_SIZE, texture) != 1)
        return;
    surface_clear(texture);
    raw_image_load(fileName, texture);
}

void act_two_setup(void) {
    camera_set(&ActCamera, make_vector(0, 0, 0), make_vector(1, 0, 0), make_vector(0, 1, 0),
               make_vector(0, 0, 1));
    texture_load(&TunnelTexture1, "mtun1.raw");
    texture_load(&TunnelTexture2, "mtun2.raw");
    particles_seed();
    font_load_strip();
    pages_load();
}

void act_two_page_layer(void) {
    surface_clear(&TextLayer);
    page_compose(PagePosition);
    page_draw(PAGE_X, PAGE_Y);
    glow_filter(&TextLayer);
    layer_lit_bounds(&TextLayer, &PageLayerLit);
}

void act_two_start(ActTwoState* act) {
    act->tunnel_mode = 0;
    act->flash_level = FLASH_START;
    act->flash_step = -1;
    act->ending = false;
    act->travel = 0;
    act->camera_angle = 0.0;
    act->music_volume = -1;
    // The message's slanted band: top-left, top-right, bottom-right, bottom-left.
    dot_grid_build(-5, 160, 330, 120, 330, 245, -5, 250);
    text_start(ActMessage);
    act_two_page_layer();
}

void act_two_key(ActTwoState* act, int key, int scan) {
    if (key == ACT_TWO_KEY_ESC) {
        act->ending = true;
        act->flash_level = FLASH_TOP;
        act->flash_step = -FADE_OUT_STEP;
    } else if (key == 0 && scan == ACT_TWO_KEY_UP) {
        if (PagePosition > 0)
            PagePosition = PagePosition - 1;
    } else if (key == 0 && scan == ACT_TWO_KEY_DOWN) {
        if (PagePosition < PAGE_LAST_POSITION)
            PagePosition = PagePosition + 1;
    }
}

void act_two_sync(ActTwoState* act, uint32_t seen) {
    const uint32_t command = seen >> 4;
    const uint32_t parameter = seen & 15;
    if (command == 15) {
        act->tunnel_mode = act->tunnel_mode == 0 ? 1 : 0;
        act->travel = 0;
        act->flash_level = FLASH_TOP;
        sync_compare_clear(seen);
    } else if (command == 7) {
        act->flash_level = FLASH_TOP;
        act->flash_step = -int(parameter);
        sync_compare_clear(seen);
    }
}

// Mode 0: the eye circles the axis at radius 30 while travel carries it and
// its target along +z; the particles drift towards the eye.
static void cylinder_view(ActTwoState* act) {
    tunnel_set(&ActTunnel, &TunnelTexture1, CYLINDER_RADIUS);
    const double theta = act->camera_angle;
    const double travel = act->travel;
    const Vector3 target = make_vector(to_float(TARGET_X * std::cos(theta / 2.0)),
                                       to_float(TARGET_Y * std::sin(theta / 2.0)),
                                       to_float(TARGET_Z * std::cos(theta) + travel));
    const Vector3 eye =
        make_vector(to_float(EYE_RADIUS * std::cos(theta)), to_float(EYE_RADIUS * std::sin(theta)),
                    to_float(EYE_RADIUS * std::sin(theta) + travel));
    camera_look_at(&ActCamera, eye, target);
    particles_move(PARTICLE_DRIFT);
    particles_transform(&ActCamera);
    tunnel_cast_cylinder(&ActTunnel, &ActCamera);
    tunnel_map_cylinder(&ActTunnel);
}

// Mode 1: eye and target circle the sphere's centre at an angle that follows
// the TickCounter, one radian per 180 ticks.
static void sphere_view(ActTwoState* act) {
    tunnel_set(&ActTunnel, &TunnelTexture2, SPHERE_RADIUS);
    act->camera_angle = TickCounter.load() / SPHERE_TICKS_PER_RADIAN;
    const double theta = act->camera_angle;
    const Vector3 target =
        make_vector(to_float(TARGET_X * std::cos(theta)), to_float(-TARGET_Y * std::sin(theta)),
                    to_float(TARGET_Z * std::cos(theta)));
    const Vector3 eye =
        make_vector(to_float(EYE_RADIUS * std::cos(theta)), to_float(-EYE_RADIUS * std::sin(theta)),
                    to_float(-EYE_RADIUS * std::sin(theta)));
    camera_look_at(&ActCamera, eye, target);
    tunnel_cast_sphere(&ActTunnel, &ActCamera);
    tunnel_map_sphere(&ActTunnel);
}

int act_two_frame(ActTwoState* act) {
    act_two_sync(act, SyncCommand.load());
    if (act->flash_level >= FLASH_LEVEL_FLOOR)
        act->flash_level = act->flash_level + act->flash_step;

    if (act->tunnel_mode == 0)
        cylinder_view(act);
    else
        sphere_view(act);
    tunnel_draw(&ActTunnel, &backSurface);
    if (act->tunnel_mode == 0)
        particles_draw(&backSurface);
    panel_layer_add(PANEL_X0, PANEL_Y0, PANEL_X1, PANEL_Y1, &backSurface, PANEL_COLOUR, &TextLayer,
                    &PageLayerLit);
    text_draw_dots(&backSurface);

    act->camera_angle = act->camera_angle + CAMERA_TURN;
    text_scroll_step();
    text_scroll_step();
    act->travel = int(uint32_t(act->travel) + TRAVEL_STEP); // wraps modulo 2^32

    if (act->ending) {
        if (act->flash_level < 1)
            return 0;
        ramp_black_apply(&backSurface, act->flash_level, &backSurface);
        act->music_volume = act->flash_level / 2;
        music_set_volume(act->music_volume);
    } else if (act->flash_level >= 1) {
        ramp_white_apply(&backSurface, act->flash_level, &backSurface);
    }
    return 1;
}

void act_two_run(void) {
    act_two_start(&ActTwo);
    for (;;) {
        if (pc_kbhit()) {
            const int key = pc_getch();
            const int scan = key == 0 ? pc_getch() : 0;
            act_two_key(&ActTwo, key, scan);
            act_two_page_layer();
            continue;
        }
        if (act_two_frame(&ActTwo) == 0)
            return;
        present_frame(&backSurface);
    }
}
