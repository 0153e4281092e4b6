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

FRAMEBUFFER TunnelTexture1;
FRAMEBUFFER TunnelTexture2;
ActTwoState ActTwo;

// A 256 x 256 texture from a raw image. It is cleared first, so a missing
// or short file leaves black rather than whatever the heap held; one that
// could not be allocated stays empty, and the tunnel reads it as black.
static void texture_load(FRAMEBUFFER* texture, const char* fileName) {
    if (surface_alloc(256, 256, texture) != 1)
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
    page_draw(20, 12);
    glow_filter(&TextLayer);
}

void act_two_start(ActTwoState* act) {
    act->tunnel_mode = 0;
    act->flash_level = 128;
    act->flash_step = -1;
    act->ending = false;
    act->travel = 0;
    act->camera_angle = 0.0;
    act->music_volume = -1;
    dot_grid_build(-5, 160, 330, 120, 330, 245, -5, 250);
    text_start(ActMessage);
    act_two_page_layer();
}

void act_two_key(ActTwoState* act, int key, int scan) {
    if (key == ACT_TWO_KEY_ESC) {
        act->ending = true;
        act->flash_level = 127;
        act->flash_step = -4;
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
        act->flash_level = 127;
        sync_compare_clear(seen);
    } else if (command == 7) {
        act->flash_level = 127;
        act->flash_step = -static_cast<int>(parameter);
        sync_compare_clear(seen);
    }
}

// Mode 0: the eye circles the axis at radius 30 while travel carries it and
// its target along +z; the particles drift towards the eye.
static void cylinder_view(ActTwoState* act) {
    tunnel_set(&ActTunnel, &TunnelTexture1, 40.0f);
    const double theta = act->camera_angle;
    const double travel = act->travel;
    const Vector3 target = make_vector(static_cast<float>(10.0 * std::cos(theta / 2.0)),
                                       static_cast<float>(20.0 * std::sin(theta / 2.0)),
                                       static_cast<float>(25.0 * std::cos(theta) + travel));
    const Vector3 eye = make_vector(static_cast<float>(30.0 * std::cos(theta)),
                                    static_cast<float>(30.0 * std::sin(theta)),
                                    static_cast<float>(30.0 * std::sin(theta) + travel));
    camera_look_at(&ActCamera, eye, target);
    particles_move(1.0f);
    particles_transform(&ActCamera);
    tunnel_cast_cylinder(&ActTunnel, &ActCamera);
    tunnel_map_cylinder(&ActTunnel);
}

// Mode 1: eye and target circle the sphere's centre at an angle that follows
// the TickCounter, one radian per 180 ticks.
static void sphere_view(ActTwoState* act) {
    tunnel_set(&ActTunnel, &TunnelTexture2, 64.0f);
    act->camera_angle = TickCounter.load() / 180.0;
    const double theta = act->camera_angle;
    const Vector3 target = make_vector(static_cast<float>(10.0 * std::cos(theta)),
                                       static_cast<float>(-20.0 * std::sin(theta)),
                                       static_cast<float>(25.0 * std::cos(theta)));
    const Vector3 eye = make_vector(static_cast<float>(30.0 * std::cos(theta)),
                                    static_cast<float>(-30.0 * std::sin(theta)),
                                    static_cast<float>(-30.0 * std::sin(theta)));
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
    panel_darken(10, 5, 230, 190, &backSurface, 0x202020);
    layer_add(&backSurface, &TextLayer);
    text_draw_dots(&backSurface);

    act->camera_angle = act->camera_angle + 0.03;
    text_scroll_step();
    text_scroll_step();
    act->travel = static_cast<int>(static_cast<uint32_t>(act->travel) + 3u);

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
