// pages.cpp: the text pages "txt1.txt" that the second act's panel shows,
// ten lines at a time. Our own words about the show, set in 25 columns.
#include <cctype>
#include <string>
#include <vector>

#include "datagen/datagen.h"

namespace datagen {

namespace {

// A page source line: '#' centres a title, '=' draws a rule, '' is a blank
// line, '%' is as many blank lines as make the pages end on the last record,
// a line of 25 characters or fewer is kept as written, anything longer is a
// paragraph to be wrapped.
const char* const PAGE_TEXT[] = {
    "",
    "#AFTERGLOW",
    "#A REAL-TIME SHOW",
    "=",
    "#USE THE ARROW KEYS",
    "#UP AND DOWN TO READ",
    "#ESC ENDS THE SHOW",
    "",
    "",
    "#CONTENTS",
    "=",
    "1. ABOUT THE SHOW",
    "2. THE OPENING ACT",
    "3. THE TUNNEL",
    "4. SPRITES AND DOTS",
    "5. THIS PANEL",
    "6. THE MUSIC",
    "7. THE MACHINE",
    "8. THE DATA FILES",
    "9. CREDITS",
    "10. GREETINGS",
    "11. MAKE IT YOURS",
    "12. SOME NUMBERS",
    "",
    "#1. ABOUT THE SHOW",
    "=",
    "Afterglow is a small audiovisual show in two acts. Every picture is drawn by the "
    "processor alone, pixel by pixel, into a picture of 320 by 240 pixels in 32-bit "
    "colour, and then copied to the screen in whatever pixel format the video card "
    "offers.",
    "",
    "The music is not just a background: it carries commands that tell the picture "
    "when to fade, when to flash, when to show the next line of text and when to change "
    "the scene. Picture and sound are written together.",
    "",
    "There is no menu and there are no options. You start it, you watch it, and when "
    "you have seen enough you press Esc and the picture and the music fade out together.",
    "",
    "#2. THE OPENING ACT",
    "=",
    "The opening act starts from black. Every frame it paints the logo's mask in dark "
    "blue over nearly the whole picture, throws white noise into the thin outlines that "
    "the mask leaves open and sets a white star where the centre of the last frame was.",
    "",
    "Then the whole picture is magnified a little about a centre that travels on an "
    "ellipse. The magnification is read from a table of displacements made once at "
    "start-up, so a frame costs one look-up per pixel.",
    "",
    "The picture is never cleared. Each frame is built on the last one, so the noisy "
    "outlines and the star are dragged outward into streaks, and the logo glows on the "
    "dark blue.",
    "",
    "Two passes of a soft glow filter take the edge off every frame. A colour ramp then "
    "fades it toward black or toward white: 128 levels, one table per channel value, so "
    "a fade is one look-up per byte.",
    "",
    "Eight lines of red text appear one after another, each on the start of a musical "
    "phrase, and fade away again when the music says so. The letters are drawn in their "
    "own layer, softened, and added on top.",
    "",
    "#3. THE TUNNEL",
    "=",
    "The second act flies through a tunnel. The screen is covered by a grid of 41 by 31 "
    "corners, 8 pixels apart. For each corner one ray is cast from the eye, and the "
    "point where it meets the wall is found.",
    "",
    "The wall is either a cylinder of radius 40 or the inside of a sphere of radius 64. "
    "The music switches between the two at the start of each section.",
    "",
    "Each hit point becomes two texture coordinates, one around the axis and one along "
    "it, and a fog amount that grows with the distance. Inside each block of 8 by 8 "
    "pixels the coordinates are interpolated in 16.16 fixed point.",
    "",
    "So only 1271 rays are cast per frame, and the 76800 pixels cost an addition or two "
    "each. The texture is 256 by 256 texels and wraps around in both directions.",
    "",
    "The new tunnel picture is blended half and half with the old one. That gives the "
    "motion its soft trail, and it is why the panel and the letters leave a glow when "
    "they move.",
    "",
    "#4. SPRITES AND DOTS",
    "=",
    "In the cylinder, 99 coloured particles drift toward the camera. Each one is a soft "
    "glow of 64 by 64 pixels, scaled with its distance and added onto the picture with "
    "saturation, so where they overlap they burn toward white.",
    "",
    "The scaled blit steps through the sprite in 16.16 fixed point and does no division "
    "per pixel. There is no depth sort: addition gives the same result in any order.",
    "",
    "The long message at the bottom is written with the same blit. Every lit dot of a "
    "16 by 16 letter is a small blue sprite, and the dots sit on a slanted grid, so the "
    "band of text is taller on the right than on the left.",
    "",
    "The message moves two dot columns every frame. When it runs out it starts again "
    "from the beginning, for as long as you care to watch.",
    "",
    "#5. THIS PANEL",
    "=",
    "You are reading a page of 456 lines, ten at a time. The letters come from a fixed "
    "font of 8 by 15 dots in seven shades of ink, drawn into a layer of their own and "
    "softened by the glow filter.",
    "",
    "Under them, the panel darkens the picture to half its brightness and tints it a "
    "little, so the text stays readable over the brightest part of the tunnel.",
    "",
    "The layer is drawn again only when you press a key. Every other frame it is simply "
    "added onto the picture, which costs one pass over the frame.",
    "",
    "#6. THE MUSIC",
    "=",
    "The music is a drum and bass track at 172 beats per minute, in the Extended Module "
    "format. It was composed by a program, not played: the generator writes every note, "
    "every drum hit and every sync command.",
    "",
    "Its instruments are synthesised by the same program: a kick with a falling pitch, "
    "a snare of tone and noise, closed and open hats, a sub bass, a detuned reese bass, "
    "slow pads, chord stabs and a lead.",
    "",
    "The track has an intro, a build, a first drop, a breakdown and a second drop. The "
    "first part belongs to the opening act; when the whole track has played, it starts "
    "again at the second act's section, so the loop never leaves the tunnel.",
    "",
    "The commands ride in effect W of the pattern data. Each one is a byte: the high "
    "four bits say what to do, the low four bits how fast. The player hands every byte "
    "to the show as its row is heard.",
    "",
    "#7. THE MACHINE",
    "=",
    "The show was designed for a PC of the mid nineties: a fast 486 or a Pentium under "
    "MS-DOS, a 32-bit DOS extender, a VESA video card with a linear frame buffer and a "
    "sound card.",
    "",
    "When the card offers 320 by 240 in 32-bit colour, the show takes that mode without "
    "asking. Otherwise a setup screen lists the modes of the card, in 8, 16, 24 or 32 "
    "bits per pixel, and you choose one.",
    "",
    "On a 640 by 480 screen every pixel is doubled in a checkerboard that alternates from "
    "frame to frame, which looks smoother than plain doubling.",
    "",
    "Nothing waits for the vertical retrace. The show draws as fast as the machine "
    "allows; fades and scrolling step once per frame, while the motion of the warp and "
    "of the sphere camera follow the music's clock.",
    "",
    "#8. THE DATA FILES",
    "=",
    "Every file the show reads was made by a program, AFTERGLOW-DATA, from code and from "
    "free fonts. Nothing was drawn by hand and nothing was taken from another "
    "production.",
    "",
    "DNB7.XM - THE MUSIC",
    "KV9LO3.RAW - THE LOGO",
    "ROM1474.RAW - THIS FONT",
    "F2 842 - THE RED LETTERS",
    "COURIER.RAW - DOT LETTERS",
    "TXT1.TXT - THESE PAGES",
    "BLUE.RAW AND FOUR MORE -",
    "  THE SPRITE GLOWS",
    "MTUN1.RAW - TILES",
    "MTUN2.RAW - PLASMA",
    "",
    "The letters were rendered with FreeType from DejaVu Sans Mono, Liberation Sans "
    "Narrow and GNU FreeMono, and cut down to the strips and shades the show expects.",
    "",
    "The generator also turns every picture into a PNG file and back, so anyone can "
    "paint a new logo or a new texture and check it before the show reads it.",
    "",
    "#9. CREDITS",
    "=",
    "#CODE",
    "#THE AFTERGLOW TEAM",
    "",
    "#MUSIC AND SOUNDS",
    "#COMPOSED BY CODE",
    "#IN AFTERGLOW-DATA",
    "",
    "#GRAPHICS",
    "#DRAWN BY CODE",
    "#IN AFTERGLOW-DATA",
    "",
    "#FONTS",
    "#DEJAVU, LIBERATION",
    "#AND GNU FREEFONT",
    "",
    "#TOOLS",
    "#FREETYPE, LIBPNG,",
    "#LIBXMP AND SDL2",
    "",
    "#10. GREETINGS",
    "=",
    "Greetings fly out to the groups that never were and always will be:",
    "",
    "#NEON CATHEDRAL",
    "#THE PHOSPHOR SOCIETY",
    "#VECTOR MONKS",
    "#HALF-LIFE OF CHROME",
    "#LOW ORBIT ORCHESTRA",
    "#PIXEL FARMERS UNITED",
    "#THE SINE WAVE SURFERS",
    "#COPPER AND CYAN",
    "#RASTER INTERRUPT",
    "#MIDNIGHT MODEM CLUB",
    "#THE FIXED POINT FIVE",
    "#SILICON SAILORS",
    "#DEEP FOG DIVISION",
    "#THE LAST SCANLINE",
    "#CHECKERBOARD KINGS",
    "",
    "#11. MAKE IT YOURS",
    "=",
    "Every picture of the show can be replaced. Run AFTERGLOW-DATA EXPORT with a folder "
    "and it writes each picture file as a PNG image: the logo, the sprites, the textures "
    "and all three fonts.",
    "",
    "Paint over them in any program you like, keeping the size and the colours. The "
    "fonts show their ink in white; the red letters keep a row of red marks at the "
    "bottom that tells the show where each letter begins and ends.",
    "",
    "Then AFTERGLOW-DATA IMPORT turns your PNG back into the show's own format. It "
    "refuses a picture of the wrong size or with colours the format cannot hold, and "
    "says which pixel is wrong.",
    "",
    "Last, AFTERGLOW-DATA CHECK reads a whole data folder and lists every problem it "
    "finds, one line each: a size, a mark, a line of these pages, the music's sync "
    "commands.",
    "",
    "#12. SOME NUMBERS",
    "=",
    "320 X 240 PIXELS",
    "32 BITS PER PIXEL",
    "1271 RAYS PER FRAME",
    "99 PARTICLES",
    "1279 DOTS AT MOST",
    "128 FADE LEVELS",
    "456 LINES OF TEXT",
    "1622 LETTERS OF MESSAGE",
    "172 BEATS PER MINUTE",
    "16 CHANNELS OF MUSIC",
    "12 INSTRUMENTS",
    "34 PHRASES OF FOUR BARS",
    "70 FRAMES A SECOND",
    "0 FILES TAKEN FROM",
    "  ANYWHERE ELSE",
    "",
    "Thank you for reading all the way down here. Now lean back, let the tunnel carry "
    "you, and press Esc when the afterglow has faded.",
    "%",
    "#SEE YOU AT THE PARTY!",
    "",
    "#- END OF TEXT -",
};

// Returns the title padded on the left only; make_pages fills the right side when it pads every
// record to full width. The caller has already taken off the '#', so the marker does not count
// toward the length.
std::string centred(const std::string& s) {
    // This test has to come before the subtraction below: the sizes are unsigned, so a title wider
    // than the page would give a huge indent and not a negative one. A title of exactly
    // PAGE_COLUMNS characters passes and gets no indent.
    if (s.size() > static_cast<std::size_t>(PAGE_COLUMNS))
        throw Error("afterglow-data: page title too long: " + s);
    // The division rounds down, so an odd space goes to the right. In 25 columns AFTERGLOW has 9
    // letters and gets (25 - 9) / 2 = 8 spaces before it and 8 after; A REAL-TIME SHOW has 16 and
    // gets 4 before and 5 after.
    const std::size_t left = (PAGE_COLUMNS - s.size()) / 2;
    return std::string(left, ' ') + s;
}

// Greedy wrap: takes words from left to right and puts as many on a line as fit, with one space
// between them, then appends the finished lines to the caller's list. Runs of spaces in the text
// collapse, so spacing survives only in the short lines that make_pages keeps as written. Text
// without any word adds no line.
void wrap(const std::string& text, std::vector<std::string>& lines) {
    // Holds the line being built. It reaches the list only when the next word does not fit or the
    // text ends.
    std::string line;
    std::size_t i = 0;
    // Each round takes one word, the characters from i up to but not including j. The opening
    // words of section 1 show the breaks at 25 columns: AFTERGLOW IS A SMALL is 20 wide, and
    // AUDIOVISUAL would make it 32, so the line is closed; AUDIOVISUAL SHOW IN TWO is 23, and
    // ACTS. would make it 29, so it is closed as well.
    while (i < text.size()) {
        // Skips the separator left by the previous round, since i then stands on the space that
        // ended the last word.
        while (i < text.size() && text[i] == ' ')
            ++i;
        std::size_t j = i;
        while (j < text.size() && text[j] != ' ')
            ++j;
        const std::string word = text.substr(i, j - i);
        // The word is empty only when the skip above ran to the end of the text, that is after
        // trailing spaces. Going on would join an empty word and leave a stray space at the end of
        // the line.
        if (word.empty())
            break;
        // Words are not split, so one wider than the page could not be placed on any line.
        // Stopping here keeps the rule that no line leaves this function wider than PAGE_COLUMNS,
        // which the padding in make_pages relies on.
        if (word.size() > static_cast<std::size_t>(PAGE_COLUMNS))
            throw Error("afterglow-data: word too long for a page line: " + word);
        // The first word of a line goes in without a space before it. Later words count one extra
        // column for the space, so a line may fill the page exactly: 19 columns plus a space plus
        // a 5-letter word is 25 and still fits.
        if (line.empty())
            line = word;
        else if (line.size() + 1 + word.size() <= static_cast<std::size_t>(PAGE_COLUMNS))
            line += " " + word;
        else {
            // The word that did not fit is not lost: it starts the next line.
            lines.push_back(line);
            line = word;
        }
        // Moves past the word just taken. As the word was not empty, i grows in every round and
        // the loop must end.
        i = j;
    }
    // The last line has no following word to push it out, so it is added here.
    if (!line.empty())
        lines.push_back(line);
}

} // namespace

// Builds the whole file in two stages. First the source lines become page lines of at most
// PAGE_COLUMNS characters, and blanks bring their number to exactly PAGE_RECORDS; then each line
// is written as a record of fixed length. Any rule broken on the way throws, so a caller gets a
// complete file or none.
Bytes make_pages() {
    std::vector<std::string> lines;
    // Index in lines where the filling blanks go. It is an index and not an iterator because later
    // push_back calls may move the vector's storage. If the source had no '%' line it would stay 0
    // and the blanks would land before the first line.
    std::size_t fill_at = 0;
    for (const char* source : PAGE_TEXT) {
        std::string s = source;
        // Capitals are made before the line is sorted into its kind, so titles, short lines and
        // paragraphs are all treated alike; the markers are not letters and pass unchanged. The
        // cast to unsigned char is needed because toupper is undefined for negative values other
        // than EOF.
        for (char& c : s)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (s.empty())
            lines.push_back("");
        else if (s == "%") {
            // The marker itself always yields one blank line, even when there is nothing left to
            // fill, so the closing lines stay apart from the paragraph above. With a second '%'
            // line the later position would win and the earlier one would remain a single blank.
            lines.push_back("");
            fill_at = lines.size();
        } else if (s[0] == '#')
            lines.push_back(centred(s.substr(1)));
        else if (s == "=")
            lines.push_back(std::string(PAGE_COLUMNS, '-'));
        else if (s.size() <= static_cast<std::size_t>(PAGE_COLUMNS))
            lines.push_back(s); // a short line, kept as written
        else
            wrap(s, lines);
    }
    // Must run before the insert below, whose count is an unsigned subtraction: with more lines
    // than records it would wrap to an enormous number. A list that is exactly full passes and
    // gets no blanks.
    if (lines.size() > static_cast<std::size_t>(PAGE_RECORDS))
        throw Error("afterglow-data: the pages hold " + std::to_string(lines.size()) +
                    " lines, more than " + std::to_string(PAGE_RECORDS));
    // The lines after the '%' move down so that the last of them falls on the last record. For
    // example, 440 lines for 456 records would get 16 blanks here, and the three closing lines
    // would end up as the last three records.
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(fill_at), PAGE_RECORDS - lines.size(),
                 std::string());

    Bytes file;
    file.reserve(PAGE_FILE_BYTES);
    for (const std::string& line : lines) {
        std::string record = line;
        // This only ever lengthens a line: titles, rules, short lines and wrapped lines are all at
        // most PAGE_COLUMNS long by now, so no text is cut off.
        record.resize(PAGE_COLUMNS, ' ');
        for (char c : record) {
            // Going through unsigned char keeps bytes above 127 positive where char is signed, so
            // the range test and the stored byte use the same code.
            const int code = static_cast<unsigned char>(c);
            // The padding passes through this test too, so the space must lie within the font's
            // range. The line ending is added afterwards and is not tested.
            if (code < FIXED_FIRST_CODE || code > FIXED_LAST_CODE)
                throw Error(std::string("afterglow-data: the pages use a character the fixed font "
                                        "lacks: ") +
                            c);
            file.push_back(static_cast<uint8_t>(code));
        }
        // With these two bytes each record is PAGE_COLUMNS + 2 bytes long, 27 for 25 columns, so
        // record n, counted from 0, starts at byte n * (PAGE_COLUMNS + 2).
        file.push_back('\r');
        file.push_back('\n');
    }
    return file;
}

} // namespace datagen
