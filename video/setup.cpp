// setup.cpp: the choice of the video mode and the text-mode setup screen.
#include "video/setup.h"

#include <cstring>

#include "platform/pc.h"

// Finds a display mode, leaves its description in chosenMode and then sets up the 320 x 240 back
// buffer. One exact mode is tried first; if it is not found, a second search with wider limits
// fills a list that the user picks from. Both searches report through the shared ModeTable and
// modeCount, and the chosen entry is copied out, so later searches do not disturb it. The list is
// drawn straight into text-screen memory, and the bounds and null checks sit in the lowest cell
// writers, so the drawing code above them needs none.
VIDMODE chosenMode;

#define LOCK_SIZE 0x200000u // bytes of the frame buffer mapped for the chosen mode

// The text screen's 2000 cells, or nullptr when it cannot be reached.
static uint8_t* text_screen(void) {
    // Each cell takes two bytes, the character at the even offset and its attribute at the odd
    // one, hence 4000 bytes.
    return pc_linear(pc_text_screen_address, SCREEN_COLUMNS * SCREEN_ROWS * 2);
}

// Cell number `index` (row x 80 + column); cells outside the screen are skipped.
static void put_char(uint8_t* screen, int index, int ch) {
    if (screen != nullptr && index >= 0 && index < SCREEN_COLUMNS * SCREEN_ROWS)
        screen[index * 2] = static_cast<uint8_t>(ch);
}
static void put_attribute(uint8_t* screen, int index, int attribute) {
    if (screen != nullptr && index >= 0 && index < SCREEN_COLUMNS * SCREEN_ROWS)
        screen[index * 2 + 1] = static_cast<uint8_t>(attribute);
}
static void put_cell(uint8_t* screen, int row, int column, int ch, int attribute) {
    // Row and column are tested separately because the linear index alone would wrap: column 80 of
    // row 3 is cell 320, which is column 0 of row 4.
    if (row < 0 || row >= SCREEN_ROWS || column < 0 || column >= SCREEN_COLUMNS)
        return;
    put_char(screen, row * SCREEN_COLUMNS + column, ch);
    put_attribute(screen, row * SCREEN_COLUMNS + column, attribute);
}
// All four bounds are inclusive, and a range whose end lies before its start draws nothing.
static void fill_cells(uint8_t* screen, int top, int bottom, int left, int right, int ch,
                       int attribute) {
    for (int row = top; row <= bottom; row++)
        for (int column = left; column <= right; column++)
            put_cell(screen, row, column, ch, attribute);
}

void text_screen_clear(void) {
    uint8_t* screen = text_screen();
    fill_cells(screen, 0, SCREEN_ROWS - 1, 0, SCREEN_COLUMNS - 1, ' ', 0x07);
}

void write_text_cells(int column, int row, const char* text, int n, int attribute) {
    uint8_t* screen = text_screen();
    int index = row * SCREEN_COLUMNS + column;
    int i = 0;
    for (; i < n && text[i] != 0; i++) {
        put_char(screen, index + i, static_cast<uint8_t>(text[i]));
        put_attribute(screen, index + i, attribute);
    }
    // Carries on from where the text stopped, so a short text also erases what a longer one left
    // in the same cells: "abc" with n = 5 writes three letters and two blanks.
    for (; i < n; i++) {
        put_char(screen, index + i, ' ');
        put_attribute(screen, index + i, attribute);
    }
}

void setup_screen_header(const char* title) {
    for (int i = 0; i < 30; i++)
        pc_printf("\n");
    uint8_t* screen = text_screen();
    // Attribute 0x11 has the same colour for foreground and background, so characters show only
    // where a later step sets another attribute.
    fill_cells(screen, 0, SCREEN_ROWS - 1, 0, SCREEN_COLUMNS - 1, ' ', 0x11);
    fill_cells(screen, 0, 0, 0, SCREEN_COLUMNS - 1, ' ', 0x3F);
    // The title runs on from cell to cell; an 81st character lands in row 1.
    for (int i = 0; title[i] != 0; i++)
        put_char(screen, i, static_cast<uint8_t>(title[i]));
    // Stops at CARD_TEXT_SIZE as well as at a zero, so a cardText that fills its array is not read
    // past its end.
    for (int i = 0; i < CARD_TEXT_SIZE && cardText[i] != 0; i++) {
        put_char(screen, SCREEN_COLUMNS + i, static_cast<uint8_t>(cardText[i]));
        put_attribute(screen, SCREEN_COLUMNS + i, 0x13);
    }
}

// Paints two columns beyond left and right and one row beyond top and bottom: the box 10, 5, 70,
// 22 covers columns 8 to 72 and rows 4 to 23. Later calls overwrite earlier ones, so the
// background comes first and the corners follow the edges they join.
void draw_text_box(int left, int top, int right, int bottom) {
    uint8_t* screen = text_screen();
    fill_cells(screen, top - 1, bottom + 1, left - 1, right + 1, ' ', 0x70);
    fill_cells(screen, top, top, left, right - 1, 0xC4, 0x78);
    fill_cells(screen, bottom, bottom, left, right - 1, 0xC4, 0x7F);
    fill_cells(screen, top, bottom - 1, left, left, 0xB3, 0x78);
    fill_cells(screen, top, bottom - 1, right, right, 0xB3, 0x7F);
    put_cell(screen, top, left, 0xDA, 0x78);
    put_cell(screen, top, right, 0xBF, 0x7F);
    put_cell(screen, bottom, right, 0xD9, 0x7F);
    put_cell(screen, bottom, left, 0xC0, 0x78);
    fill_cells(screen, top - 1, top - 1, left - 1, right + 1, 0xDC, 0x1F);
    fill_cells(screen, bottom + 1, bottom + 1, left - 1, right + 1, 0xDF, 0x18);
    fill_cells(screen, top - 1, bottom, left - 2, left - 2, 0xDB, 0x0F);
    fill_cells(screen, top - 1, bottom, right + 2, right + 2, 0xDB, 0x08);
    put_cell(screen, top - 1, left - 2, 0xDC, 0x1F);
    put_cell(screen, top - 1, right + 2, 0xDC, 0x18);
    put_cell(screen, bottom + 1, right + 2, 0xDF, 0x18);
    put_cell(screen, bottom + 1, left - 2, 0xDF, 0x1F);
}

// Gives the w cells of one list row the attribute.
static void row_attribute(int column, int row, int w, int attribute) {
    uint8_t* screen = text_screen();
    for (int i = 0; i < w; i++)
        put_attribute(screen, row * SCREEN_COLUMNS + column + i, attribute);
}

void list_menu_run(int left, int top, int right, int bottom, int count,
                   void (*text)(int index, char* buffer), int* result) {
    // Shrinks the box to fit a short list: with top 5 and 3 entries, bottom becomes 9 and the
    // entries fill rows 6 to 8.
    if (bottom - top > count)
        bottom = top + count + 1;
    draw_text_box(left, top, right, bottom);
    int w = right - left - 1;
    // The last visible row counted from 0, so m + 1 entries show at once; top 5 and bottom 22 give
    // m = 15 and 16 entries.
    int m = bottom - top - 2;
    int scroll = 0;
    int cursor = 0;
    char buffer[LIST_TEXT_SIZE];
    for (;;) {
        int row = top + 1;
        for (int i = scroll; i <= scroll + m && i < scroll + count; i++, row++) {
            // A callback that writes nothing then yields a blank row instead of the previous
            // entry's text.
            buffer[0] = 0;
            text(i, buffer);
            write_text_cells(left + 1, row, buffer, w, 0x70);
        }
        row_attribute(left + 1, top + 1 + cursor, w, 0x07);
        int key = pc_getch();
        row_attribute(left + 1, top + 1 + cursor, w, 0x70);
        // An extended key arrives as 0 followed by a scan code, here 72 for up and 80 for down.
        // The second read must happen here, or the code would be taken for an ordinary key on the
        // next pass.
        if (key == 0) {
            key = pc_getch();
            if (key == 72) {
                cursor--;
                // The cursor is a row within the window, so the list scrolls only once the cursor
                // is pushed past an edge.
                if (cursor < 0) {
                    cursor = 0;
                    scroll--;
                    if (scroll < 0)
                        scroll = 0;
                }
            } else if (key == 80) {
                cursor++;
                if (cursor > m) {
                    cursor = m;
                    scroll++;
                    // Keeps the last entry on the bottom row: 20 entries with m = 15 stop at
                    // scroll 4, showing entries 4 to 19.
                    if (scroll >= count - m)
                        scroll = count - m - 1;
                }
            }
            continue; // other extended keys do nothing
        }
        if (key == 13) {
            *result = scroll + cursor;
            return;
        }
        if (key == 27) {
            *result = -1;
            return;
        }
    }
}

void mode_item_text(int index, char* buffer) {
    // The list's buffer holds LIST_TEXT_SIZE bytes; a longer description is cut.
    strncpy(buffer, ModeTable[index].description, LIST_TEXT_SIZE - 1);
    // strncpy adds no terminator when the description fills the whole count, so the last byte is
    // set by hand.
    buffer[LIST_TEXT_SIZE - 1] = 0;
}

// The bytes of display memory to map for a mode: 2 MB, or more when its
// rows reach further (wide scan lines at 640 x 480).
static uint32_t lock_size(const VIDMODE* mode) {
    // For example, 5120 bytes by 480 rows is 2457600, above the 2097152 minimum, so the larger
    // span is mapped.
    uint32_t span = static_cast<uint32_t>(mode->bytesPerScanLine) * mode->yResolution;
    return span > LOCK_SIZE ? span : LOCK_SIZE;
}

// The record is written only on success, so a failed search leaves the caller's copy as it was.
int auto_select_mode(int width, int height, int depthMask, VIDMODE* record) {
    modeCount = 0;
    discover_modes(width, height, depthMask);
    if (modeCount == 0)
        return 0;
    int found = -1;
    // The search may list other modes too, so size and format must all be equal; the first match
    // in table order wins.
    for (int i = 0; i < modeCount; i++) {
        if (ModeTable[i].xResolution == width && ModeTable[i].yResolution == height &&
            ModeTable[i].pixelFormat == depthMask) {
            found = i;
            break;
        }
    }
    if (found < 0)
        return 0;
    pc_printf("\nbefore LockLinearMemory ");
    pc_flush();
    *record = ModeTable[found];
    // Mode 13h needs no mapping here, as its display memory is reached at the fixed address
    // 0xA0000. For other modes the call gets the address field of the copy, not that of the table
    // entry.
    if (record->isMode13h == 0)
        LockLinearMemory(&record->frameBuffer, lock_size(record));
    pc_printf("\nafter LockLinearMemory");
    pc_flush();
    return 1;
}

int menu_select_mode(int maxWidth, int maxHeight, int depthMask, VIDMODE* record) {
    modeCount = 0;
    discover_modes(maxWidth, maxHeight, depthMask);
    text_screen_clear();
    if (modeCount == 0) {
        pc_printf("\nSorry...but your video card is shit...\n");
        return 0;
    }
    setup_screen_header(
        "Video Card SETUP                                             [c] tekku:/marrowby ");
    // Stays -1 unless Enter stores an index, so -1 can stand for Esc while 0 remains a valid
    // choice.
    int result = -1;
    list_menu_run(10, 5, 70, 22, modeCount, mode_item_text, &result);
    text_screen_clear();
    if (result == -1) {
        pc_printf("\nAaaarrrgggghhh...ESC !!!!!\n");
        return -1;
    }
    *record = ModeTable[result];
    if (result > 0)
        LockLinearMemory(&record->frameBuffer, lock_size(record));
    return 1;
}

void choose_video_mode(void) {
    if (auto_select_mode(320, 240, PIXEL_32BPP, &chosenMode) == 0)
        menu_select_mode(640, 480, 29, &chosenMode);
    void* block = pc_malloc(320 * 240 * 4);
    if (block == nullptr)
        return;
    // The pitch is 320 pixels of 4 bytes. The back buffer is 32-bit whatever the screen's format,
    // because present_frame converts from 32-bit words.
    surface_init(&backSurface, block, 320, 240, 1280, PIXEL_32BPP);
}
