// in_place.cpp: a window's seeks done in place, and the first pass covered.
#include "host/in_place.h"

#include <algorithm>
#include <cstdio>
#include <ostream>

#include "host/show_fiber.h"
#include "host/show_records.h"

namespace host {

namespace {

// The memory the snapshots of a run may take.
constexpr std::size_t kSnapshotBudget = std::size_t{1} << 30;

// Held with nothing asked of it this long, the show covers the first pass.
constexpr std::chrono::milliseconds kIdleBeforeCovering{500};

} // namespace

InPlaceSeeks::InPlaceSeeks(const Parts& parts) : parts_(parts), snapshots_(kSnapshotBudget) {}

bool InPlaceSeeks::possible() {
    return ShowFiber::supported() && show_records_restorable();
}

int InPlaceSeeks::run(std::optional<Seek>& again, double* cpu_seconds) {
    int status = 0;
    ShowFiber fiber([&] { status = run_show_main(cpu_seconds); });
    fiber_ = &fiber;
    again_ = &again;
    while (fiber.run())
        parked();
    fiber_ = nullptr;
    return status;
}

std::string InPlaceSeeks::kept() const {
    char text[64];
    std::snprintf(text, sizeof text, "(%zu snapshots, %.0f MB)", snapshots_.count(),
                  static_cast<double>(snapshots_.bytes()) / (1 << 20));
    return text;
}

uint64_t InPlaceSeeks::cover_goal() const {
    const auto map = parts_.music.music_map();
    if (!map || map->length_ms <= 0)
        return 0;
    const uint64_t end = parts_.driver.frame_at_music_ms(static_cast<double>(map->length_ms));
    const uint64_t max_frames = parts_.options.max_frames;
    return max_frames ? std::min(end, max_frames - 1) : end;
}

bool InPlaceSeeks::to_cover() const {
    const std::vector<ScriptedKey> keys = parts_.driver.keys_so_far();
    const Snapshot* furthest = snapshots_.furthest(keys);
    return furthest && furthest->frame < cover_goal() && covered_ != keys;
}

void InPlaceSeeks::tell_timing(uint64_t frame) {
    std::optional<SeekTiming>& timing = parts_.timing;
    if (timing && frame >= timing->target) {
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - timing->asked;
        char line[160];
        std::snprintf(line, sizeof line,
                      "seek to frame %llu: %.3f s, replayed from frame %llu %s\n",
                      static_cast<unsigned long long>(timing->target), took.count(),
                      static_cast<unsigned long long>(timing->from), kept().c_str());
        if (parts_.options.stats)
            parts_.errors << line << std::flush;
        timing.reset();
    }
}

void InPlaceSeeks::settled(uint64_t frame) {
    BoundaryDriver& driver = parts_.driver;
    tell_timing(frame);
    if (!fiber_)
        return;
    parked_frame_ = frame;
    // The first boundary comes before the music: one is kept there in real
    // time too (the run from the start is the same in both).
    const bool due = (driver.in_virtual_time() || frame == 1) && snapshots_.spaced(frame) &&
                     snapshots_.due(frame, driver.keys_so_far());
    if (parts_.request.asked() || due ||
        (driver.covering() && (!parts_.gate.idle() || frame >= cover_goal()))) {
        snapshot_due_ = due ? frame : 0;
        fiber_->park();
    }
    // Held where it was asked to be (a replay runs on unheld).
    if (!driver.covering() && frame >= driver.start_frame() && driver.in_virtual_time() &&
        parts_.gate.idle() && to_cover()) {
        idle_ = true;
        fiber_->park();
    }
}

void InPlaceSeeks::end_for(Seek seek) {
    *again_ = std::move(seek);
    parts_.driver.request_end(0);
    parts_.gate.end();
}

// The show parked: a seek asked for is done in place from the newest
// snapshot before it, else by a run from the start.
bool InPlaceSeeks::seek_here(const Seek& asked) {
    // The show's start: the end of its first boundary, before the music.
    const uint64_t target = std::max<uint64_t>(asked.target, 1);
    const std::vector<ScriptedKey> keys = keys_before(asked.keys, target);
    const Snapshot* snapshot = snapshots_.before(target == 1 ? 2 : target, keys);
    if (!snapshot || !Snapshots::bring_back(*snapshot, *fiber_, parts_.machine, parts_.music))
        return false;
    parts_.driver.rewind(snapshot->frame, target, replay_keys(keys, target));
    parts_.inspector.forget_after(snapshot->frame);
    parts_.timing = SeekTiming{target, snapshot->frame, asked.asked};
    tell_timing(snapshot->frame); // landed there already (the show's start)
    return true;
}

// Where the show was held, in place; should that fail, the run again from
// the start to there.
void InPlaceSeeks::come_back() {
    BoundaryDriver& driver = parts_.driver;
    const Snapshot& here = *held_here_;
    if (!Snapshots::bring_back(here, *fiber_, parts_.machine, parts_.music))
        end_for(Seek{here.frame, driver.keys_so_far(), driver.volume(), driver.muted(), true});
    driver.uncover();
    held_here_.reset();
    covering_took_ += std::chrono::steady_clock::now() - cover_began_;
}

void InPlaceSeeks::start_covering() {
    const std::vector<ScriptedKey> keys = parts_.driver.keys_so_far();
    const Snapshot* from = snapshots_.furthest(keys);
    held_here_ =
        Snapshots::take(parked_frame_, keys, *fiber_, parts_.machine, parts_.music, nullptr);
    if (!from || !held_here_)
        return held_here_.reset();
    if (from->frame != parked_frame_ &&
        !Snapshots::bring_back(*from, *fiber_, parts_.machine, parts_.music)) {
        parts_.driver.cover(parked_frame_); // to come back at once
        return come_back();
    }
    parts_.driver.cover(from->frame);
    cover_began_ = std::chrono::steady_clock::now();
}

void InPlaceSeeks::parked() {
    BoundaryDriver& driver = parts_.driver;
    if (std::optional<Seek> asked = parts_.request.take()) {
        if (driver.covering()) { // the seek goes from a snapshot anyway
            driver.uncover();
            held_here_.reset();
        }
        if (!seek_here(*asked))
            end_for(std::move(*asked));
        parts_.gate.settle();
    } else if (snapshot_due_) {
        snapshots_.keep(snapshot_due_, driver.keys_so_far(), *fiber_, parts_.machine, parts_.music);
    }
    snapshot_due_ = 0;
    const bool reached = driver.covering() && parked_frame_ >= cover_goal();
    if (reached) {
        covered_ = driver.keys_so_far();
        const std::chrono::duration<double> took =
            covering_took_ + (std::chrono::steady_clock::now() - cover_began_);
        char line[120];
        std::snprintf(line, sizeof line, "covered the first pass to frame %llu in %.3f s %s\n",
                      static_cast<unsigned long long>(parked_frame_), took.count(), kept().c_str());
        if (parts_.options.stats)
            parts_.errors << line << std::flush;
    }
    if (driver.covering() && (reached || !parts_.gate.idle()))
        come_back();
    // Held, and nothing asked of it for a while: covering.
    if (std::exchange(idle_, false) && parts_.gate.idle_for(kIdleBeforeCovering) &&
        !parts_.request.asked())
        start_covering();
}

} // namespace host
