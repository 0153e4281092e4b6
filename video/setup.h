// setup.h: the choice of the video mode: automatic for 320 x 240 x 32, else
// the text-mode "Video Card SETUP" screen with its scrolling mode list.
#pragma once

#include "video/vesa.h"

#define SCREEN_COLUMNS 80
#define SCREEN_ROWS 25
#define LIST_TEXT_SIZE 80 // the list's text buffer: 79 characters and the terminating zero

extern VIDMODE chosenMode; // all zero until a mode is chosen

void choose_video_mode(void); // fills chosenMode and sets up the backSurface
// 1 when a mode of exactly width x height and the mask was found and mapped, else 0.
int auto_select_mode(int width, int height, int depthMask, VIDMODE* record);
// 1 when the user chose a mode, 0 when the card has none, -1 on Esc.
int menu_select_mode(int maxWidth, int maxHeight, int depthMask, VIDMODE* record);
void text_screen_clear(void);                                 // 2000 blanks of attribute 0x07
void setup_screen_header(const char* title);                  // background, title row and card row
void draw_text_box(int left, int top, int right, int bottom); // the bevelled box
// The scrolling list of count entries; stores the chosen index, or -1 for Esc.
void list_menu_run(int left, int top, int right, int bottom, int count,
                   void (*text)(int index, char* buffer), int* result);
void mode_item_text(int index, char* buffer); // ModeTable[index]'s description, cut to the buffer
// n cells from (row, column) rightward: the text, then blanks, all with attribute.
void write_text_cells(int column, int row, const char* text, int n, int attribute);
