// pages.h: the scrollable page of text of the second act, ten lines of the
// fixed 8 x 15 font in a dimmed panel at the upper left of the frame.
#pragma once

#include <cstdint>

#include "video/surface.h"

#define TEXT_LINE_COUNT 456 // records read from "txt1.txt"
#define TEXT_LINE_SIZE 40   // bytes per line; a record fills bytes 0 to 26
#define TEXT_RECORD_SIZE 27 // 25 characters shown, then CR and LF
#define PAGE_BUFFER_SIZE 1000
#define PAGE_LINES 10
#define PAGE_COLUMNS 25 // characters drawn per page line
#define PAGE_LAST_POSITION 446

// Line n holds record n of "txt1.txt"; bytes 27 to 39 stay 0.
extern char TextLines[TEXT_LINE_COUNT][TEXT_LINE_SIZE];
// Page line k at characters 40 k .. 40 k + 39; only the first 400 are used.
extern char PageBuffer[PAGE_BUFFER_SIZE];
// First of the TextLines on the page; the act keeps it from 0 to 446.
extern int PagePosition;

// Reads up to 456 records of 27 bytes from "txt1.txt"; a missing or short
// file leaves the remaining lines as they were.
void pages_load(void);
// Fills the PageBuffer with spaces, then with lines first to first + 9 (up to
// each line's zero byte); a page reaching past line 455 takes nothing beyond.
void page_compose(int first);
// Draws characters 0 to 24 of the ten page lines into the TextLayer in white,
// 8 pixels apart and lines 17 apart, from top-left (x, y); a zero byte is blank.
void page_draw(int x, int y);
// Rows y0..y1-1, columns x0..x1-1 of surface: each byte halved, plus half of
// colour's byte. No clipping: the caller keeps the rectangle inside.
void panel_darken(int x0, int y0, int x1, int y1, FRAMEBUFFER* surface, uint32_t colour);
// Every byte of destination's XRES x YRES pixels += source's, saturating at
// 255 (top bytes included); stops at the end of the smaller surface.
void layer_add(FRAMEBUFFER* destination, const FRAMEBUFFER* source);
// The rectangle of a layer outside which every pixel is 0 (all four bytes):
// columns x0..x1-1 of rows y0..y1-1; all four 0 when no pixel is lit.
struct LitBounds {
    int x0, y0, x1, y1;
};
void layer_lit_bounds(const FRAMEBUFFER* layer, LitBounds* lit);
// panel_darken(x0, y0, x1, y1, destination, colour), then
// layer_add(destination, source), in one pass where it can. `lit`, when
// given, holds source's lit bounds: the pass adds nothing outside them.
void panel_layer_add(int x0, int y0, int x1, int y1, FRAMEBUFFER* destination, uint32_t colour,
                     const FRAMEBUFFER* source, const LitBounds* lit);
