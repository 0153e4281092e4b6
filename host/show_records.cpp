// show_records.cpp: the show's records kept and restored by their sections.
#include "host/show_records.h"

#include <cstddef>
#include <vector>

// The bounds of the records: in the program, the symbols show_records.ld
// gives; in the page, those wasm-ld gives the segments its build names
// (web/show_segments.py). Weak, so that a program linked without them (the
// tests) finds them null.
extern "C" {
#ifdef __EMSCRIPTEN__
// Copies the show's records as raw bytes, out of and back into two memory ranges, data and bss,
// whose bounds come from the linker. One pair of functions holds a single copy in this file, kept
// once and restored any number of times; the other works on copies the caller owns. All four do
// nothing when the bounds are missing, and a keep has to come before its restore.
extern unsigned char __start_afterglow_show_data[] __attribute__((weak));
extern unsigned char __stop_afterglow_show_data[] __attribute__((weak));
extern unsigned char __start_afterglow_show_bss[] __attribute__((weak));
extern unsigned char __stop_afterglow_show_bss[] __attribute__((weak));
#else
extern unsigned char __afterglow_show_data_start[] __attribute__((weak));
extern unsigned char __afterglow_show_data_end[] __attribute__((weak));
extern unsigned char __afterglow_show_bss_start[] __attribute__((weak));
extern unsigned char __afterglow_show_bss_end[] __attribute__((weak));
#endif
}

namespace host {

namespace {

// Half-open: end is one past the last byte, so end - start is the size.
struct Span {
    unsigned char* start;
    unsigned char* end;
};

#ifdef __EMSCRIPTEN__
// Data first, then bss: the functions below rely on this order, by index or by offset.
Span spans[] = {{__start_afterglow_show_data, __stop_afterglow_show_data},
                {__start_afterglow_show_bss, __stop_afterglow_show_bss}};
#else
Span spans[] = {{__afterglow_show_data_start, __afterglow_show_data_end},
                {__afterglow_show_bss_start, __afterglow_show_bss_end}};
#endif

std::vector<unsigned char>& kept() {
    static std::vector<unsigned char> bytes;
    return bytes;
}

} // namespace

// One missing or reversed range rules out both; an empty one, with start equal to end, is
// accepted.
bool show_records_restorable() {
    for (const Span& span : spans)
        if (!span.start || !span.end || span.end < span.start)
            return false;
    return true;
}

void keep_show_records() {
    // Bytes already kept are not overwritten, so a later call cannot replace the first state with
    // a changed one.
    if (!show_records_restorable() || !kept().empty())
        return;
    for (const Span& span : spans) {
        // The ranges lie end to end: with 100 bytes of data and 50 of bss, they start at 0 and
        // 100. The offset must be read before the resize moves the end.
        const std::size_t at = kept().size(), n = static_cast<std::size_t>(span.end - span.start);
        kept().resize(at + n);
        copy_plain_bytes(kept().data() + at, span.start, n);
    }
}

void restore_show_records() {
    if (!show_records_restorable() || kept().empty())
        return;
    // Walks the ranges in the order they were kept, so the offsets match. The copy stays, ready
    // for another restore.
    std::size_t at = 0;
    for (const Span& span : spans) {
        const auto n = static_cast<std::size_t>(span.end - span.start);
        copy_plain_bytes(span.start, kept().data() + at, n);
        at += n;
    }
}

void keep_show_records_now(ShowRecordsCopy& into, const ShowRecordsCopy* previous) {
    if (!show_records_restorable())
        return;
    // Each range is paired with the same range of the previous copy, or with null when there is
    // none.
    into.data.keep(spans[0].start, static_cast<std::size_t>(spans[0].end - spans[0].start),
                   previous ? &previous->data : nullptr);
    into.bss.keep(spans[1].start, static_cast<std::size_t>(spans[1].end - spans[1].start),
                  previous ? &previous->bss : nullptr);
}

void put_show_records_back(const ShowRecordsCopy& from) {
    if (!show_records_restorable())
        return;
    // Only the destination is passed, so the copy must already have been filled by
    // keep_show_records_now.
    from.data.put_back(spans[0].start);
    from.bss.put_back(spans[1].start);
}

} // namespace host
