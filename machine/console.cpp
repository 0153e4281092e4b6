// console.cpp: the console's text and the BIOS teletype on the text screen.
#include "machine/console.h"

#include <algorithm>
#include <cstring>

#include "machine/machine.h"

namespace machine::detail {

// The lock covers only the kept text, which text() may read from another thread; the mirror and
// the teletype run after it is released.
void Console::write(const char* text, std::size_t length, bool on_screen) {
    {
        std::lock_guard lock(mutex_);
        text_.append(text, length);
    }
    if (mirror_)
        mirror_->write(text, std::streamsize(length));
    if (on_screen)
        for (std::size_t i = 0; i < length; i++)
            teletype(text[i]);
}

void Console::flush() {
    if (mirror_)
        mirror_->flush();
}

std::string Console::text() const {
    std::lock_guard lock(mutex_);
    return text_;
}

void Console::restore(std::string text) {
    std::lock_guard lock(mutex_);
    text_ = std::move(text);
}

void Console::set_cursor(uint8_t row, uint8_t column) {
    uint8_t* low = memory_.low();
    // Column first, then row: teletype reads the two bytes back in this order.
    low[kBdaCursor] = std::min<uint8_t>(column, 79);
    low[kBdaCursor + 1] = std::min<uint8_t>(row, 24);
}

void Console::teletype(char c) {
    uint8_t* low = memory_.low();
    uint32_t column = low[kBdaCursor], row = low[kBdaCursor + 1];
    uint8_t* screen = low + kTextScreenAddress;
    switch (c) {
    case '\r':
        column = 0;
        break;
    case '\n': // the C library's text-mode output writes CR LF for "\n"
        column = 0;
        row++;
        break;
    case '\b':
        if (column > 0)
            column--;
        break;
    case '\a':
        break;
    case '\t':
        // TAB moves to the next multiple of 8: column 5 goes to 8, 8 to 16, and 79 to 80, which
        // wraps below.
        column = std::min<uint32_t>((column / 8 + 1) * 8, 80);
        break;
    default:
        screen[(row * 80 + column) * 2] = uint8_t(c); // the cell keeps its attribute
        column++;
        break;
    }
    // The wrap comes at once, not with the next character: one written at row 24, column 79 gives
    // row 25, column 0, and so scrolls the screen.
    if (column >= 80) {
        column = 0;
        row++;
    }
    if (row >= 25) {
        // Rows 1 to 24 move up over row 0; source and destination overlap, hence memmove.
        std::memmove(screen, screen + 160, 24 * 160);
        for (uint32_t i = 24 * 160; i < 25 * 160; i += 2)
            screen[i] = ' ', screen[i + 1] = 0x07;
        row = 24;
    }
    low[kBdaCursor] = uint8_t(column);
    low[kBdaCursor + 1] = uint8_t(row);
}

} // namespace machine::detail
