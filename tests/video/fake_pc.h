// fake_pc.h: a small recording PC for the video unit tests: a flat memory
// window, a heap with a budget, files from one folder, a key queue, and a
// log of interrupts, port writes and console output.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/pc.h"

namespace fake_pc {

// Thrown by pc_exit.
struct Exit {
    int status;
};

// Thrown by pc_getch when the key queue is empty.
struct NoKey {};

struct Call {
    int number;
    REGS regs;
};

struct State {
    uint32_t memoryBase = 0;                         // flat address of memory[0]
    std::vector<uint8_t> memory;                     // what pc_linear reaches
    std::string folder = ".";                        // where pc_fopen looks
    long heapLeft = 64l << 20;                       // bytes pc_malloc may still give
    std::deque<int> keys;                            // what pc_getch returns, in order
    std::vector<Call> interrupts;                    // every pc_interrupt, in order
    std::vector<std::pair<uint16_t, uint8_t>> ports; // every pc_outp, in order
    std::string console;                             // everything pc_printf wrote
    int flushes = 0;
    // Answers each pc_interrupt after it is logged, when set.
    std::function<void(int number, REGS* regs)> bios;
};

State& state();
void reset(); // a fresh state

} // namespace fake_pc
