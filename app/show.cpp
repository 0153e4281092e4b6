// show.cpp: the show's entry: loading, the mode choice, the two acts and
// the tear-down in their fixed order.
#include "app/show.h"

#include "act1/act_one.h"
#include "act1/field.h"
#include "act1/fonts.h"
#include "act1/logo.h"
#include "act1/ramps.h"
#include "act2/act_two.h"
#include "act2/pages.h"
#include "audio/music.h"
#include "platform/fatal_end.h"
#include "platform/pc.h"
#include "video/display.h"
#include "video/setup.h"

// Loading comes first, then the display mode is set, the music starts, the two acts run one after
// the other, and the tear-down follows. ShowAct records which act is running, and show_report
// reads it to choose whose state to copy. Loading begins with music_startup because that registers
// the cleanup that closes the music kit, so a later fatal_end, such as the one for TextLayer,
// finds it in place.
void load_phase(void) {
    music_startup("dnb7.xm");
    field_build(320, 240);
    logo_load();
    fonts_load();
    if (TextLayer.data32 == nullptr)
        fatal_end("\nNot enough memory for the text layer", 1);
    act_two_setup();
    ramps_build();
}

static int ShowAct; // the act in play, as show_report tells it

void show_report(ShowReport* report) {
    *report = ShowReport{};
    report->act = ShowAct;
    // ActOneInPlay may be null while ShowAct is 1; the first act's fields then keep the zeros set
    // above.
    if (ShowAct == 1 && ActOneInPlay) {
        report->fade_white = ActOneInPlay->fade_kind == FADE_WHITE;
        report->fade_level = ActOneInPlay->fade_level;
        report->fade_step = ActOneInPlay->fade_step;
        report->text_row = ActOneInPlay->text_row;
    } else if (ShowAct == 2) {
        report->tunnel_mode = ActTwo.tunnel_mode;
        report->flash_level = ActTwo.flash_level;
        report->page_position = PagePosition;
        report->camera_angle = ActTwo.camera_angle;
        report->ending = ActTwo.ending;
    }
}

int show_main(void) {
    ShowAct = 0;
    fatal_end_reset();
    load_phase();
    choose_video_mode();
    // The setup screen has said why when no mode was chosen.
    if (chosenMode.xResolution == 0)
        fatal_end(nullptr, 1);
    if (backSurface.data32 == nullptr)
        fatal_end("\nNot enough memory for the back buffer", 1);
    enter_display_mode(&chosenMode);
    surface_clear(&backSurface);
    // music_start measures the display refresh for its timer rate, so the chosen mode must already
    // be on.
    music_start();
    ShowAct = 1;
    act_one_run();
    ShowAct = 2;
    act_two_run();
    ShowAct = 0;
    music_stop();
    pc_free(backSurface.data32);
    backSurface.data32 = nullptr;
    backSurface.data16 = nullptr;
    backSurface.data8 = nullptr;
    restore_text_mode(&chosenMode);
    return 0;
}
