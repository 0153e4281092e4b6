// card.h: a video card profile: what its VESA BIOS reports and where it
// differs from the common case. Read from a small text file (cards/*.card).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace machine {

struct CardMode {
    uint16_t number = 0;
    uint16_t width = 0, height = 0;
    uint8_t bpp = 0;
    uint16_t attributes = 0; // ModeAttributes; default: supported, colour, graphics, LFB when lfb
    uint16_t pitch = 0;      // BytesPerScanLine; default width x bytes per pixel
    std::optional<uint8_t> memory_model; // default 4 (packed) for 8 bpp, 6 (direct) above, 3 below
    uint8_t red_size = 0, red_pos = 0, green_size = 0, green_pos = 0, blue_size = 0, blue_pos = 0,
            rsvd_size = 0, rsvd_pos = 0; // defaults by depth: 5-5-5, 5-6-5, 8-8-8, 8-8-8-8
    bool lfb = true;
    std::optional<uint32_t> phys_base; // PhysBasePtr of a mode without lfb; default 0
    bool info_fails = false;           // 4F01h fails for this listed mode
};

constexpr uint16_t kNoVbe = 0; // vbe_version of a card without a VESA BIOS

struct CardProfile {
    std::string name;
    uint16_t vbe_version = 0x0200; // kNoVbe: none; 4Fxxh calls come back unanswered
    std::string oem = "Afterglow Virtual VGA";
    // The VBE 2.0 strings beside the OEM string, and the OEM software revision.
    std::string vendor = "Afterglow";
    std::string product = "Virtual VGA";
    std::string revision = "1.0";
    uint16_t oem_software_rev = 0x0100;
    uint32_t total_memory_kb = 4096;
    uint32_t lfb_base = 0xE0000000;
    // Where the BIOS puts its mode list: in its ROM area (0xC0000), or inside
    // the caller's block at mode_list_offset (22h on many VBE 2.0 and 3.0
    // BIOSes, 40h on some).
    bool mode_list_in_block = false;
    uint8_t mode_list_offset = 0x22;
    bool vbe2_strings_in_block = true; // a "VBE2" caller gets its strings copied at offset 100h
    // The VBE 2.0 fields (OemSoftwareRev and the three string pointers) for
    // every caller, or only for one whose block starts with "VBE2".
    bool vbe2_fields_for_any_caller = true;
    std::vector<CardMode> modes;
};

struct ProfileResult {
    std::optional<CardProfile> card;
    std::string error; // "FILE:LINE: what is wrong" when card is empty
};

// Bytes of one row of pixels: whole bytes a pixel from 8 bits up (12 bits
// take 2), packed below.
uint32_t mode_row_bytes(const CardMode& mode);

// The mode with every field left 0 filled with the default of its depth.
CardMode resolved_mode(const CardMode& mode);

// Bytes of host memory behind the card's video memory: at least 16 MB, the
// card's total memory, and the largest BytesPerScanLine x height of its modes.
uint32_t video_memory_bytes(const CardProfile& card);

// The parser's limits.
constexpr std::size_t kMaxModes = 255; // a mode list of 255 numbers and 0xFFFF
// The numbers a list at `offset` of the caller's block holds before 100h.
constexpr std::size_t modes_in_block(std::size_t offset) {
    return offset >= 0xFE ? 0 : (0x100 - offset) / 2 - 1;
}
constexpr std::size_t kMaxModesInBlock = modes_in_block(0x22); // 110
constexpr std::size_t kMaxStringLength = 127; // each string; copied to 100h, all four fit 256 bytes
constexpr std::size_t kBlockStringBytes = 256; // the room at offset 100h

ProfileResult parse_card_profile(std::string_view text, const std::string& source_name);
// NAME is looked up as cards_dir/NAME.card; anything with a slash or ending in .card is a path.
ProfileResult load_card_profile(const std::string& name_or_path,
                                const std::filesystem::path& cards_dir);

} // namespace machine
