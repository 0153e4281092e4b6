// pages_fuzz.cpp: any file as the text pages: line n holds record n of the
// file (27 bytes) and zero where the file ends, and pages from the first to
// the last are composed from their ten lines.
#include <cstdint>
#include <cstring>

#include "act2/pages.h"
#include "loader_bench.h"

namespace {

// Feeds the input to the page loader as its text file, then checks the line table and the pages
// composed from it. check_lines compares each line with its own slice of the input; check_page
// then takes those lines as the reference for the page buffer, so the loader has to run first.
void check_lines(const uint8_t* data, std::size_t size) {
    for (int n = 0; n < TEXT_LINE_COUNT; n++) {
        const std::size_t start = static_cast<std::size_t>(n) * TEXT_RECORD_SIZE;
        const std::size_t have = start >= size ? 0 : size - start;
        const uint8_t* line = reinterpret_cast<const uint8_t*>(TextLines[n]);
        loader_bench::check(
            loader_bench::holds_prefix(line, TEXT_RECORD_SIZE, data + (have ? start : 0),
                                       have < TEXT_RECORD_SIZE ? have : TEXT_RECORD_SIZE, 0),
            "a line is its record of the file, then zero");
        for (int j = TEXT_RECORD_SIZE; j < TEXT_LINE_SIZE; j++)
            loader_bench::check(line[j] == 0, "a line's bytes past its record stay zero");
    }
}

void check_page(int first) {
    page_compose(first);
    for (int k = 0; k < PAGE_LINES; k++) {
        const char* from = TextLines[first + k];
        const char* to = &PageBuffer[TEXT_LINE_SIZE * k];
        bool ended = false;
        for (int j = 0; j < TEXT_LINE_SIZE; j++) {
            loader_bench::check(to[j] == (ended ? ' ' : from[j]),
                                "a page line is its text line up to its zero, then spaces");
            // Updated after the comparison, so the zero itself must be copied and spaces begin one
            // byte later.
            ended = ended || from[j] == '\0';
        }
    }
    for (int i = PAGE_LINES * TEXT_LINE_SIZE; i < PAGE_BUFFER_SIZE; i++)
        loader_bench::check(PageBuffer[i] == ' ', "the page past its ten lines is spaces");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    loader_bench::ready();
    loader_bench::serve("txt1.txt", data, size);
    // Clears what a longer earlier input left behind, which would otherwise show up past the end
    // of a shorter one.
    std::memset(TextLines, 0, sizeof TextLines);
    loader_bench::load(pages_load);
    check_lines(data, size);

    for (int first : {0, 1, 17, 223, 445, PAGE_LAST_POSITION})
        check_page(first);
    return 0;
}
