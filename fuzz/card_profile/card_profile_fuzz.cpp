// card_profile_fuzz.cpp: feeds arbitrary bytes to the card profile reader and
// checks what it promises: a profile within the limits, or one error line
// naming the source and the line.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "machine/card.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    machine::ProfileResult result = machine::parse_card_profile(text, "fuzz.card");
    if (!result.card) {
        if (result.error.rfind("fuzz.card:", 0) != 0 ||
            result.error.find('\n') != std::string::npos)
            std::abort();
        return 0;
    }
    const machine::CardProfile& card = *result.card;
    if (card.modes.size() > machine::kMaxModes)
        std::abort();
    if (card.vbe_version == machine::kNoVbe && !card.modes.empty())
        std::abort(); // a card without VESA lists no modes
    if (card.mode_list_in_block &&
        (card.mode_list_offset < 0x22 || card.mode_list_offset > 0xFE ||
         card.modes.size() > machine::modes_in_block(card.mode_list_offset)))
        std::abort();
    std::size_t string_bytes = 0;
    for (const std::string* text : {&card.oem, &card.vendor, &card.product, &card.revision}) {
        if (text->size() > machine::kMaxStringLength)
            std::abort();
        string_bytes += text->size() + 1;
    }
    if (card.vbe_version >= 0x0200 && card.vbe2_strings_in_block &&
        string_bytes > machine::kBlockStringBytes)
        std::abort();
    if (uint64_t(card.lfb_base) + machine::video_memory_bytes(card) > 0x100000000ull)
        std::abort();
    for (const machine::CardMode& mode : card.modes) {
        uint32_t row = machine::mode_row_bytes(mode);
        if (mode.pitch < row || mode.width == 0 || mode.height == 0 || mode.number == 0xFFFF)
            std::abort();
        if (mode.width > 4096 || mode.height > 4096 || !mode.memory_model)
            std::abort(); // every mode comes out with its defaults filled in
        if (mode.phys_base && mode.lfb)
            std::abort();
        if (uint64_t(mode.pitch) * mode.height > machine::video_memory_bytes(card))
            std::abort();
    }
    return 0;
}
