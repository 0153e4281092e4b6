// machine.cpp: the Machine: its devices, each in a file of its own (see
// machine.h), wired together, and what the show, the host and the kit call
// on it forwarded to the device that answers.
#include "machine/machine.h"

#include <atomic>

#include "machine/address_space.h"
#include "machine/boundaries.h"
#include "machine/console.h"
#include "machine/dac.h"
#include "machine/dpmi.h"
#include "machine/file_service.h"
#include "machine/heap.h"
#include "machine/keyboard.h"
#include "machine/video_bios.h"

namespace machine {

// Forwards each call to the device in State that answers it, and saves or restores the devices
// together through a MachineImage. For the display, the video device makes a view from its mode
// and the DAC's entries; that view is turned into RGB at once, or copied into a DisplaySnapshot
// which the free scan_out converts later. Keyboard calls that find no key pass a boundary, where
// the host's handler can run, and then look at the buffer again.
std::string DisplayMode::name() const {
    switch (kind) {
    case DisplayKind::Text:
        return "text";
    case DisplayKind::Mode13h:
        return "13h";
    case DisplayKind::Vesa:
        break;
    }
    char text[64];
    // The longest result, with three ints of 11 characters, takes 47 bytes with its terminator, so
    // 64 never cuts it short. Mode 0x101 at 640 x 480 in 8 bits gives "vbe:0x0101:640x480x8".
    std::snprintf(text, sizeof text, "vbe:0x%04x:%dx%dx%d", number, width, height, bpp);
    return text;
}

namespace {

// Each machine's own number, so that an image goes back only to its machine.
uint64_t new_machine_serial() {
    // Atomic, so machines made on different threads still get different numbers. Counting starts
    // at 1, which leaves the 0 of a fresh Data matching no machine.
    static std::atomic<uint64_t> next{1};
    return next.fetch_add(1);
}

} // namespace

struct MachineImage::Data {
    uint64_t machine = 0; // the serial of the machine that saved it
    bool files_open = false;
    std::size_t own_bytes = 0;
    detail::AddressSpace::Saved memory;
    detail::Heap::Saved heap;
    detail::VideoBios::Saved video;
    detail::Dac dac;
    detail::InputStatus input_status;
    detail::DosArena dos;
    detail::KeyBuffer::Saved keys;
    std::string console;
    uint64_t boundaries = 0;
};

// Defaulted here and not in the header because unique_ptr can destroy a Data only where the type
// is complete.
MachineImage::MachineImage() = default;
MachineImage::~MachineImage() = default;
MachineImage::MachineImage(MachineImage&&) noexcept = default;
MachineImage& MachineImage::operator=(MachineImage&&) noexcept = default;

std::size_t MachineImage::own_bytes() const {
    return data_ ? data_->own_bytes : 0;
}

std::size_t MachineImage::total_bytes() const {
    // Counts the first megabyte, the card's memory and the heap blocks; the console text, keys and
    // device registers are left out. An empty or moved-from image gives 0.
    return data_ ? data_->memory.low.size() + data_->memory.vram.size() + data_->heap.bytes : 0;
}

// Members are built in the order they are declared, and later devices are handed earlier ones:
// card goes to memory, memory to console, and video to dpmi. Moving a declaration above one it
// depends on would pass an object that is not built yet.
struct Machine::State {
    const uint64_t serial = new_machine_serial();
    const CardProfile card;
    detail::AddressSpace memory;
    detail::Console console;
    detail::VideoBios video;
    detail::Dac dac;
    detail::InputStatus input_status;
    detail::Dpmi dpmi;
    detail::KeyBuffer keys;
    detail::Boundaries boundaries;
    detail::Heap heap;
    detail::FileService files;

    explicit State(Config c)
        : card(std::move(c.card)), memory(card), console(memory, c.console_mirror),
          video(card, memory, console), dpmi(memory, video), heap(c.heap_bytes),
          files(std::move(c.data_dir), std::move(c.files)) {}
};

Machine::Machine(Config config) : state_(std::make_unique<State>(std::move(config))) {
    state_->video.set_vga_mode(3, true);
}

Machine::~Machine() = default;

void Machine::interrupt(int number, Registers& regs) {
    if (number == 0x31)
        state_->dpmi.interrupt(regs);
    else if (number == 0x10) {
        // Cleared before the call, so carry is set on return only if the video service sets it.
        // Interrupts other than 10h and 31h leave the registers as they were.
        regs.cflag = 0;
        state_->video.interrupt(regs);
    }
}

void Machine::port_write(uint16_t port, uint8_t value) {
    state_->dac.write(port, value);
}

uint8_t Machine::port_read(uint16_t port) {
    State& s = *state_;
    // Tests whether the DAC answered, not the value, so a 0 read from it is still returned.
    if (auto value = s.dac.read(port))
        return *value;
    if (port == 0x3DA)
        return s.input_status.read();
    return 0xFF; // nothing answers
}

uint8_t* Machine::linear_pointer(uint32_t address, uint32_t size) {
    return state_->memory.linear_pointer(address, size);
}

bool Machine::key_waiting() {
    State& s = *state_;
    if (s.keys.waiting())
        return true;
    s.boundaries.pass(Boundary::Poll);
    // Asked again because the handler, or another thread, may have pushed a key during the
    // boundary; the show then sees it in this same poll.
    return s.keys.waiting();
}

int Machine::key_read() {
    State& s = *state_;
    for (;;) {
        // The test is for a code being there, so the 0 that opens an extended key is returned like
        // any other. An extended key with scan code 72 takes two calls: 0, then 72.
        if (auto code = s.keys.take())
            return *code;
        if (!s.boundaries.paced()) { // no host pacing: wait for the key itself
            s.boundaries.count();
            return s.keys.wait_and_take();
        }
        // The loop then tries the buffer again. A handler that throws ProgramEnd leaves the wait
        // through here.
        s.boundaries.pass(Boundary::KeyWait);
    }
}

void Machine::console_write(const char* text, std::size_t length) {
    state_->console.write(text, length, state_->video.text_mode());
}

void Machine::console_flush() {
    state_->console.flush();
}

void* Machine::heap_alloc(std::size_t size) {
    return state_->heap.allocate(size);
}

void Machine::heap_free(void* block) {
    state_->heap.release(block);
}

FILE* Machine::open_file(const char* name, const char* mode) {
    return state_->files.open(name, mode);
}

void Machine::serve_file(std::string name, std::vector<uint8_t> bytes) {
    state_->files.serve(std::move(name), std::move(bytes));
}

void Machine::end_program(int status) {
    throw ProgramEnd{status};
}

void Machine::set_boundary_handler(std::function<void(Boundary)> handler) {
    state_->boundaries.set_handler(std::move(handler));
}

void Machine::push_key(Key key) {
    state_->keys.push(key);
}

uint64_t Machine::boundaries() const {
    return state_->boundaries.passed();
}

DisplayMode Machine::display_mode() const {
    return state_->video.mode();
}

const CardProfile& Machine::card() const {
    return state_->card;
}

std::string Machine::console_text() const {
    return state_->console.text();
}

void Machine::scan_out(Image& out) const {
    const detail::DisplayView view = state_->video.view(state_->dac.entries());
    if (view.mode.kind == DisplayKind::Text)
        scan_out_text(view.cells, out);
    else
        scan_out_graphics(view.source, out);
}

void Machine::snapshot(DisplaySnapshot& out) const {
    const detail::DisplayView view = state_->video.view(state_->dac.entries());
    out.mode = view.mode;
    if (view.mode.kind == DisplayKind::Text) {
        // The sizes, fields and DAC of `out` keep whatever an earlier snapshot left in them;
        // scan_out does not read them in text mode.
        out.memory.assign(view.cells, view.cells + kTextScreenBytes);
        return;
    }
    const ScanSource& s = view.source;
    out.width = s.width, out.height = s.height, out.pitch = s.pitch, out.bpp = s.bpp;
    out.red_size = s.red_size, out.red_pos = s.red_pos;
    out.green_size = s.green_size, out.green_pos = s.green_pos;
    out.blue_size = s.blue_size, out.blue_pos = s.blue_pos;
    out.memory.assign(s.memory, s.memory + view.bytes);
    out.dac.assign(s.dac, s.dac + 768);
}

void Machine::save(MachineImage& image, const MachineImage* previous) const {
    const State& s = *state_;
    const MachineImage::Data* before = previous ? previous->data_.get() : nullptr;
    // An image from another machine counts as no previous image, so no page is shared with it.
    if (before && before->machine != s.serial)
        before = nullptr;
    // Built apart from `image`, so if an allocation throws on the way, `image` still holds what it
    // had.
    auto data = std::make_unique<MachineImage::Data>();
    data->machine = s.serial;
    data->files_open = s.files.open_files() > 0;
    data->own_bytes = s.memory.save(data->memory, before ? &before->memory : nullptr) +
                      s.heap.save(data->heap, before ? &before->heap : nullptr);
    data->video = s.video.save();
    data->dac = s.dac;
    data->input_status = s.input_status;
    data->dos = s.dpmi.save();
    data->keys = s.keys.save();
    data->console = s.console.text();
    data->boundaries = s.boundaries.passed();
    image.data_ = std::move(data); // only now: `previous` may be `image` itself
}

bool Machine::restore(const MachineImage& image) {
    State& s = *state_;
    const MachineImage::Data* data = image.data_.get();
    // Every reason to refuse is tested before the first device changes. The null test must come
    // first, since the others read through `data`, and the serial comes before the heap is asked
    // about blocks.
    if (!data || data->machine != s.serial || data->files_open || s.files.open_files() > 0 ||
        !s.heap.can_restore(data->heap))
        return false;
    s.memory.restore(data->memory);
    s.heap.restore(data->heap);
    s.video.restore(data->video);
    s.dac = data->dac;
    s.input_status = data->input_status;
    s.dpmi.restore(data->dos);
    // KeyBuffer::restore takes its argument by value, so it gets a copy and the same image can be
    // restored again.
    s.keys.restore(data->keys);
    s.console.restore(data->console);
    s.boundaries.restore(data->boundaries);
    return true;
}

void scan_out(const DisplaySnapshot& d, Image& out) {
    if (d.mode.kind == DisplayKind::Text) {
        // scan_out_text reads all 4000 bytes without a check, so a shorter snapshot gives an empty
        // 0 x 0 image instead.
        if (d.memory.size() < kTextScreenBytes) {
            out = Image{};
            return;
        }
        scan_out_text(d.memory.data(), out);
        return;
    }
    ScanSource source;
    source.width = d.width, source.height = d.height, source.pitch = d.pitch, source.bpp = d.bpp;
    source.red_size = d.red_size, source.red_pos = d.red_pos;
    source.green_size = d.green_size, source.green_pos = d.green_pos;
    source.blue_size = d.blue_size, source.blue_pos = d.blue_pos;
    // A snapshot too short for its mode (never one the machine made) shows black.
    if (d.memory.size() >= detail::shown_bytes(source))
        source.memory = d.memory.data();
    // 256 entries of 3 bytes. Left null, the DAC makes an 8-bit image black and changes nothing at
    // direct-colour depths.
    if (d.dac.size() >= 768)
        source.dac = d.dac.data();
    scan_out_graphics(source, out);
}

} // namespace machine
