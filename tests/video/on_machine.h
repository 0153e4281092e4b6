// on_machine.h: the show's video code on the emulated PC: a fixture that
// binds one machine with a card profile as the show's PC for a test.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "machine/machine.h"
#include "platform/pc.h"
#include "platform/pc_host.h"
#include "tests/every_card.h"
#include "video/display.h"
#include "video/present.h"
#include "video/setup.h"

namespace on_machine {

// Thrown by the boundary handler when the setup screen waits for a key that
// the test did not give.
struct NoKeyLeft {};

inline const machine::Key kDown{80, true};
inline const machine::Key kUp{72, true};
inline const machine::Key kEnter{13, false};
inline const machine::Key kEsc{27, false};

inline void reset_video_state() {
    modeCount = 0;
    memset(ModeTable, 0, sizeof ModeTable);
    memset(cardText, 0, sizeof cardText);
    memset(&chosenMode, 0, sizeof chosenMode);
    memset(&backSurface, 0, sizeof backSurface);
    memset(&screenSurface, 0, sizeof screenSurface);
    checkerPhase = 1;
}

inline machine::CardProfile card_named(const std::string& name) {
    machine::ProfileResult result = machine::load_card_profile(name, AFTERGLOW_CARDS_DIR);
    if (!result.card)
        throw std::runtime_error(result.error);
    return *result.card;
}

using Cells = std::array<uint16_t, 2000>; // character | attribute << 8

inline Cells text_cells() {
    Cells out{};
    const uint8_t* screen = pc_linear(pc_text_screen_address, 4000);
    for (int i = 0; i < 2000; i++)
        out[i] = static_cast<uint16_t>(screen[2 * i] | screen[2 * i + 1] << 8);
    return out;
}

class OnMachine : public ::testing::Test {
  protected:
    void start(const machine::CardProfile& card) {
        machine::Machine::Config config;
        config.card = card;
        config.heap_bytes = 8u << 20;
        pc = std::make_unique<machine::Machine>(config);
        pc_bind(pc.get());
        pc->set_boundary_handler([this](machine::Boundary kind) {
            if (kind == machine::Boundary::KeyWait) {
                if (onWait)
                    onWait();
                throw NoKeyLeft{};
            }
        });
        reset_video_state();
    }
    void start(const std::string& name) { start(card_named(name)); }
    void TearDown() override {
        if (backSurface.data32 != nullptr)
            pc_free(backSurface.data32);
        reset_video_state();
        pc_bind(nullptr);
    }
    void keys(std::initializer_list<machine::Key> list) {
        for (machine::Key k : list)
            pc->push_key(k);
    }
    void keys(int count, machine::Key key) {
        for (int i = 0; i < count; i++)
            pc->push_key(key);
    }
    // Runs the setup menu with the keys given; returns the screen as it stood
    // when the menu waited for a key the test did not give.
    Cells menu_screen() {
        Cells seen{};
        onWait = [&seen] { seen = text_cells(); };
        EXPECT_THROW(menu_select_mode(640, 480, 29, &chosenMode), NoKeyLeft);
        onWait = nullptr;
        return seen;
    }
    int index_of(uint16_t number) const {
        for (int i = 0; i < modeCount; i++)
            if (ModeTable[i].modeNumber == number && !ModeTable[i].isMode13h)
                return i;
        return -1;
    }
    std::unique_ptr<machine::Machine> pc;
    std::function<void()> onWait;
};

} // namespace on_machine
