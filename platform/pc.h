// pc.h: the PC the show runs on, as the show sees it: one interrupt call,
// the I/O ports, the flat 32-bit address space, the keyboard, the console,
// the heap, the files of the current directory and the end of the program.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// Register record of one interrupt call: the general registers in and out,
// the segment registers of a real-mode call, the carry flag on return, and
// `block`, the program's own buffer that ES:EDI addresses (the real-mode
// call structure of DPMI function 0300h).
struct REGS {
    uint32_t eax, ebx, ecx, edx, esi, edi;
    uint16_t es, ds;
    uint32_t cflag;
    void* block;
};

void pc_interrupt(int number, REGS* regs);  // runs INT number; results come back in regs
void pc_outp(uint16_t port, uint8_t value); // writes one byte to an I/O port (the show reads none)

// The host address of [address, address + size) in the flat address space,
// or nullptr when that range is not wholly inside one mapping.
uint8_t* pc_linear(uint32_t address, uint32_t size);

// Physical address of the colour text screen: 80 x 25 cells of character and attribute.
extern const uint32_t pc_text_screen_address;

int pc_kbhit(void); // non-zero when a key is waiting; tests the keyboard once
int pc_getch(void); // waits for a key; an extended key gives 0, then its scan code

void pc_printf(const char* format, ...) __attribute__((format(printf, 1, 2))); // console output
void pc_flush(void); // flushes the console output

void* pc_malloc(size_t size); // heap block, or nullptr when the heap is exhausted
void pc_free(void* block);    // gives a block of pc_malloc back

FILE* pc_fopen(const char* name, const char* mode); // a file of the current directory, or nullptr

[[noreturn]] void pc_exit(int status); // ends the program with the status, from any depth
