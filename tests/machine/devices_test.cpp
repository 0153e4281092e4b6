// devices_test.cpp: DAC, keyboard and frame boundaries, console, heap, files
// and the end of the program.
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "machine_fixture.h"

namespace {

using namespace machine_test;
using machine::Boundary;
using machine::Key;

// Starts the write index at entry 254 so that seven bytes run over the end of the palette. Three
// bytes make one entry: 254 takes 1, 2, 3, entry 255 takes 63, 0, 63, and the 7 lands in the red
// of entry 0.
TEST(Dac, WriteIndexAutoIncrementAndReadBack) {
    auto m = make_machine();
    m->port_write(0x3C8, 254);
    const uint8_t values[] = {1, 2, 3, 0xFF, 0x40, 63, 7}; // 6-bit: 0xFF -> 63, 0x40 -> 0
    for (uint8_t v : values)
        m->port_write(0x3C9, v);
    EXPECT_EQ(m->port_read(0x3C8), 0) << "index wrapped past 255 after the 6th byte";
    // Reading has its own index, set through port 3C7h. Reading that port back gives the DAC
    // state, where 3 means it is set up for reads.
    m->port_write(0x3C7, 254);
    EXPECT_EQ(m->port_read(0x3C7), 3);
    const uint8_t expected[] = {1, 2, 3, 63, 0, 63, 7};
    for (uint8_t e : expected)
        EXPECT_EQ(m->port_read(0x3C9), e);
    EXPECT_EQ(m->port_read(0x3C9), 0) << "entry 0, green: untouched by the partial write";
}

// A poll counts as a boundary, and reaches the handler, only when it finds the buffer empty. The
// first poll does, so the count goes to 1 and stays there once a key is queued.
TEST(Keyboard, PollWithEmptyBufferIsABoundary) {
    auto m = make_machine();
    std::vector<Boundary> seen;
    m->set_boundary_handler([&](Boundary b) { seen.push_back(b); });
    EXPECT_FALSE(m->key_waiting());
    EXPECT_EQ(m->boundaries(), 1u);
    m->push_key(Key{'a', false});
    EXPECT_TRUE(m->key_waiting());
    EXPECT_TRUE(m->key_waiting());
    EXPECT_EQ(m->boundaries(), 1u) << "a poll that finds a key is no boundary";
    EXPECT_EQ(m->key_read(), 'a');
    // The read found its key already queued, so no KeyWait joined the single Poll in the list.
    EXPECT_EQ(seen, std::vector<Boundary>{Boundary::Poll});
}

// The handler runs inside key_waiting, which must look at the buffer again afterwards; answering
// from the first look would report this key one poll late. It also means push_key has to work
// while a poll is still in progress.
TEST(Keyboard, KeyArrivingAtTheBoundaryIsSeenByThatPoll) {
    auto m = make_machine();
    m->set_boundary_handler([&](Boundary) { m->push_key(Key{27, false}); });
    EXPECT_TRUE(m->key_waiting());
    EXPECT_EQ(m->key_read(), 27);
    EXPECT_EQ(m->boundaries(), 1u);
}

// With nothing queued, key_read raises one KeyWait boundary after another until a key turns up.
// Here the third call supplies it, so three boundaries pass before the first read returns.
TEST(Keyboard, ReadWaitsOneBoundaryPerRefresh) {
    auto m = make_machine();
    std::vector<Boundary> seen;
    m->set_boundary_handler([&](Boundary b) {
        seen.push_back(b);
        if (seen.size() == 3)
            m->push_key(Key{0x48, true});
    });
    EXPECT_EQ(m->key_read(), 0);
    // The scan code is the second half of the same key, so this read returns without a fourth
    // boundary.
    EXPECT_EQ(m->key_read(), 0x48);
    EXPECT_EQ(seen, std::vector<Boundary>(3, Boundary::KeyWait));
    EXPECT_EQ(m->boundaries(), 3u);
}

// Four keys give six codes, because each of the two extended keys is read as a pair. If a poll
// between the 0 and its scan code missed the waiting half, it would count as a boundary and the
// final check for zero would fail.
TEST(Keyboard, ExtendedKeysReadAsZeroThenScanCode) {
    auto m = make_machine();
    const Key keys[] = {{13, false}, {0x50, true}, {0x86, true}, {'x', false}};
    for (Key k : keys)
        m->push_key(k);
    const int codes[] = {13, 0, 0x50, 0, 0x86, 'x'};
    for (int code : codes) {
        EXPECT_TRUE(m->key_waiting()) << "the second code is waiting too";
        EXPECT_EQ(m->key_read(), code);
    }
    EXPECT_EQ(m->boundaries(), 0u);
}

// An exception thrown by the handler has to pass through key_read to its caller, status included.
// This is how a program stuck waiting for a key can be stopped.
TEST(Keyboard, HandlerCanEndTheProgram) {
    auto m = make_machine();
    m->set_boundary_handler([](Boundary b) {
        if (b == Boundary::KeyWait)
            throw machine::ProgramEnd{4};
    });
    try {
        m->key_read();
        FAIL() << "key_read returned";
    } catch (const machine::ProgramEnd& end) {
        EXPECT_EQ(end.status, 4);
    }
}

// No handler is set, so key_read has to wait by itself for keys pushed by the host thread. The
// threads may interleave in different ways, so only the order of the keys is checked and not the
// number of boundaries.
TEST(Keyboard, KeysFromAnotherThread) {
    auto m = make_machine();
    std::thread host([&] {
        for (int i = 0; i < 50; i++)
            m->push_key(Key{uint8_t('a' + i % 26), false});
    });
    // EXPECT rather than ASSERT matters here: an early return would destroy a thread that is still
    // joinable, which ends the whole process.
    for (int i = 0; i < 50; i++)
        EXPECT_EQ(m->key_read(), 'a' + i % 26);
    host.join();
}

TEST(Console, TeletypeOntoTheTextScreenAndMirror) {
    // Declared before the machine, so it is destroyed after it; the config holds only a pointer to
    // this stream.
    std::ostringstream mirror;
    machine::Machine::Config config;
    config.card = card("default");
    config.console_mirror = &mirror;
    machine::Machine m(std::move(config));
    const uint8_t* screen =
        m.linear_pointer(machine::kTextScreenAddress, machine::kTextScreenBytes);
    // A text cell is two bytes, character then attribute. Row 1, column 8 is therefore at byte (80
    // + 8) * 2 = 176.
    auto cell = [&](int row, int column) { return char(screen[(row * 80 + column) * 2]); };
    m.console_write("AB\nC\rD\tE", 8);
    // The mirror is compared only after this flush.
    m.console_flush();
    EXPECT_EQ(mirror.str(), "AB\nC\rD\tE");
    EXPECT_EQ(m.console_text(), "AB\nC\rD\tE");
    EXPECT_EQ(cell(0, 0), 'A');
    EXPECT_EQ(cell(0, 1), 'B');
    EXPECT_EQ(cell(1, 0), 'D') << "CR returned to column 0 over the C";
    EXPECT_EQ(cell(1, 8), 'E') << "tab to column 8";
    EXPECT_EQ(screen[1], 0x07);

    machine::Registers r;
    // AH = 03h asks the BIOS for the cursor, returned with the row in DH and the column in DL.
    // Console output and the BIOS must share one cursor for this to agree.
    r.eax = 0x0300;
    m.interrupt(0x10, r);
    EXPECT_EQ(r.edx & 0xFFFF, 0x0109u) << "BIOS cursor: row 1, column 9";
}

// Thirty lines, each ending in a newline, would leave the cursor on row 30 of a 25-row screen. The
// screen scrolls six times instead, so L06 is at the top, L29 on row 23, and the cursor on an
// empty row 24.
TEST(Console, WrapsAndScrolls) {
    auto m = make_machine();
    const uint8_t* screen =
        m->linear_pointer(machine::kTextScreenAddress, machine::kTextScreenBytes);
    auto row_text = [&](int row, int n) {
        std::string s;
        for (int c = 0; c < n; c++)
            s += char(screen[(row * 80 + c) * 2]);
        return s;
    };
    for (int i = 0; i < 30; i++) {
        char line[8];
        std::snprintf(line, sizeof line, "L%02d\n", i);
        // Four bytes are the letter, two digits and newline; the terminating zero is not sent.
        m->console_write(line, 4);
    }
    EXPECT_EQ(row_text(0, 3), "L06");
    EXPECT_EQ(row_text(23, 3), "L29");
    EXPECT_EQ(row_text(24, 3), "   ");
    // A row uncovered by scrolling gets the normal attribute 07h as well as spaces.
    EXPECT_EQ(screen[24 * 160 + 1], 0x07);
    // Starting at column 0 of the bottom row, 80 characters fill it and the other five wrap. The
    // wrap scrolls the full row up to 23 and leaves five letters on a fresh row 24.
    std::string wide(85, 'w');
    m->console_write(wide.data(), wide.size());
    EXPECT_EQ(row_text(23, 80), std::string(80, 'w'));
    EXPECT_EQ(row_text(24, 6), "wwwww ");
}

TEST(Console, GraphicsModeLeavesTheTextScreenAlone) {
    auto m = make_machine();
    machine::Registers r;
    // AH = 0 sets the mode, here 13h, a graphics mode. Output must still reach console_text while
    // the text memory keeps its blank.
    r.eax = 0x0013;
    m->interrupt(0x10, r);
    m->console_write("Z", 1);
    EXPECT_EQ(m->linear_pointer(machine::kTextScreenAddress, 1)[0], ' ');
    EXPECT_EQ(m->console_text(), "Z");
}

// Traces a budget of 1000 bytes: 600 fits, 500 more does not, 400 fills it exactly, and then even
// 1 byte fails. Giving back the 600 leaves 400 in use, so 500 fits, 101 fails and 100 fills it
// again. Only the requested sizes count, and a failed request must cost nothing.
TEST(Heap, BudgetIsEnforced) {
    auto m = make_machine("default", 1000);
    struct Step {
        int alloc; // bytes to take, or -1 - index of a block to give back
        bool ok;
    };
    const Step steps[] = {{600, true}, {500, false}, {400, true},  {1, false},
                          {-1, true},  {500, true},  {101, false}, {100, true}};
    std::vector<void*> blocks;
    for (const Step& s : steps) {
        if (s.alloc < 0) {
            // A step of -1 gives index 0, the first block. Failed requests are stored as null too,
            // so indexes count attempts and not successes.
            m->heap_free(blocks[std::size_t(-1 - s.alloc)]);
            continue;
        }
        void* p = m->heap_alloc(std::size_t(s.alloc));
        EXPECT_EQ(p != nullptr, s.ok) << s.alloc;
        blocks.push_back(p);
        // Writing every byte shows that the full size is usable and that the accounting survives
        // it.
        if (p)
            std::memset(p, 0xAB, std::size_t(s.alloc));
    }
    // Giving back null must be accepted.
    m->heap_free(nullptr);
}

// A block taken again after the show dirtied and gave back one of its size
// reads as zeros, so no run depends on what was in memory before.
TEST(Heap, BlocksComeZeroed) {
    auto m = make_machine("default", 1 << 20);
    // The first round checks a fresh block; the later two ask for the same size after one was
    // filled with 0xAB and given back.
    for (int round = 0; round < 3; round++) {
        auto* p = static_cast<uint8_t*>(m->heap_alloc(4096));
        ASSERT_NE(p, nullptr);
        for (int i = 0; i < 4096; i++)
            ASSERT_EQ(p[i], 0) << "round " << round << " byte " << i;
        std::memset(p, 0xAB, 4096);
        m->heap_free(p);
    }
}

// The data folder is the inner "sub", so ../data.raw names a file that really exists outside it
// and only the name rule can refuse it. An absolute name matters too: joined to a folder with
// std::filesystem, it replaces the folder.
TEST(Files, OnlyBareNamesOfTheDataFolder) {
    // The process id keeps test runs going on at the same time out of each other's folder.
    auto dir =
        std::filesystem::temp_directory_path() / ("afterglow-files-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir / "sub");
    std::ofstream(dir / "data.raw") << "x";
    std::ofstream(dir / "sub" / "inner.raw") << "y";
    machine::Machine::Config config;
    config.card = card("default");
    config.data_dir = dir / "sub";
    machine::Machine m(std::move(config));
    struct Case {
        const char* name;
        bool opens;
    };
    const Case cases[] = {
        {"inner.raw", true},
        {"missing.raw", false},
        {"../data.raw", false},
        {"sub/inner.raw", false},
        {"..\\data.raw", false},
        {".", false},
        {"..", false},
        {"", false},
        {"/etc/hostname", false},
    };
    for (const Case& c : cases) {
        FILE* f = m.open_file(c.name, "rb");
        EXPECT_EQ(f != nullptr, c.opens) << c.name;
        if (f)
            std::fclose(f);
    }
    std::filesystem::remove_all(dir);
}

// A DOS machine opens files only: whatever else is named like a data file
// is not there, for the show (no file) and the kit (errno says why).
TEST(Files, OnlyRegularFilesOpen) {
    auto dir =
        std::filesystem::temp_directory_path() / ("afterglow-kinds-" + std::to_string(::getpid()));
    // Leftovers from an earlier run would make the symlink and mkfifo calls below fail.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir / "rom1474.raw");
    std::ofstream(dir / "target.raw") << "t";
    std::filesystem::create_symlink("target.raw", dir / "link.raw");
    std::filesystem::create_directory_symlink("rom1474.raw", dir / "folderlink.raw");
    // A plain open of a FIFO for reading waits for a writer, so the machine must find out the kind
    // of file without blocking, or this test hangs.
    ASSERT_EQ(mkfifo((dir / "f2_842.raw").c_str(), 0600), 0);
    machine::Machine::Config config;
    config.card = card("default");
    config.data_dir = dir;
    machine::Machine m(std::move(config));
    struct Case {
        const char* name;
        bool opens;
        int error; // errno when it does not
    };
    const Case cases[] = {
        {"target.raw", true, 0},        {"link.raw", true, 0},
        {"rom1474.raw", false, EISDIR}, {"folderlink.raw", false, EISDIR},
        {"f2_842.raw", false, EISDIR},  {"missing.raw", false, ENOENT},
    };
    for (const Case& c : cases) {
        // Cleared so that a value left by an earlier case cannot pass for this one's reason.
        errno = 0;
        FILE* f = m.open_file(c.name, "rb");
        EXPECT_EQ(f != nullptr, c.opens) << c.name;
        if (f)
            std::fclose(f);
        else
            EXPECT_EQ(errno, c.error) << c.name;
    }
    EXPECT_EQ(m.open_file("target.raw", "wb"), nullptr) << "nothing opens for writing";
    std::filesystem::remove_all(dir);
}

// Files served from memory read like files of the folder, and shadow them.
TEST(Files, ServedFromMemory) {
    auto dir =
        std::filesystem::temp_directory_path() / ("afterglow-served-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "disk.raw") << "on disk";
    std::ofstream(dir / "both.raw") << "on disk";
    machine::Machine::Config config;
    config.card = card("default");
    config.data_dir = dir;
    // This name exists on disk as well, with different text, so the read shows which source wins.
    config.files["both.raw"] = {'m', 'e', 'm'};
    config.files["empty.raw"] = {};
    machine::Machine m(std::move(config));
    // An empty optional means the file did not open, which keeps a missing file apart from an
    // empty one. Taking the length by seeking to the end checks that served files can seek like
    // those on disk.
    auto read_all = [&](const char* name) -> std::optional<std::string> {
        FILE* f = m.open_file(name, "rb");
        if (!f)
            return std::nullopt;
        std::fseek(f, 0, SEEK_END);
        long length = std::ftell(f);
        std::fseek(f, 0, SEEK_SET);
        std::string text(std::size_t(length), '\0');
        std::size_t got = std::fread(text.data(), 1, text.size() + 10, f);
        std::fclose(f);
        EXPECT_EQ(got, text.size()) << name;
        return text;
    };
    EXPECT_EQ(read_all("disk.raw"), "on disk");
    EXPECT_EQ(read_all("both.raw"), "mem");
    EXPECT_EQ(read_all("empty.raw"), "");
    EXPECT_EQ(read_all("missing.raw"), std::nullopt);
    // Files may be added or replaced while the machine exists. The failed open just before must
    // not be remembered, and a second serve_file under one name replaces the first contents.
    m.serve_file("missing.raw", {'n', 'e', 'w'});
    EXPECT_EQ(read_all("missing.raw"), "new");
    m.serve_file("both.raw", {'2'});
    EXPECT_EQ(read_all("both.raw"), "2");
    // The name rules hold for served files too.
    m.serve_file("../up.raw", {'u'});
    EXPECT_EQ(m.open_file("../up.raw", "rb"), nullptr);
    EXPECT_EQ(m.open_file("both.raw", "r+b"), nullptr);
    std::filesystem::remove_all(dir);
}

// end_program leaves by throwing, so reaching the FAIL at the bottom means that it returned.
TEST(Program, EndThrowsTheStatus) {
    auto m = make_machine();
    try {
        m->end_program(7);
    } catch (const machine::ProgramEnd& end) {
        EXPECT_EQ(end.status, 7);
        return;
    }
    FAIL();
}

} // namespace
