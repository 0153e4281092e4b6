// golden_screen.h: text screens kept as text files, for the setup screen's
// tests: tests/video/setup_screens/NAME.screen.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace golden_screen {

using Cells = std::array<uint16_t, 2000>; // character | attribute << 8

// A .screen file: comment lines starting with '#', then 25 rows of 80
// characters (UTF-8; code page 437's box characters as their Unicode
// equivalents), a blank line, and 25 rows of 80 attribute letters.

inline const std::map<uint8_t, const char*> kBoxCharacters = {
    {0xB3, "│"}, {0xBF, "┐"}, {0xC0, "└"}, {0xC4, "─"}, {0xD9, "┘"},
    {0xDA, "┌"}, {0xDB, "█"}, {0xDC, "▄"}, {0xDF, "▀"},
};
// One letter per attribute the setup screen uses.
inline const std::map<uint8_t, char> kAttributeLetters = {
    {0x07, 'h'}, // light grey on black: the cleared screen, the highlighted row
    {0x11, '.'}, // blue on blue: the background
    {0x3F, 'T'}, // bright white on cyan: the title row
    {0x13, 'c'}, // cyan on blue: the card row
    {0x70, 'b'}, // black on light grey: the box and its rows
    {0x78, 'd'}, // dark grey on light grey: the inner frame, top and left
    {0x7F, 'w'}, // bright white on light grey: the inner frame, bottom and right
    {0x1F, 'W'}, // bright white on blue: the bevel's top
    {0x18, 'D'}, // dark grey on blue: the bevel's bottom
    {0x0F, 'L'}, // bright white on black: the bevel's left column
    {0x08, 'R'}, // dark grey on black: the bevel's right column
};

inline std::filesystem::path golden_path(const std::string& name) {
    return std::filesystem::path(AFTERGLOW_SOURCE_DIR) / "tests/video/setup_screens" /
           (name + ".screen");
}

inline std::string screen_text(const Cells& cells, const std::string& comment) {
    std::string out = "# " + comment + "\n";
    for (int row = 0; row < 25; row++) {
        for (int column = 0; column < 80; column++) {
            uint8_t ch = static_cast<uint8_t>(cells[row * 80 + column]);
            if (auto box = kBoxCharacters.find(ch); box != kBoxCharacters.end())
                out += box->second;
            else
                out += ch >= 0x20 && ch < 0x7F ? static_cast<char>(ch) : '?';
        }
        out += "\n";
    }
    out += "\n";
    for (int row = 0; row < 25; row++) {
        for (int column = 0; column < 80; column++) {
            auto letter =
                kAttributeLetters.find(static_cast<uint8_t>(cells[row * 80 + column] >> 8));
            out += letter != kAttributeLetters.end() ? letter->second : '?';
        }
        out += "\n";
    }
    return out;
}

// The cells of a golden screen; fails the test on a malformed file.
inline Cells read_golden(const std::string& name) {
    std::ifstream in(golden_path(name));
    EXPECT_TRUE(in) << golden_path(name) << ": cannot open golden screen";
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        if (line.empty() || line[0] != '#')
            lines.push_back(line);
    Cells cells{};
    EXPECT_EQ(lines.size(), 51u) << golden_path(name) << ": 25 rows, a blank line, 25 rows";
    if (lines.size() != 51)
        return cells;
    for (int row = 0; row < 25; row++) {
        const std::string& text = lines[row];
        int column = 0;
        for (std::size_t i = 0; i < text.size() && column < 80; column++) {
            uint8_t ch = static_cast<uint8_t>(text[i]);
            std::size_t length = 1;
            if (ch >= 0x80) {
                length = ch >= 0xF0 ? 4 : ch >= 0xE0 ? 3 : 2;
                ch = '?';
                for (const auto& [code, utf8] : kBoxCharacters)
                    if (text.compare(i, length, utf8) == 0)
                        ch = code;
            }
            cells[row * 80 + column] = ch;
            i += length;
        }
        EXPECT_EQ(column, 80) << golden_path(name) << ": row " << row;
        const std::string& letters = lines[26 + row];
        EXPECT_EQ(letters.size(), 80u) << golden_path(name) << ": attribute row " << row;
        for (int c = 0; c < 80 && c < static_cast<int>(letters.size()); c++) {
            uint8_t attribute = 0xFF;
            for (const auto& [value, letter] : kAttributeLetters)
                if (letter == letters[c])
                    attribute = value;
            cells[row * 80 + c] |= static_cast<uint16_t>(attribute << 8);
        }
    }
    return cells;
}

// Compares the screen with the golden one (or rewrites the golden one in
// the update mode); on a mismatch writes the screen beside it as .actual.
inline void expect_screen(const Cells& actual, const std::string& name,
                          const std::string& comment) {
    const char* update = std::getenv("AFTERGLOW_UPDATE_GOLDEN");
    if (update != nullptr && std::string(update) == "1") {
        std::ofstream(golden_path(name)) << screen_text(actual, comment);
        return;
    }
    Cells expected = read_golden(name);
    int differences = 0;
    for (int i = 0; i < 2000; i++)
        if (actual[i] != expected[i] && differences++ < 8)
            ADD_FAILURE() << name << " cell (" << i / 80 << ", " << i % 80 << "): char 0x"
                          << std::hex << (actual[i] & 0xFF) << " attribute 0x" << (actual[i] >> 8)
                          << ", expected char 0x" << (expected[i] & 0xFF) << " attribute 0x"
                          << (expected[i] >> 8);
    if (differences > 0) {
        std::filesystem::path beside = golden_path(name);
        beside.replace_extension(".actual");
        std::ofstream(beside) << screen_text(actual, comment);
        ADD_FAILURE() << differences << " cells differ; the screen drawn is in " << beside;
    }
}

} // namespace golden_screen
