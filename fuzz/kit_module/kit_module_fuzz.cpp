// kit_module_fuzz.cpp: any bytes as the music module, through the kit's own
// load path: read from memory through the machine's file layer, its layout
// checked and its syncs silenced in the player's copy. What loads is played
// by the kit's player for a few rows' worth of sound, and the sync queue is
// delivered through the kit's handover, as on the show's thread and as from
// the kit's.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "kit/errors.h"
#include "kit/module.h"
#include "kit/player.h"
#include "kit/sync_reader.h"
#include "kit/syncs.h"
#include "machine/machine.h"

namespace {

constexpr int kRate = 8000; // the least the player takes: the least sound to mix
constexpr std::size_t kChunk = 256;
constexpr int kChunks = 24; // about 0.77 s of sound

void check(bool holds, const char* what) {
    if (!holds) {
        std::fprintf(stderr, "broken: %s\n", what);
        std::abort();
    }
}

struct Call {
    unsigned parameter, position, row;
};
std::vector<Call> calls;

void routine(unsigned parameter, unsigned position, unsigned row) {
    calls.push_back({parameter, position, row});
}

machine::Machine& pc() {
    static machine::Machine instance{machine::Machine::Config{}};
    return instance;
}

// A sync the player queued is one of the file's, on the row it was heard.
bool in_layout(const kit::XmLayout& layout, const kit::PendingSync& s) {
    if (s.position >= layout.orders.size())
        return false;
    const kit::RowSyncs row = kit::syncs_of_row(layout, layout.orders[s.position], s.row);
    for (std::size_t i = 0; i < row.count; ++i)
        if (row.first[i].param == s.param)
            return true;
    return false;
}

bool same_row(const kit::PendingSync& a, const kit::PendingSync& b) {
    return a.frame == b.frame && a.position == b.position && a.row == b.row;
}

// Delivers `due` through a handover and checks what its routine got: every
// sync in order on the show's thread, each row's last from the kit's.
void deliver(kit::SyncHandover& handover, const std::vector<kit::PendingSync>& due,
             bool from_kit_thread) {
    calls.clear();
    handover.deliver(due, from_kit_thread);
    std::vector<const kit::PendingSync*> expected;
    for (std::size_t i = 0; i < due.size(); ++i)
        if (!from_kit_thread || i + 1 == due.size() || !same_row(due[i], due[i + 1]))
            expected.push_back(&due[i]);
    check(calls.size() == expected.size(), "the routine is called once a sync, or once a row");
    for (std::size_t i = 0; i < calls.size(); ++i)
        check(calls[i].parameter == expected[i]->param &&
                  calls[i].position == expected[i]->position && calls[i].row == expected[i]->row,
              "the routine gets the sync's parameter, position and row");
    const std::vector<uint8_t> kept = handover.take_delivered();
    check(kept.size() == due.size(), "every sync's byte is kept for the host");
    for (std::size_t i = 0; i < kept.size(); ++i)
        check(kept[i] == due[i].param, "the bytes are kept in the order played");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    pc().serve_file("music.xm", std::vector<uint8_t>(data, data + size));
    std::unique_ptr<KitModule> module;
    const int error = kit::load_module(pc(), "music.xm", module);
    check(error >= kit::kOk && error < kit::kErrCount, "the load gives one of the kit's codes");
    check((error == kit::kOk) == (module != nullptr), "a module comes exactly with success");
    kit::XmLayout layout;
    const kit::XmReadError read = kit::read_xm_layout(data, size, layout);
    if (!module) {
        check(size == 0 || read != kit::XmReadError::None || error == kit::kErrPlayer ||
                  error == kit::kErrOutOfMemory,
              "a file the reader takes fails only in the player");
        return 0;
    }
    check(read == kit::XmReadError::None && module->player != nullptr &&
              module->layout.syncs.size() == layout.syncs.size(),
          "a loaded module has the file's layout and a player");

    kit::Player player;
    const bool looping = (data[size - 1] & 1) != 0;
    if (!player.start(module.get(), kRate, 0, looping))
        return 0;
    kit::SyncHandover show, kit_thread;
    show.set_routine(routine);
    kit_thread.set_routine(routine);
    int16_t sound[2 * kChunk];
    uint64_t last = 0;
    for (int chunk = 0; chunk < kChunks; ++chunk) {
        player.take_frames(sound, kChunk);
        const uint64_t heard = player.handed_out();
        const std::vector<kit::PendingSync> due = player.due_syncs(heard);
        for (const kit::PendingSync& s : due) {
            check(s.frame >= last && s.frame < heard, "syncs come due in order, once heard");
            check(in_layout(module->layout, s), "a queued sync is one of its row's");
            last = s.frame;
        }
        deliver(chunk % 2 ? kit_thread : show, due, chunk % 2 != 0);
    }
    player.stop();
    check(player.due_syncs(UINT64_MAX).empty(), "a stopped player's queue is empty");
    return 0;
}
