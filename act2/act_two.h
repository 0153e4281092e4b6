// act_two.h: the second act.
#pragma once

void act_two_setup(void); // load time: camera, textures, sprites, dot font, text pages
void act_two_run(void);   // returns when the fade-out after Esc is over
