// show_records.h: the show's program-wide records brought back to their load
// state in-process, as a DOS program's fresh start gives them, so that a
// seek replays the show without a new process. Where the program is linked
// with show_records.ld (or, in the page, its show's objects are built with
// web/show_segments.py), the records' data and zero-filled sections lie
// between known symbols; elsewhere they cannot be restored.
#pragma once

#include "host/paged_bytes.h"

namespace host {

// Whether this program can restore the show's records.
bool show_records_restorable();
// Before the show first runs: keeps the records as they are loaded.
void keep_show_records();
// Between two runs of the show (none running): the records as kept.
void restore_show_records();

// The records as they stand at a frame boundary (a snapshot of the run),
// each section's pages shared with the copy kept before where unchanged.
struct ShowRecordsCopy {
    PagedBytes data, bss;
    std::size_t own_bytes() const { return data.own_bytes() + bss.own_bytes(); }
};
void keep_show_records_now(ShowRecordsCopy& into, const ShowRecordsCopy* previous);
// The show not running (parked at a boundary): the records as kept there.
void put_show_records_back(const ShowRecordsCopy& from);

} // namespace host
