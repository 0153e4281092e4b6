// setup_test.cpp: the text cells of the setup screen and the list's entry
// text, over the recording PC's text screen.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/video/fake_pc.h"
#include "video/setup.h"

namespace {

// Checks the text-mode drawing routines by reading back the bytes they leave in a recorded screen
// at B8000h, then checks the text handed to a list entry. Each screen test starts from an 80 x 25
// screen filled with EEh, followed by 16 guard bytes, so both an untouched cell and a write past
// the end can be seen. A cell is two bytes, the character and then its attribute. The list tests
// need no screen: they write a description into ModeTable and read it back through a buffer.
class TextScreen : public ::testing::Test {
  protected:
    void SetUp() override {
        fake_pc::reset();
        fake_pc::state().memoryBase = 0xB8000;
        fake_pc::state().memory.assign(4000 + 16, 0xEE); // the screen and a guard after it
    }
    // Row 6, column 11 is cell 6 * 80 + 11 = 491, so its character is byte 982 and its attribute
    // byte 983.
    int ch(int row, int column) const { return fake_pc::state().memory[(row * 80 + column) * 2]; }
    int attribute(int row, int column) const {
        return fake_pc::state().memory[(row * 80 + column) * 2 + 1];
    }
};

TEST_F(TextScreen, ClearGivesGreyBlanks) {
    text_screen_clear();
    for (int i = 0; i < 2000; i++) {
        ASSERT_EQ(ch(i / 80, i % 80), ' ');
        ASSERT_EQ(attribute(i / 80, i % 80), 0x07);
    }
    for (int i = 4000; i < 4016; i++)
        ASSERT_EQ(fake_pc::state().memory[i], 0xEE);
}

TEST_F(TextScreen, WriteTextCellsPadsWithBlanks) {
    text_screen_clear();
    write_text_cells(11, 6, "abc", 6, 0x70);
    EXPECT_EQ(ch(6, 10), ' ');
    EXPECT_EQ(attribute(6, 10), 0x07);
    const char* expected = "abc   ";
    for (int i = 0; i < 6; i++) {
        EXPECT_EQ(ch(6, 11 + i), expected[i]);
        EXPECT_EQ(attribute(6, 11 + i), 0x70);
    }
    EXPECT_EQ(attribute(6, 17), 0x07);
}

TEST_F(TextScreen, WriteTextCellsCutsAtNCells) {
    text_screen_clear();
    write_text_cells(0, 0, "abcdefgh", 3, 0x1F);
    EXPECT_EQ(ch(0, 2), 'c');
    EXPECT_EQ(ch(0, 3), ' ');
    EXPECT_EQ(attribute(0, 3), 0x07);
}

TEST_F(TextScreen, CellsPastTheScreenAreNotWritten) {
    // Column 70 leaves ten cells in the last row: '9' lands in the screen's final cell and the
    // other ten characters must be dropped, not written into the guard.
    write_text_cells(70, 24, "0123456789abcdefghij", 20, 0x70);
    EXPECT_EQ(ch(24, 79), '9');
    for (int i = 4000; i < 4016; i++)
        ASSERT_EQ(fake_pc::state().memory[i], 0xEE) << "byte " << i;
}

TEST_F(TextScreen, HeaderRowsAndTheTitlesLastCharacter) {
    strcpy(cardText, "Card");
    std::string title(81, 'T');
    title[80] = 'X';
    setup_screen_header(title.c_str());
    EXPECT_EQ(fake_pc::state().console, std::string(30, '\n'));
    for (int c = 0; c < 80; c++) {
        EXPECT_EQ(ch(0, c), 'T');
        EXPECT_EQ(attribute(0, c), 0x3F);
    }
    EXPECT_EQ(ch(1, 0), 'C'); // the card text overwrites the title's 81st character
    EXPECT_EQ(attribute(1, 0), 0x13);
    EXPECT_EQ(ch(1, 3), 'd');
    EXPECT_EQ(ch(1, 4), ' ');
    EXPECT_EQ(attribute(1, 4), 0x11);
    EXPECT_EQ(attribute(24, 79), 0x11);
}

TEST_F(TextScreen, HeaderTitleLongerThanTheRowRunsIntoTheCardRow) {
    cardText[0] = 0;
    setup_screen_header(std::string(82, 'T').c_str());
    EXPECT_EQ(ch(1, 0), 'T');
    EXPECT_EQ(ch(1, 1), 'T');
    EXPECT_EQ(attribute(1, 0), 0x11); // characters only: the attribute stays
    EXPECT_EQ(ch(1, 2), ' ');
}

TEST(ModeItemText, CopiesTheDescription) {
    strcpy(ModeTable[3].description, " 640 x  480 x16-bpp, e0000000, Direct 15/16/24/32 bit");
    char buffer[LIST_TEXT_SIZE];
    mode_item_text(3, buffer);
    EXPECT_STREQ(buffer, " 640 x  480 x16-bpp, e0000000, Direct 15/16/24/32 bit");
}

TEST(ModeItemText, LongDescriptionIsCutToTheListBuffer) {
    std::string longer(99, 'x');
    strcpy(ModeTable[0].description, longer.c_str());
    char buffer[LIST_TEXT_SIZE + 8];
    // Bytes that keep their G were not written. The closing zero belongs at LIST_TEXT_SIZE - 1, so
    // index LIST_TEXT_SIZE is the first that must stay.
    memset(buffer, 'G', sizeof buffer);
    mode_item_text(0, buffer);
    EXPECT_EQ(std::string(buffer), std::string(LIST_TEXT_SIZE - 1, 'x'));
    EXPECT_EQ(buffer[LIST_TEXT_SIZE], 'G');
}

} // namespace
