// card.cpp: the card profile text format.
//
// One statement a line; '#' starts a comment that runs to the end of the line.
//
//   vbe 2.0                 VBE version (1.2, 2.0, 3.0 or a number such as 0x0200),
//                           or none: no VESA BIOS at all
//   oem TEXT                OEM string (the rest of the line); also vendor, product, revision
//   software 0x0100         OEM software revision
//   memory 4096             total memory in KB, a multiple of 64
//   lfb 0xE0000000          physical base of the linear frame buffer
//   modelist rom|block [OFFSET]  mode list in the BIOS's ROM area, or in the caller's
//                           block at OFFSET (default 22h)
//   vbe2strings yes|no      whether a "VBE2" caller gets the strings copied at offset 100h
//   vbe2fields always|asked whether the VBE 2.0 fields are written for every caller or
//                           only for a "VBE2" one
//   mode NUMBER WIDTH HEIGHT BPP [attr=N] [pitch=N] [model=N]
//        [red=SIZE@POS] [green=SIZE@POS] [blue=SIZE@POS] [rsvd=SIZE@POS] [nolfb [phys=N]]
//        [noinfo]
//
// vbe, oem, memory and lfb are required; a card with vbe none takes only
// memory besides. Numbers are decimal or 0x hexadecimal.
#include "machine/card.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

namespace machine {

namespace {

// Turns the text of a card profile into a checked CardProfile. load_card_profile() finds and reads
// the file, and parse_card_profile() takes it line by line, with small helpers that convert one
// value each and throw LineError on bad input. Rules that span several lines are checked after the
// last one, because statements may come in any order. Modes pass through resolved_mode(), which
// fills in what the profile left out, and video_memory_bytes() then sizes the memory they need.
constexpr uint32_t kMinVideoMemory = 16u << 20;
constexpr uint32_t kMaxWidth = 4096, kMaxHeight = 4096;
constexpr uint32_t kMaxMemoryKb = 256u * 1024; // 256 MB

// Carries the message alone: the helpers don't know where they are in the file, so
// parse_card_profile() catches this and adds source name and line.
struct LineError {
    std::string what;
};

// The words are views into `line`, so they are valid only as long as its text is.
std::vector<std::string_view> split_words(std::string_view line) {
    std::vector<std::string_view> words;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
            i++;
        std::size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t')
            i++;
        // Blanks at the end of the line would otherwise add an empty last word.
        if (i > start)
            words.push_back(line.substr(start, i - start));
    }
    return words;
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    // Lines are split at '\n', so in a file with CRLF line ends the '\r' is still here to be
    // dropped.
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

// A decimal or 0x-hexadecimal number in [low, high]; `what` names it in the error.
uint32_t number(std::string_view word, uint64_t low, uint64_t high, const char* what) {
    int base = 10;
    std::string_view digits = word;
    // from_chars does not take a 0x prefix, so it is removed first. A bare "0x" is left as decimal
    // and fails at the x.
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        base = 16;
        digits.remove_prefix(2);
    }
    uint64_t value = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
    // The whole word must be used up, so "64KB" is refused instead of being read as 64. A minus
    // sign or a value beyond 64 bits fails as well.
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size())
        throw LineError{"bad number '" + std::string(word) + "' for " + what};
    if (value < low || value > high) {
        std::ostringstream text;
        text << what << " " << word << " out of range (";
        if (base == 16) // in the form it was written
            text << std::hex << std::uppercase << "0x" << low << " to 0x" << high << ")";
        else
            text << low << " to " << high << ")";
        throw LineError{text.str()};
    }
    // Loses nothing as long as the caller's upper limit fits in 32 bits.
    return static_cast<uint32_t>(value);
}

uint16_t vbe_version(std::string_view word) {
    if (word == "none")
        return kNoVbe;
    auto dot = word.find('.');
    // Without a dot the word is the version number itself, so 0x0200 and 512 mean the same as 2.0.
    if (dot == std::string_view::npos)
        return static_cast<uint16_t>(number(word, 0x0100, 0x0399, "vbe version"));
    uint32_t major = number(word.substr(0, dot), 1, 3, "vbe major version");
    uint32_t minor = number(word.substr(dot + 1), 0, 9, "vbe minor version");
    // Major in the high byte, minor in the low one: 1.2 becomes 0x0102.
    return static_cast<uint16_t>(major << 8 | minor);
}

// Takes the rest of the line and not split words, so spaces inside the text are kept as written.
std::string text_value(std::string_view rest, const char* what) {
    rest = trim(rest);
    if (rest.empty())
        throw LineError{std::string("missing text for ") + what};
    if (rest.size() > kMaxStringLength)
        throw LineError{std::string(what) + " longer than " + std::to_string(kMaxStringLength) +
                        " characters"};
    // The casts matter where char is signed: bytes from 0x80 up would be negative there and be
    // taken for control characters.
    for (char c : rest)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) == 0x7F)
            throw LineError{std::string("control character in ") + what};
    return std::string(rest);
}

bool yes_no(std::string_view word, const char* what) {
    if (word == "yes")
        return true;
    if (word == "no")
        return false;
    throw LineError{std::string(what) + " must be yes or no, not '" + std::string(word) + "'"};
}

// Reads the size and lowest bit of a colour field: 8@16 is bits 16 to 23. Each number may be in
// range and the pair still too long, as with 8@28, so the sum is checked too.
void field(std::string_view value, uint8_t& size, uint8_t& pos, const char* what) {
    auto at = value.find('@');
    if (at == std::string_view::npos)
        throw LineError{std::string(what) + " must be SIZE@POSITION"};
    size = static_cast<uint8_t>(number(value.substr(0, at), 0, 32, what));
    pos = static_cast<uint8_t>(number(value.substr(at + 1), 0, 31, what));
    if (size + pos > 32)
        throw LineError{std::string(what) + " reaches beyond bit 31"};
}

// words[0] is "mode" itself, so the four required values are words 1 to 4 and options start at 5.
// Options may come in any order; if one with a value is repeated, the last one counts.
CardMode mode_line(const std::vector<std::string_view>& words) {
    if (words.size() < 5)
        throw LineError{"mode needs NUMBER WIDTH HEIGHT BPP"};
    CardMode mode;
    // The limit leaves out bits 14 and 15, which VBE uses as flags when a mode is set.
    mode.number = static_cast<uint16_t>(number(words[1], 0, 0x3FFF, "mode number"));
    mode.width = static_cast<uint16_t>(number(words[2], 1, kMaxWidth, "width"));
    mode.height = static_cast<uint16_t>(number(words[3], 1, kMaxHeight, "height"));
    mode.bpp = static_cast<uint8_t>(number(words[4], 1, 32, "bits per pixel"));
    // Tells colour fields that were left out, which get default values, from fields written as 0,
    // which are refused below.
    bool colour_given = false;
    for (std::size_t i = 5; i < words.size(); i++) {
        std::string_view word = words[i];
        if (word == "nolfb") {
            mode.lfb = false;
            continue;
        }
        if (word == "noinfo") {
            mode.info_fails = true;
            continue;
        }
        auto eq = word.find('=');
        if (eq == std::string_view::npos)
            throw LineError{"unknown mode option '" + std::string(word) + "'"};
        std::string_view key = word.substr(0, eq), value = word.substr(eq + 1);
        // attr and pitch start at 1 because resolved_mode() takes 0 in either as not given.
        if (key == "attr")
            mode.attributes = static_cast<uint16_t>(number(value, 1, 0xFFFF, "attr"));
        else if (key == "pitch")
            mode.pitch = static_cast<uint16_t>(number(value, 1, 0xFFFF, "pitch"));
        else if (key == "model")
            mode.memory_model = static_cast<uint8_t>(number(value, 0, 255, "model"));
        else if (key == "red")
            field(value, mode.red_size, mode.red_pos, "red"), colour_given = true;
        else if (key == "green")
            field(value, mode.green_size, mode.green_pos, "green"), colour_given = true;
        else if (key == "blue")
            field(value, mode.blue_size, mode.blue_pos, "blue"), colour_given = true;
        else if (key == "rsvd")
            field(value, mode.rsvd_size, mode.rsvd_pos, "rsvd");
        else if (key == "phys")
            mode.phys_base = number(value, 0, 0xFFFFFFFFu, "phys");
        else
            throw LineError{"unknown mode option '" + std::string(word) + "'"};
    }
    // Tested after all options are read, so it doesn't matter whether nolfb comes before or after
    // phys.
    if (mode.phys_base && mode.lfb)
        throw LineError{"phys= is for a mode without a linear frame buffer (nolfb); one with "
                        "it reports the card's lfb"};
    uint32_t row_bytes = mode_row_bytes(mode);
    // A pitch of 0 means none was given. Otherwise it must hold a full row: 640 pixels of 16 bits
    // need at least 1280 bytes.
    if (mode.pitch != 0 && mode.pitch < row_bytes)
        throw LineError{"pitch " + std::to_string(mode.pitch) + " narrower than the row (" +
                        std::to_string(row_bytes) + " bytes)"};
    // Without this, resolved_mode() would see a sum of 0 and, for the depths it knows, put its
    // defaults in place of what the profile says.
    if (colour_given && mode.red_size + mode.green_size + mode.blue_size == 0)
        throw LineError{"colour fields all of size 0"};
    return resolved_mode(mode);
}

} // namespace

// Below 8 bits the whole row is rounded up to bytes, so 640 pixels of 4 bits take 320. From 8 bits
// up each pixel is rounded first, so 15 bits take 2 bytes. A width of 4096 at 32 bits gives 16384,
// which fits the 16-bit pitch.
uint32_t mode_row_bytes(const CardMode& mode) {
    if (mode.bpp < 8) // planar and packed sub-byte pixels
        return (uint32_t(mode.width) * mode.bpp + 7) / 8;
    return uint32_t(mode.width) * ((mode.bpp + 7) / 8u);
}

// Fills only what is still unset, in a copy, so values from the profile win and resolving a mode
// twice gives the same result as once.
CardMode resolved_mode(const CardMode& in) {
    CardMode mode = in;
    if (mode.pitch == 0)
        mode.pitch = static_cast<uint16_t>(mode_row_bytes(mode));
    // VBE memory models: 3 is planar, 4 packed pixel, 6 direct colour.
    if (!mode.memory_model)
        mode.memory_model = uint8_t(mode.bpp < 8 ? 3 : mode.bpp == 8 ? 4 : 6);
    // 0x0080 is the VBE bit for a linear frame buffer, so the default is 0x009B with one and
    // 0x001B for nolfb.
    if (mode.attributes == 0) // supported, optional information, colour, graphics
        mode.attributes = static_cast<uint16_t>(0x001B | (mode.lfb ? 0x0080 : 0));
    // Modes of 8 bits or less get no default colour fields. A single non-zero size is enough to
    // keep the profile's own fields.
    if (mode.bpp > 8 && mode.red_size + mode.green_size + mode.blue_size == 0) {
        // One row per depth, with each field's size followed by its lowest bit and the reserved
        // field last. For 16 bits, red is bits 11 to 15, green 5 to 10 and blue 0 to 4. A depth
        // without a row, such as 20, keeps sizes of 0.
        struct Layout {
            uint8_t bpp, r, rp, g, gp, b, bp, x, xp;
        };
        static const Layout layouts[] = {
            {15, 5, 10, 5, 5, 5, 0, 1, 15}, {16, 5, 11, 6, 5, 5, 0, 0, 0},
            {24, 8, 16, 8, 8, 8, 0, 0, 0},  {32, 8, 16, 8, 8, 8, 0, 8, 24},
            {12, 4, 8, 4, 4, 4, 0, 0, 0},
        };
        for (const Layout& l : layouts)
            if (l.bpp == mode.bpp) {
                mode.red_size = l.r, mode.red_pos = l.rp, mode.green_size = l.g;
                mode.green_pos = l.gp, mode.blue_size = l.b, mode.blue_pos = l.bp;
                // A reserved field given in the profile is kept even when the colours come from
                // the table.
                if (mode.rsvd_size == 0)
                    mode.rsvd_size = l.x, mode.rsvd_pos = l.xp;
            }
    }
    return mode;
}

// Takes the largest of 16 MB, the card's stated memory and the bytes of its biggest mode, so a
// mode that needs more than the stated memory still has room for a full frame. A card with 4096 KB
// and small modes therefore gets 16 MB.
uint32_t video_memory_bytes(const CardProfile& card) {
    uint64_t bytes = std::max<uint64_t>(kMinVideoMemory, uint64_t(card.total_memory_kb) * 1024);
    for (const CardMode& m : card.modes) {
        // Resolved here as well, since a pitch of 0 would make the mode count for nothing.
        CardMode r = resolved_mode(m);
        bytes = std::max<uint64_t>(bytes, uint64_t(r.pitch) * r.height);
    }
    // Rounds up to a whole 64 KB: 0x10001 bytes become 0x20000.
    bytes = (bytes + 0xFFFF) & ~uint64_t(0xFFFF);
    // The cap is itself a multiple of 64 KB, and keeps the result within 32 bits.
    return static_cast<uint32_t>(std::min<uint64_t>(bytes, 0xFFFF0000u));
}

// Stops at the first error and returns it as "source:line: message". The card is put into the
// result only after all checks have passed.
ProfileResult parse_card_profile(std::string_view text, const std::string& source_name) {
    CardProfile card;
    // The card is named after its file: "cards/demo.card" gives "demo".
    card.name = std::filesystem::path(source_name).stem().string();
    std::map<std::string, int> seen; // key -> line
    std::map<uint16_t, int> numbers; // mode number -> line
    int line_number = 0;
    // 0 means not seen, as line numbers start at 1.
    int modelist_line = 0, lfb_line = 0, first_mode_line = 0;
    auto fail = [&](int line, const std::string& what) {
        ProfileResult result;
        result.error = source_name + ":" + std::to_string(line) + ": " + what;
        return result;
    };
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        // The last line may lack its '\n'. pos then becomes one more than the text's size, which
        // ends the loop.
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        line_number++;
        // Looked for before comments are cut, so a zero byte inside a comment is refused too.
        if (line.find('\0') != std::string_view::npos)
            return fail(line_number, "binary data in a text profile");
        // The cut applies to every statement, so an OEM string cannot contain '#'.
        if (auto hash = line.find('#'); hash != std::string_view::npos)
            line = line.substr(0, hash);
        line = trim(line);
        // Past this point the line holds at least one word, which makes words[0] below valid.
        if (line.empty())
            continue;
        auto words = split_words(line);
        std::string key(words[0]);
        try {
            // Handled apart from the other keys because it may be repeated; here the mode number
            // must be unique, not the key.
            if (key == "mode") {
                if (card.modes.size() >= kMaxModes)
                    throw LineError{"more than " + std::to_string(kMaxModes) + " modes"};
                CardMode mode = mode_line(words);
                if (auto it = numbers.find(mode.number); it != numbers.end())
                    throw LineError{"duplicate mode number " + std::string(words[1]) +
                                    " (first on line " + std::to_string(it->second) + ")"};
                numbers[mode.number] = line_number;
                card.modes.push_back(mode);
                if (first_mode_line == 0)
                    first_mode_line = line_number;
                continue;
            }
            static const char* const keys[] = {"vbe",      "oem",         "vendor",    "product",
                                               "revision", "software",    "memory",    "lfb",
                                               "modelist", "vbe2strings", "vbe2fields"};
            if (std::find(std::begin(keys), std::end(keys), key) == std::end(keys))
                throw LineError{"unknown key '" + key + "'"};
            if (auto it = seen.find(key); it != seen.end())
                throw LineError{"duplicate key '" + key + "' (first on line " +
                                std::to_string(it->second) + ")"};
            seen[key] = line_number;
            // The trimmed line starts with the key, so what follows the key's length is its value,
            // inner spaces included.
            std::string_view rest = line.substr(words[0].size());
            bool text_key =
                key == "oem" || key == "vendor" || key == "product" || key == "revision";
            // "modelist block OFFSET" is the one statement outside the text keys and mode that may
            // have three words.
            bool list_offset = key == "modelist" && words.size() == 3 && words[1] == "block";
            if (!text_key && words.size() != 2 && !list_offset)
                throw LineError{"'" + key + "' takes exactly one value"};
            if (key == "vbe")
                card.vbe_version = vbe_version(words[1]);
            else if (key == "oem")
                card.oem = text_value(rest, "oem");
            else if (key == "vendor")
                card.vendor = text_value(rest, "vendor");
            else if (key == "product")
                card.product = text_value(rest, "product");
            else if (key == "revision")
                card.revision = text_value(rest, "revision");
            else if (key == "software")
                card.oem_software_rev =
                    static_cast<uint16_t>(number(words[1], 0, 0xFFFF, "software"));
            else if (key == "memory") {
                card.total_memory_kb = number(words[1], 64, kMaxMemoryKb, "memory");
                if (card.total_memory_kb % 64 != 0)
                    throw LineError{"memory must be a multiple of 64 KB"};
            } else if (key == "lfb") {
                card.lfb_base = number(words[1], 0x100000, 0xFFFF0000u, "lfb");
                // number() checks only the range, so the 64 KB alignment needs its own test.
                if (card.lfb_base & 0xFFFF)
                    throw LineError{"lfb must be a multiple of 64 KB"};
                lfb_line = line_number;
            } else if (key == "modelist") {
                if (words[1] == "rom")
                    card.mode_list_in_block = false;
                else if (words[1] == "block") {
                    card.mode_list_in_block = true;
                    // Without an OFFSET the profile keeps its default one.
                    if (list_offset)
                        card.mode_list_offset =
                            static_cast<uint8_t>(number(words[2], 0x22, 0xFE, "modelist offset"));
                } else
                    throw LineError{"modelist must be rom or block, not '" + std::string(words[1]) +
                                    "'"};
                modelist_line = line_number;
            } else if (key == "vbe2strings")
                card.vbe2_strings_in_block = yes_no(words[1], "vbe2strings");
            else if (key == "vbe2fields") {
                if (words[1] == "always" || words[1] == "asked")
                    card.vbe2_fields_for_any_caller = words[1] == "always";
                else
                    throw LineError{"vbe2fields must be always or asked, not '" +
                                    std::string(words[1]) + "'"};
            }
        } catch (const LineError& error) {
            return fail(line_number, error.what);
        }
    }
    int last = std::max(line_number, 1);
    const bool no_vbe = card.vbe_version == kNoVbe;
    // vbe is required in any case and comes first in the list, so its absence is reported before
    // the others. The other three are required only of a card that has a VESA BIOS.
    for (const char* required : {"vbe", "oem", "memory", "lfb"})
        if (!seen.count(required) && (!no_vbe || std::string_view(required) == "vbe"))
            return fail(last, std::string("missing required key '") + required + "'");
    if (no_vbe) {
        for (const auto& [key, line] : seen)
            if (key != "vbe" && key != "memory")
                return fail(line, "'" + key +
                                      "' describes a VESA BIOS, and this card has none "
                                      "(vbe none)");
        if (first_mode_line)
            return fail(first_mode_line, "a card without a VESA BIOS (vbe none) lists no modes");
    }
    // Checked after the loop because the modelist statement may stand before or after the modes it
    // limits.
    if (card.mode_list_in_block && card.modes.size() > modes_in_block(card.mode_list_offset)) {
        char offset[8];
        std::snprintf(offset, sizeof offset, "%02Xh", card.mode_list_offset);
        return fail(modelist_line, "a mode list at offset " + std::string(offset) +
                                       " of the caller's block holds at most " +
                                       std::to_string(modes_in_block(card.mode_list_offset)) +
                                       " modes");
    }
    if (card.vbe_version >= 0x0200 && card.vbe2_strings_in_block) {
        std::size_t bytes = 0;
        for (auto [key, text] :
             {std::pair{"oem", &card.oem}, std::pair{"vendor", &card.vendor},
              std::pair{"product", &card.product}, std::pair{"revision", &card.revision}}) {
            // The extra byte is each string's terminating zero. The error names the line of the
            // string that crosses the limit: lengths of 100, 100 and 60 add up to 101, 202 and
            // 263, so product is reported.
            bytes += text->size() + 1;
            if (bytes > kBlockStringBytes)
                return fail(seen.count(key) ? seen[key] : last,
                            "the four strings take " + std::to_string(bytes) +
                                " bytes or more, beyond the 256 at offset 100h of the "
                                "caller's block (shorten them, or say vbe2strings no)");
        }
    }
    // Added in 64 bits, since the sum would wrap in 32. Ending exactly at 4 GB is allowed: with 16
    // MB, a base of 0xFF000000 passes and 0xFF010000 does not.
    if (uint64_t(card.lfb_base) + video_memory_bytes(card) > 0x100000000ull)
        return fail(lfb_line, "video memory at this lfb base reaches beyond 4 GB");
    ProfileResult result;
    result.card = std::move(card);
    return result;
}

// Something with a '/' or ending in ".card" is taken as a path; anything else is a name looked up
// in cards_dir. So "demo" opens demo.card there, while "demo.card" is opened relative to the
// current directory.
ProfileResult load_card_profile(const std::string& name_or_path,
                                const std::filesystem::path& cards_dir) {
    std::filesystem::path path;
    bool is_path = name_or_path.find('/') != std::string::npos ||
                   (name_or_path.size() >= 5 &&
                    name_or_path.compare(name_or_path.size() - 5, 5, ".card") == 0);
    if (name_or_path.empty()) {
        ProfileResult result;
        result.error = "empty card profile name";
        return result;
    }
    path = is_path ? std::filesystem::path(name_or_path) : cards_dir / (name_or_path + ".card");
    // Binary mode hands the bytes over unchanged; the parser deals with '\r' and zero bytes
    // itself.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        ProfileResult result;
        result.error = path.string() + ": cannot open card profile";
        return result;
    }
    std::ostringstream text;
    text << in.rdbuf();
    // The path goes along as the source name, so it appears in error messages and gives the card
    // its name.
    return parse_card_profile(text.str(), path.string());
}

} // namespace machine
