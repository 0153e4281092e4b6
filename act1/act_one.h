// act_one.h: the opening act.
#pragma once

void act_one_run(void); // returns on a waiting key or the music's command 15
