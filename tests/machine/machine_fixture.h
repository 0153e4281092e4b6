// machine_fixture.h: helpers shared by the machine's tests.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "machine/machine.h"
#include "tests/every_card.h"

namespace machine_test {

// A profile that fails to load marks the test as failed but still returns an empty profile. ASSERT
// cannot be used here, since it needs a function returning void.
inline machine::CardProfile card(const char* name) {
    auto result = machine::load_card_profile(name, AFTERGLOW_CARDS_DIR);
    EXPECT_TRUE(result.card) << result.error;
    return result.card ? *result.card : machine::CardProfile{};
}

inline std::unique_ptr<machine::Machine> make_machine(const char* card_name = "default",
                                                      std::size_t heap = 1 << 20) {
    machine::Machine::Config config;
    config.card = card(card_name);
    config.heap_bytes = heap;
    return std::make_unique<machine::Machine>(std::move(config));
}

// Puts the value together byte by byte, low byte first, so p needs no alignment and the host's
// byte order does not matter.
inline uint16_t read16(const uint8_t* p) {
    return uint16_t(p[0] | p[1] << 8);
}
inline uint32_t read32(const uint8_t* p) {
    // The high word is widened before the shift; as a plain int, a word of 0x8000 or more would
    // reach the sign bit.
    return read16(p) | uint32_t(read16(p + 2)) << 16;
}
// Keeps only the low 16 bits of v, which lets write32 pass its whole value for the low half.
inline void write16(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v), p[1] = uint8_t(v >> 8);
}
inline void write32(uint8_t* p, uint32_t v) {
    write16(p, v), write16(p + 2, v >> 16);
}

// One INT 31h call with AX = function; returns the registers after it.
inline machine::Registers dpmi(machine::Machine& m, uint32_t ax, uint32_t bx = 0, uint32_t cx = 0,
                               uint32_t dx = 0, uint32_t si = 0, uint32_t di = 0) {
    machine::Registers r;
    r.eax = ax, r.ebx = bx, r.ecx = cx, r.edx = dx, r.esi = si, r.edi = di;
    m.interrupt(0x31, r);
    return r;
}

// A real-mode INT 10h through DPMI 0300h; returns the call structure after it.
struct RealModeCall {
    // The 50-byte DPMI register structure, zeroed so that registers not set read as 0. EDI is at
    // 0, EBX at 16, ECX at 24, EAX at 28 and ES at 34.
    uint8_t s[50] = {};
    uint16_t ax() const { return read16(s + 28); }
    uint16_t bx() const { return read16(s + 16); }
};
inline RealModeCall bios(machine::Machine& m, uint16_t ax, uint16_t bx, uint16_t cx, uint16_t es,
                         uint16_t di) {
    RealModeCall call;
    write32(call.s + 28, ax);
    write32(call.s + 16, bx);
    write32(call.s + 24, cx);
    write32(call.s + 0, di);
    write16(call.s + 34, es);
    machine::Registers r;
    r.eax = 0x0300, r.ebx = 0x10;
    r.block = call.s;
    m.interrupt(0x31, r);
    // Carry here tells whether the DPMI call itself worked; the BIOS's own result is in ax() of
    // the returned structure.
    EXPECT_EQ(r.cflag, 0u);
    return call;
}

// A real-mode far pointer as the first megabyte's flat address.
inline uint32_t flat(uint32_t far) {
    // For example C000:1234, held as 0xC0001234, gives 0xC0000 + 0x1234 = 0xC1234.
    return (far >> 16) * 16 + (far & 0xFFFF);
}

} // namespace machine_test
