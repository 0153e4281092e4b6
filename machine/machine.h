// machine.h: the emulated PC the show runs on. Each device is a file of its
// own behind this class: address_space (the first megabyte, the card's
// memory and the mappings that reach it), dpmi (INT 31h), video_bios (INT
// 10h and the VESA BIOS, answering from the card profile), dac (the VGA's
// ports), console (the C library's output and the BIOS teletype), keyboard
// (the BIOS buffer), heap, file_service (the show's files) and boundaries;
// scanout turns the display into RGB, and pages keeps memory for a saved
// image (MachineImage).
//
// Threads: the show's thread alone makes the calls of "what the show
// calls"; push_key, boundaries, display_mode, scan_out, snapshot, card and
// console_text may come from any thread; set_boundary_handler and
// serve_file before the show runs or from its thread; save and restore on
// the show's thread at a frame boundary. Frames: the show's
// thread stops at a frame boundary when a keyboard poll finds the buffer
// empty, and once a refresh while a key read waits; the host's handler runs
// there, and ends the show by throwing ProgramEnd through the show's own
// code (HACKING.md says what that asks of the show). The platform binds one
// machine at a time (platform/pc.h); the show knows no other.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "machine/card.h"

namespace machine {

// The colour text screen: 80 x 25 cells of character and attribute, at this
// physical address in the first megabyte.
constexpr uint32_t kTextScreenAddress = 0xB8000;
constexpr uint32_t kTextScreenBytes = 80 * 25 * 2;

// Thrown to end the program with a status from any depth of the show (and by
// the host for its own ends: 3 for --max-frames, 4 for a key that never comes).
struct ProgramEnd {
    int status;
};

// One interrupt call's registers (the show's REGS has the same fields).
struct Registers {
    uint32_t eax = 0, ebx = 0, ecx = 0, edx = 0, esi = 0, edi = 0;
    uint16_t es = 0, ds = 0;
    uint32_t cflag = 0;
    void* block = nullptr; // the caller's buffer at ES:EDI (DPMI 0300h call structure)
};

// A key as the BIOS keyboard buffer holds it: a character code, or an
// extended key that reads as 0 followed by its scan code.
struct Key {
    uint8_t code = 0;
    bool extended = false;
};

enum class DisplayKind { Text, Mode13h, Vesa };

struct DisplayMode {
    DisplayKind kind = DisplayKind::Text;
    uint16_t number = 3;           // BIOS or VESA mode number
    int width = 640, height = 400; // size of the scanned-out image
    int bpp = 4;
    std::string name() const; // "text", "13h" or "vbe:0xNNNN:WxHxBPP"
};

// A scanned-out display: width x height pixels of R, G, B bytes, row by row.
struct Image {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
};

// What the display shows at one moment, held apart from the machine: its
// mode, the bytes of display memory it shows and the DAC. scan_out of it
// gives the image Machine::scan_out gave at that moment.
struct DisplaySnapshot {
    DisplayMode mode;
    int width = 0, height = 0, pitch = 0, bpp = 0; // of the graphics modes
    uint8_t red_size = 0, red_pos = 0, green_size = 0, green_pos = 0, blue_size = 0, blue_pos = 0;
    std::vector<uint8_t> memory; // the text cells, or row 0 to the last pixel shown
    std::vector<uint8_t> dac;    // 768 bytes
};
void scan_out(const DisplaySnapshot& display, Image& out);

// The machine's whole state at a frame boundary, kept to come back to it in
// place (a seek). Memory is held in pages; a page equal to the same page of
// the image saved before it is shared with that image, and zero pages share
// one. Holds nothing until Machine::save fills it; safe to destroy on any
// thread (its pages are shared read only).
constexpr std::size_t kImagePageBytes = 4096; // the size of an image's pages
class MachineImage {
  public:
    MachineImage();
    ~MachineImage();
    MachineImage(MachineImage&&) noexcept;
    MachineImage& operator=(MachineImage&&) noexcept;
    MachineImage(const MachineImage&) = delete;
    MachineImage& operator=(const MachineImage&) = delete;

    std::size_t own_bytes() const;   // bytes of pages it holds that the previous one did not share
    std::size_t total_bytes() const; // bytes of memory it stands for

  private:
    friend class Machine;
    struct Data;
    std::unique_ptr<Data> data_;
};

// Why the machine stops at a frame boundary: a keyboard poll that found the
// buffer empty, or one refresh of a key read that is still waiting.
enum class Boundary { Poll, KeyWait };

class Machine {
  public:
    struct Config {
        CardProfile card;
        std::size_t heap_bytes = 32u << 20;
        std::filesystem::path data_dir = "."; // the show's current directory
        // Files served from memory instead of data_dir, by bare name: a name
        // found here is opened from its bytes, whatever data_dir holds.
        std::map<std::string, std::vector<uint8_t>, std::less<>> files;
        std::ostream* console_mirror = nullptr; // where console output is mirrored (stdout)
    };

    // Throws std::invalid_argument for a card whose memory cannot be placed
    // in the address space (the profile reader never gives one).
    explicit Machine(Config config);
    ~Machine();
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    // ---- what the show calls, through platform/ (show thread only)
    void interrupt(int number, Registers& regs); // INT 10h and INT 31h
    void port_write(uint16_t port, uint8_t value);
    uint8_t port_read(uint16_t port);
    uint8_t* linear_pointer(uint32_t address, uint32_t size); // nullptr outside every mapping
    bool key_waiting(); // a frame boundary when the buffer is empty
    int key_read();     // waits (one boundary per refresh); 0 then scan code for extended keys
    void console_write(const char* text, std::size_t length);
    void console_flush();
    void* heap_alloc(std::size_t size); // nullptr when the heap budget is exhausted
    void heap_free(void* block);
    // A bare name, read only: from Config::files, else a regular file of
    // data_dir. nullptr otherwise, with errno ENOENT when there is no such
    // name and EISDIR when the name is a folder (or anything but a file).
    FILE* open_file(const char* name, const char* mode);
    // Serves `name` from these bytes from now on (replacing what it had), as
    // if it were in Config::files. Not while that file is open.
    void serve_file(std::string name, std::vector<uint8_t> bytes);
    [[noreturn]] void end_program(int status);

    // ---- what the host and the kit use
    // Called at every frame boundary, on the show thread, before the machine
    // answers the show; may throw ProgramEnd.
    void set_boundary_handler(std::function<void(Boundary)> handler);
    void push_key(Key key);      // thread-safe: the key arrives in the keyboard buffer
    uint64_t boundaries() const; // frame boundaries passed so far
    DisplayMode display_mode() const;
    void scan_out(Image& out) const; // the display as it would be seen now
    // The display as it is now, for a scan-out later or on another thread:
    // the same image as scan_out gives. Reuses what `out` holds.
    void snapshot(DisplaySnapshot& out) const;
    const CardProfile& card() const;
    std::string console_text() const; // everything written to the console so far

    // ---- saved images (show thread, at a frame boundary: no show code running)
    // Keeps the machine's whole state in `image`, sharing the pages equal to
    // those of `previous` (the image saved before; may be null).
    void save(MachineImage& image, const MachineImage* previous = nullptr) const;
    // The machine as it was when `image` was saved, as the show sees it, bit
    // for bit: every byte it can reach (the first megabyte, the card's
    // memory, every heap block, each in the buffer it had), DPMI's mappings
    // and DOS memory, the display mode, the DAC and its ports, input status,
    // the keyboard buffer, the console's text and the boundaries passed.
    // Heap blocks allocated since are released. Kept as they are: the
    // boundary handler, the card, the served files, the console's mirror.
    // False, and nothing changed, when it cannot be: a heap block the image
    // holds has been released since, a file is open now or was at the save,
    // or the image is empty or another machine's.
    bool restore(const MachineImage& image);

  private:
    struct State;
    std::unique_ptr<State> state_;
};

// Scan-out of raw display memory, for tests and the machine itself.
// 8-bit pixels go through `dac` (256 entries of 6-bit R, G, B).
struct ScanSource {
    const uint8_t* memory = nullptr; // first byte of row 0
    int width = 0, height = 0, pitch = 0, bpp = 0;
    uint8_t red_size = 0, red_pos = 0, green_size = 0, green_pos = 0, blue_size = 0, blue_pos = 0;
    const uint8_t* dac = nullptr; // 768 bytes, 6-bit values
};
void scan_out_graphics(const ScanSource& source, Image& out);
// The same image a pixel and a channel at a time: the reference the tests
// and benchmarks hold scan_out_graphics to.
void scan_out_graphics_plain(const ScanSource& source, Image& out);
void scan_out_text(const uint8_t* cells /* 80 x 25 x 2 */,
                   Image& out); // 640 x 400, CP437 8x16, CGA colours

// FNV-1a 64 of an image's RGB bytes.
uint64_t image_hash(const Image& image);

} // namespace machine
