// snapshots.cpp: snapshots of a windowed run.
#include "host/snapshots.h"

#include <iterator>

#include "host/run.h"

namespace host {

// Keeps the state of a running show at spaced frame boundaries and puts it back, so a seek replays
// only from there. keep() builds a snapshot through take(), which shares pages with the one before
// it, and files it by frame in kept_. before() and furthest() pick one whose keys agree with a
// given script, and bring_back() puts it into the fiber, machine and kit. Past the byte budget,
// thin_out() doubles the spacing that due() goes by.
std::size_t Snapshot::own_bytes() const {
    return records.own_bytes() + machine.own_bytes() + fiber.bytes() + keys.size() * sizeof keys[0];
}

Snapshots::Snapshots(std::size_t budget) : budget_(budget) {}

bool Snapshots::due(uint64_t frame, const std::vector<ScriptedKey>& keys) const {
    if (!spaced(frame))
        return false;
    const auto it = kept_.find(frame);
    return it == kept_.end() || it->second->keys != keys_before(keys, frame);
}

std::unique_ptr<Snapshot> Snapshots::take(uint64_t frame, const std::vector<ScriptedKey>& keys,
                                          const ShowFiber& fiber, const machine::Machine& machine,
                                          const kit::MusicKit& music, const Snapshot* previous) {
    auto snapshot = std::make_unique<Snapshot>();
    // The kit can refuse, so it is asked first, before the larger copies are made; keep() then
    // leaves kept_ as it was.
    if (!music.save(snapshot->kit))
        return nullptr;
    snapshot->frame = frame;
    snapshot->keys = keys_before(keys, frame);
    keep_show_records_now(snapshot->records, previous ? &previous->records : nullptr);
    machine.save(snapshot->machine, previous ? &previous->machine : nullptr);
    fiber.save(snapshot->fiber);
    return snapshot;
}

void Snapshots::keep(uint64_t frame, const std::vector<ScriptedKey>& keys, const ShowFiber& fiber,
                     const machine::Machine& machine, const kit::MusicKit& music) {
    // Pages shared with the one kept before it in the run.
    const auto next = kept_.lower_bound(frame);
    // lower_bound may land on an entry at this same frame, which is about to be replaced, so pages
    // are shared with the strictly earlier one.
    const Snapshot* previous = next == kept_.begin() ? nullptr : std::prev(next)->second.get();
    std::unique_ptr<Snapshot> snapshot = take(frame, keys, fiber, machine, music, previous);
    if (!snapshot)
        return;
    kept_[frame] = std::move(snapshot);
    if (bytes() > budget_)
        thin_out();
}

const Snapshot* Snapshots::furthest(const std::vector<ScriptedKey>& keys) const {
    return before(UINT64_MAX, keys);
}

const Snapshot* Snapshots::before(uint64_t target, const std::vector<ScriptedKey>& keys) const {
    for (auto it = kept_.lower_bound(target); it != kept_.begin();) {
        // Stepping back before looking leaves out a snapshot at `target` itself.
        --it;
        if (it->second->keys == keys_before(keys, it->first))
            return it->second.get();
    }
    return nullptr;
}

bool Snapshots::bring_back(const Snapshot& snapshot, ShowFiber& fiber, machine::Machine& machine,
                           kit::MusicKit& music) {
    if (!machine.restore(snapshot.machine) || !music.restore(snapshot.kit))
        return false;
    // The records and the stack are touched only once the machine and the kit have both been
    // restored.
    put_show_records_back(snapshot.records);
    fiber.restore(snapshot.fiber);
    return true;
}

std::size_t Snapshots::bytes() const {
    std::size_t total = 0;
    for (const auto& [frame, snapshot] : kept_)
        total += snapshot->own_bytes();
    return total;
}

void Snapshots::thin_out() {
    // Going from 128 to 256, frames 128 and 384 are dropped while 1, 256 and 512 stay.
    every_ *= 2;
    for (auto it = kept_.begin(); it != kept_.end();)
        it = spaced(it->first) ? std::next(it) : kept_.erase(it);
}

} // namespace host
