// video_bios.h: the video BIOS (INT 10h) and its VESA BIOS (function 4Fh),
// answering from the card profile; the display mode they set, which the
// scan-out reads from any thread. Internal to machine/.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>

#include "machine/address_space.h"
#include "machine/card.h"
#include "machine/console.h"
#include "machine/machine.h"

namespace machine::detail {

// Where a scan-out of the display reads: the text cells, or a graphics
// source, with the bytes from its row 0 to the last pixel shown.
struct DisplayView {
    DisplayMode mode;
    const uint8_t* cells = nullptr; // the text mode's
    ScanSource source;              // the graphics modes'
    std::size_t bytes = 0;
};

// The bytes from row 0 to the last pixel shown.
std::size_t shown_bytes(const ScanSource& s);

class VideoBios {
  public:
    // The display mode set; the rest of the BIOS's state lives in memory.
    struct Saved {
        DisplayMode mode;
        CardMode vesa;
    };
    VideoBios(const CardProfile& card, AddressSpace& memory, Console& console);

    void interrupt(Registers& r); // INT 10h (and a real-mode one through DPMI 0300h)
    // BIOS mode 3 (or 2) or 13h, clearing its memory when `clear`; false
    // for the modes not emulated.
    bool set_vga_mode(uint32_t number, bool clear);

    DisplayMode mode() const;                                          // any thread
    bool text_mode() const { return mode_.kind == DisplayKind::Text; } // show thread
    // The display now, its 8-bit modes through `dac` (768 bytes); any thread.
    DisplayView view(const uint8_t* dac) const;
    Saved save() const;
    void restore(const Saved& saved);

  private:
    const CardProfile& card() const { return card_; }
    void set_display(DisplayMode m, const CardMode* vesa_mode);
    const CardMode* find_mode(uint32_t number) const;
    void vbe(Registers& r);
    bool vbe_info(uint32_t es, uint32_t di);                   // 4F00h
    bool mode_info(uint32_t number, uint32_t es, uint32_t di); // 4F01h
    bool vbe_set_mode(uint32_t bx);                            // 4F02h

    const CardProfile& card_;
    AddressSpace& memory_;
    Console& console_;
    mutable std::mutex mode_mutex_; // the mode as the scan-out reads it
    DisplayMode mode_;
    CardMode vesa_; // the VESA mode set, when mode_.kind is Vesa
};

} // namespace machine::detail
