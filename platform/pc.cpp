// pc.cpp: the show's PC, forwarded to the machine bound by the host.
#include "platform/pc.h"

#include <atomic>
#include <cstdarg>
#include <cstdlib>
#include <string>

#include "machine/machine.h"
#include "platform/pc_host.h"

namespace {

// Forwards each pc_* call to the one machine held in `bound`, translating the register record and
// formatting console text on the way. pc_bind must come before the first call that needs the
// machine, since pc() aborts when none is bound.
std::atomic<machine::Machine*> bound{nullptr};

machine::Machine& pc() {
    machine::Machine* m = bound.load();
    if (!m) {
        std::fputs("afterglow: the show called the PC before a machine was bound\n", stderr);
        std::abort();
    }
    return *m;
}

} // namespace

const uint32_t pc_text_screen_address = machine::kTextScreenAddress;

void pc_bind(machine::Machine* machine) {
    bound.store(machine);
}

void pc_interrupt(int number, REGS* regs) {
    machine::Registers r;
    // The two records are separate types, so each register is copied in here and back after the
    // call; a field added to one needs both copies.
    r.eax = regs->eax, r.ebx = regs->ebx, r.ecx = regs->ecx, r.edx = regs->edx;
    r.esi = regs->esi, r.edi = regs->edi, r.es = regs->es, r.ds = regs->ds;
    r.cflag = regs->cflag, r.block = regs->block;
    pc().interrupt(number, r);
    regs->eax = r.eax, regs->ebx = r.ebx, regs->ecx = r.ecx, regs->edx = r.edx;
    regs->esi = r.esi, regs->edi = r.edi, regs->es = r.es, regs->ds = r.ds;
    regs->cflag = r.cflag, regs->block = r.block;
}

void pc_outp(uint16_t port, uint8_t value) {
    pc().port_write(port, value);
}

uint8_t* pc_linear(uint32_t address, uint32_t size) {
    return pc().linear_pointer(address, size);
}

int pc_kbhit(void) {
    return pc().key_waiting() ? 1 : 0;
}

int pc_getch(void) {
    return pc().key_read();
}

void pc_printf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list again;
    // The measuring pass uses up its argument list, so the second pass needs its own copy.
    va_copy(again, args);
    int length = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    // A negative length is a formatting error and zero is empty text; neither writes anything.
    if (length > 0) {
        // The extra byte takes the zero vsnprintf writes, which is not sent to the console.
        std::string text(std::size_t(length) + 1, '\0');
        std::vsnprintf(text.data(), text.size(), format, again);
        pc().console_write(text.data(), std::size_t(length));
    }
    va_end(again);
}

void pc_flush(void) {
    pc().console_flush();
}

void* pc_malloc(size_t size) {
    return pc().heap_alloc(size);
}

void pc_free(void* block) {
    pc().heap_free(block);
}

FILE* pc_fopen(const char* name, const char* mode) {
    return pc().open_file(name, mode);
}

void pc_exit(int status) {
    // pc_exit is declared noreturn, so this call must not come back.
    pc().end_program(status);
}
