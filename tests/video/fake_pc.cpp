// fake_pc.cpp: the recording PC of fake_pc.h.
#include "tests/video/fake_pc.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "platform/fatal_end.h"

namespace fake_pc {

// One state for the whole program, made on first use, so it is ready whenever a caller needs it.
State& state() {
    static State s;
    return s;
}

// Assigns into the same object: references from state() stay valid, but pointers into its old
// memory do not.
void reset() {
    state() = State{};
}

} // namespace fake_pc

using fake_pc::state;

void pc_interrupt(int number, REGS* regs) {
    // Logged before the handler runs, so the log keeps the registers as the caller passed them.
    state().interrupts.push_back({number, *regs});
    if (state().bios)
        state().bios(number, regs);
}

void pc_outp(uint16_t port, uint8_t value) {
    state().ports.emplace_back(port, value);
}

// The colour text screen of a PC, where the setup screen's tests look for it.
const uint32_t pc_text_screen_address = 0xB8000;

uint8_t* pc_linear(uint32_t address, uint32_t size) {
    auto& s = state();
    // Added in 64 bits: 0xFFFFFFF0 plus 0x20 would wrap to 0x10 in 32 bits and seem to lie below
    // the window's end.
    uint64_t start = address, end = static_cast<uint64_t>(address) + size;
    if (start < s.memoryBase || end > s.memoryBase + s.memory.size())
        return nullptr;
    return s.memory.data() + (address - s.memoryBase);
}

int pc_kbhit(void) {
    return state().keys.empty() ? 0 : 1;
}

int pc_getch(void) {
    auto& keys = state().keys;
    if (keys.empty())
        throw fake_pc::NoKey{};
    int key = keys.front();
    keys.pop_front();
    return key;
}

void pc_printf(const char* format, ...) {
    // Longer output is cut to 1023 characters.
    char text[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    state().console += text;
}

void pc_flush(void) {
    state().flushes++;
}

void* pc_malloc(size_t size) {
    auto& s = state();
    if (static_cast<long>(size) > s.heapLeft)
        return nullptr;
    s.heapLeft -= static_cast<long>(size);
    // malloc(0) may return null, which a caller would take for an exhausted heap.
    return malloc(size == 0 ? 1 : size);
}

void pc_free(void* block) {
    free(block);
}

FILE* pc_fopen(const char* name, const char* mode) {
    return fopen((state().folder + "/" + name).c_str(), mode);
}

void pc_exit(int status) {
    // Thrown, so that control leaves the code under test as a real exit would.
    throw fake_pc::Exit{status};
}

// The show's fatal end, for the video code under test: prints, then ends.
void fatal_end(const char* message, int status) {
    if (message != nullptr)
        pc_printf("%s", message);
    pc_exit(status);
}
