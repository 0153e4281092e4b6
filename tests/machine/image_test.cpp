// image_test.cpp: saved images of the machine: what restore brings back,
// when it refuses, and the pages an image shares with the one before it.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "machine_fixture.h"

namespace {

using namespace machine_test;
using machine::Key;
using machine::Machine;
using machine::MachineImage;

// Checks that a saved image brings a machine back exactly, that a restore which cannot do so
// refuses and changes nothing, and that successive images share pages. Scene builds a machine with
// state in each device, and View condenses what can be observed of it into values that compare.
// The main test saves, takes a view, restores, makes one change, restores again and takes a second
// view, which must equal the first. Later tests cover open files, freed heap blocks, images of
// other machines, the page accounting and keys pushed from a second thread.
constexpr std::size_t kHeap = 1 << 20;
constexpr std::size_t kBlockBytes = 10000; // two pages and a part

// Folds the bytes in one by one with a xor and a multiplication, so their order counts as well as
// their values. It serves to compare one view with another, not as a stored value.
uint64_t fnv(const uint8_t* p, std::size_t n) {
    uint64_t h = 1469598103934665603ull;
    for (std::size_t i = 0; i < n; i++)
        h = (h ^ p[i]) * 1099511628211ull;
    return h;
}

// A machine with something in each device: a VESA mode with a picture, a
// palette, DOS memory, a mapping of the card's memory, heap blocks, keys
// and console text.
struct Scene {
    // Must stay the first member: members are initialized in the order of declaration, and
    // vram_bytes below reads the card through it.
    std::unique_ptr<Machine> m = make_machine("default", kHeap);
    const uint32_t vram_bytes = machine::video_memory_bytes(m->card());
    uint32_t lfb = 0; // the mapping's linear address
    uint16_t dos_selector = 0;
    // The host addresses of the heap blocks. The views read through these same pointers after a
    // restore, so a block must come back at the address it had.
    std::vector<uint8_t*> blocks;
    std::vector<std::size_t> sizes; // of each block

    Scene() {
        machine::Registers r;
        r.eax = 0x4F02, r.ebx = 0x4000 | 0x101; // 640x480x8, linear
        m->interrupt(0x10, r);
        EXPECT_EQ(r.eax & 0xFFFF, 0x004Fu);
        // The physical address is written out as 0xE000:0x0000, so the scene relies on the default
        // card having its frame buffer there.
        auto map = dpmi(*m, 0x0800, 0xE000, 0x0000, 0, 0x0040, 0x0000);
        EXPECT_EQ(map.cflag, 0u);
        lfb = (map.ebx & 0xFFFF) << 16 | (map.ecx & 0xFFFF);
        uint8_t* vram = m->linear_pointer(lfb, vram_bytes);
        for (uint32_t i = 0; i < 640 * 480; i += 7)
            vram[i] = uint8_t(i / 7);
        m->port_write(0x3C8, 0);
        // 256 entries of three components. The values wrap at 256 in the cast, which is harmless
        // for a test pattern.
        for (int i = 0; i < 768; i++)
            m->port_write(0x3C9, uint8_t(i * 5));
        m->port_write(0x3C8, 40);
        m->port_write(0x3C9, 1); // the write index part way through entry 40
        m->port_write(0x3C7, 17);
        m->port_read(0x3C9); // and the read index through entry 17
        // 0x200 paragraphs are 8 KB of conventional memory. The selector is kept because one of
        // the changes frees this block.
        auto dos = dpmi(*m, 0x0100, 0x200);
        EXPECT_EQ(dos.cflag, 0u);
        dos_selector = uint16_t(dos.edx);
        // One block over several pages, one within a page and one of no bytes, so that the empty
        // block is saved and restored too.
        for (std::size_t size : {kBlockBytes, std::size_t(100), std::size_t(0)}) {
            auto* block = static_cast<uint8_t*>(m->heap_alloc(size));
            for (std::size_t i = 0; i < size; i++)
                block[i] = uint8_t(i * 3 + 1);
            blocks.push_back(block);
            sizes.push_back(size);
        }
        m->console_write("loading\n", 8);
        m->push_key(Key{'y', false});
        // An extended key is read in two steps, first 0 and then its code, here 0x4D.
        m->push_key(Key{0x4D, true});
    }
    // Counts just the bytes asked for; the empty block adds nothing.
    std::size_t heap_used() const { return kBlockBytes + 100; }
};

// Everything the show and the host can see of the machine. Taking it
// changes the machine (port reads, key reads, a poll, allocations): two
// views compare only when taken from the same state.
struct View {
    uint64_t boundaries = 0, low = 0, vram = 0, blocks = 0, picture = 0;
    std::string mode, console;
    std::vector<int> dac, keys;
    int input_status = 0;
    bool mapped = false, heap_room = false;
    uint32_t dos = 0;
};

// The order matters, because several steps disturb what others measure. Boundaries, memory and
// picture are read first, then the ports, the keys, and last the allocations. The caller has to
// restore the machine if it wants the state back.
View view(Scene& s) {
    Machine& m = *s.m;
    View v;
    v.boundaries = m.boundaries();
    v.low = fnv(m.linear_pointer(0, 0x100000), 0x100000);
    v.mapped = m.linear_pointer(s.lfb, s.vram_bytes) != nullptr;
    if (v.mapped)
        v.vram = fnv(m.linear_pointer(s.lfb, s.vram_bytes), s.vram_bytes);
    // Multiplying by 31 before adding makes the order of the blocks count, so two blocks with
    // exchanged contents do not cancel out.
    for (std::size_t i = 0; i < s.blocks.size(); i++)
        v.blocks = v.blocks * 31 + fnv(s.blocks[i], s.sizes[i]);
    machine::Image image;
    m.scan_out(image);
    v.picture = machine::image_hash(image);
    v.mode = m.display_mode().name();
    v.console = m.console_text();
    v.dac = {m.port_read(0x3C7), m.port_read(0x3C8)};
    // Reading on without setting an index shows the entry and the component the machine had
    // stopped at.
    for (int i = 0; i < 10; i++) // on from the read index
        v.dac.push_back(m.port_read(0x3C9));
    // Leaves a mark at the write position. The whole palette is then read from entry 0, and the
    // place of the mark tells where the write index stood.
    m.port_write(0x3C9, 0x3F); // where the write index is
    m.port_write(0x3C7, 0);
    for (int i = 0; i < 768; i++)
        v.dac.push_back(m.port_read(0x3C9));
    v.input_status = m.port_read(0x3DA) << 8 | m.port_read(0x3DA);
    while (m.key_waiting())
        v.keys.push_back(m.key_read());
    // A poll that finds no key counts as a boundary, so the final count also shows that the loop
    // ended as expected.
    v.keys.push_back(int(m.boundaries())); // the poll that found none
    auto dos = dpmi(m, 0x0100, 0x100);     // where DOS's next block goes
    v.dos = dos.eax << 16 | (dos.edx & 0xFFFF);
    // Tests the free room to the byte: 1048576 - 10100 = 1038476 bytes must fit, and after that
    // not one more. A block left over from before the restore would make the first allocation
    // fail.
    v.heap_room = m.heap_alloc(kHeap - s.heap_used()) != nullptr && !m.heap_alloc(1);
    return v;
}

TEST(MachineImage, RestoreBringsBackEachChange) {
    struct Case {
        const char* name;
        // Changes the scene after the save; the restore has to undo it completely.
        std::function<void(Scene&)> change;
    };
    const Case cases[] = {
        {"first megabyte",
         [](Scene& s) {
             std::memset(s.m->linear_pointer(0x20000, 5000), 0xAB, 5000);
             s.m->linear_pointer(machine::kTextScreenAddress, 1)[0] = 'X';
         }},
        {"card memory", [](Scene& s) { s.m->linear_pointer(s.lfb + 1000, 1)[0] ^= 0xFF; }},
        {"DAC entries and ports",
         [](Scene& s) {
             s.m->port_write(0x3C8, 1);
             s.m->port_write(0x3C9, 63);
             s.m->port_write(0x3C9, 0);
             s.m->port_write(0x3C7, 200);
             s.m->port_read(0x3C9);
         }},
        {"input status", [](Scene& s) { s.m->port_read(0x3DA); }},
        {"VBE mode set, clearing the card's memory",
         [](Scene& s) {
             machine::Registers r;
             // Bit 15 is not set, so the mode set also wipes the card's memory, and the restore
             // has to bring the picture back along with the mode.
             r.eax = 0x4F02, r.ebx = 0x4000 | 0x121;
             s.m->interrupt(0x10, r);
         }},
        {"BIOS text mode and the teletype",
         [](Scene& s) {
             machine::Registers r;
             r.eax = 0x0003;
             s.m->interrupt(0x10, r);
             s.m->console_write("after\n", 6);
         }},
        {"mode 13h",
         [](Scene& s) {
             machine::Registers r;
             r.eax = 0x0013;
             s.m->interrupt(0x10, r);
         }},
        {"VBE information into DOS memory",
         [](Scene& s) {
             const uint16_t segment = uint16_t(dpmi(*s.m, 0x0100, 0x40).eax);
             bios(*s.m, 0x4F00, 0, 0, segment, 0);
         }},
        {"keys pushed and one read part way",
         [](Scene& s) {
             s.m->push_key(Key{'n', false});
             s.m->push_key(Key{0x48, true});
             // The three reads take 'y' and then both halves of the extended key, leaving the two
             // new keys in the queue.
             s.m->key_read();
             s.m->key_read();
             s.m->key_read();
         }},
        {"console text", [](Scene& s) { s.m->console_write("more\n", 5); }},
        {"heap bytes", [](Scene& s) { s.blocks[0][kBlockBytes - 1] = 0xEE; }},
        {"heap blocks allocated and one freed since",
         [](Scene& s) {
             // Neither block is in the image, so freeing one of them does not stand in the way.
             // The other is still allocated, and the restore has to release it.
             void* a = s.m->heap_alloc(5000);
             void* b = s.m->heap_alloc(3000);
             std::memset(b, 1, 3000);
             s.m->heap_free(a);
         }},
        {"boundaries",
         [](Scene& s) {
             while (s.m->key_waiting())
                 s.m->key_read();
             s.m->key_waiting();
         }},
        {"DOS memory and mappings",
         [](Scene& s) {
             // Frees the saved block, puts a larger one in DOS memory, drops the saved mapping and
             // makes another at a different physical address. The restored tables must hold the
             // old entries and none of the new.
             dpmi(*s.m, 0x0101, 0, 0, s.dos_selector);
             dpmi(*s.m, 0x0100, 0x300);
             dpmi(*s.m, 0x0801, s.lfb >> 16, s.lfb & 0xFFFF);
             dpmi(*s.m, 0x0800, 0xE000, 0x1000, 0, 0x0010, 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new scene for each case, so that a change one restore failed to undo cannot reach the
        // next case.
        Scene s;
        MachineImage image;
        s.m->save(image);
        const View before = view(s);
        // The view has read keys, moved the DAC indexes and filled the heap. Without this restore
        // the change would start from that state and not from the saved one.
        ASSERT_TRUE(s.m->restore(image)); // undoes what the view did
        c.change(s);
        ASSERT_TRUE(s.m->restore(image));
        const View after = view(s);
        EXPECT_EQ(after.low, before.low);
        EXPECT_EQ(after.vram, before.vram);
        EXPECT_EQ(after.mapped, before.mapped);
        EXPECT_EQ(after.blocks, before.blocks);
        EXPECT_EQ(after.picture, before.picture);
        EXPECT_EQ(after.mode, before.mode);
        EXPECT_EQ(after.console, before.console);
        EXPECT_EQ(after.dac, before.dac);
        EXPECT_EQ(after.input_status, before.input_status);
        EXPECT_EQ(after.keys, before.keys);
        EXPECT_EQ(after.boundaries, before.boundaries);
        EXPECT_EQ(after.dos, before.dos);
        EXPECT_TRUE(after.heap_room) << "the blocks allocated since are released";
    }
}

TEST(MachineImage, RestoreKeepsTheHostsSide) {
    Scene s;
    int handled = 0;
    s.m->set_boundary_handler([&](machine::Boundary) { handled++; });
    s.m->serve_file("later.dat", {1, 2, 3});
    MachineImage image;
    s.m->save(image);
    // Adds 10 where the first handler adds 1, so the total tells which of them ran and how often.
    s.m->set_boundary_handler([&](machine::Boundary) { handled += 10; });
    s.m->serve_file("new.dat", {4});
    ASSERT_TRUE(s.m->restore(image));
    EXPECT_EQ(s.m->boundaries(), 0u);
    while (s.m->key_waiting())
        s.m->key_read();
    // Reading the two queued keys crosses no boundary; the one poll that finds the queue empty
    // does, and it calls the handler set after the save.
    EXPECT_EQ(handled, 10) << "the handler set last";
    FILE* f = s.m->open_file("new.dat", "rb");
    ASSERT_NE(f, nullptr) << "served files stay";
    EXPECT_EQ(std::fgetc(f), 4);
    EXPECT_FALSE(s.m->restore(image)) << "while the file is open";
    std::fclose(f);
    EXPECT_TRUE(s.m->restore(image)) << "once it is closed";
}

TEST(MachineImage, RefusesAndChangesNothing) {
    // before_save may be empty; after_save brings about the reason for the refusal and runs in
    // each case.
    struct Case {
        const char* name;
        std::function<void(Scene&)> before_save, after_save;
    };
    // Holds the files that the cases leave open, so they can be closed while the machine they came
    // from still exists.
    std::vector<FILE*> open;
    const Case cases[] = {
        {"a block freed since", nullptr, [](Scene& s) { s.m->heap_free(s.blocks[1]); }},
        {"a block freed and one of its size allocated since, maybe at its address", nullptr,
         [](Scene& s) {
             // The new block may have the old one's address and size, and is still another block.
             // The restore must tell blocks apart by more than those two.
             s.m->heap_free(s.blocks[1]);
             s.blocks[1] = static_cast<uint8_t*>(s.m->heap_alloc(100));
         }},
        {"a file open now", nullptr,
         [&](Scene& s) { open.push_back(s.m->open_file("file.dat", "rb")); }},
        {"a file open at the save",
         [&](Scene& s) { open.push_back(s.m->open_file("file.dat", "rb")); },
         [&](Scene&) {
             // The file is closed again before the restore. The image stays unusable all the same,
             // because it was taken while the file was open.
             std::fclose(open.back());
             open.pop_back();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene s;
        s.m->serve_file("file.dat", {7, 8, 9});
        if (c.before_save)
            c.before_save(s);
        MachineImage image;
        s.m->save(image);
        c.after_save(s);
        // Changes a refused restore must leave as they are.
        s.m->port_write(0x3C8, 0);
        s.m->port_write(0x3C9, 9);
        s.m->linear_pointer(0x30000, 1)[0] = 0x5A;
        s.m->console_write("x", 1);
        while (s.m->key_waiting())
            s.m->key_read();
        const uint64_t boundaries = s.m->boundaries();

        EXPECT_FALSE(s.m->restore(image));
        EXPECT_EQ(s.m->linear_pointer(0x30000, 1)[0], 0x5A);
        s.m->port_write(0x3C7, 0);
        EXPECT_EQ(s.m->port_read(0x3C9), 9);
        EXPECT_EQ(s.m->console_text(), "loading\nx");
        EXPECT_EQ(s.m->boundaries(), boundaries);
        EXPECT_EQ(s.m->display_mode().number, 0x101);
        EXPECT_FALSE(s.m->key_waiting()) << "the keys read stay read";
        for (FILE* f : open)
            std::fclose(f);
        open.clear();
    }
}

// A file of the data folder, read and sought as the show does, holds a
// restore back until its fclose.
TEST(MachineImage, AFileOfTheDataFolderCountsOpenUntilClosed) {
    auto dir =
        std::filesystem::temp_directory_path() / ("afterglow-image-" + std::to_string(::getpid()));
    // The process number in the name keeps test runs at the same time out of each other's folder.
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "disk.raw") << "0123456789";
    machine::Machine::Config config;
    config.card = card("default");
    config.data_dir = dir;
    Machine m(std::move(config));
    MachineImage image;
    m.save(image);
    FILE* f = m.open_file("disk.raw", "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_FALSE(m.restore(image));
    ASSERT_EQ(std::fseek(f, 6, SEEK_SET), 0);
    char text[8] = {};
    // Ten bytes less the six skipped leave four. Asking for eight makes the read run into the end,
    // which sets feof.
    EXPECT_EQ(std::fread(text, 1, sizeof text, f), 4u);
    EXPECT_STREQ(text, "6789");
    EXPECT_TRUE(std::feof(f));
    ASSERT_EQ(std::fseek(f, -3, SEEK_END), 0);
    // Three bytes before the end of ten is position 7, and the next byte is '7'.
    EXPECT_EQ(std::ftell(f), 7);
    EXPECT_EQ(std::fgetc(f), '7');
    EXPECT_EQ(std::fclose(f), 0);
    EXPECT_TRUE(m.restore(image));
    std::filesystem::remove_all(dir);
}

TEST(MachineImage, RefusesAnImageOfBlocksReleasedByAnEarlierRestore) {
    Scene s;
    MachineImage first, second;
    s.m->save(first);
    void* later = s.m->heap_alloc(64);
    ASSERT_NE(later, nullptr);
    // This image includes the 64-byte block and uses the first image as the one before it.
    s.m->save(second, &first);
    ASSERT_TRUE(s.m->restore(first)); // releases `later`
    ASSERT_NE(s.m->heap_alloc(64), nullptr) << "perhaps at the same address, a new block";
    // The second image needs a block that the restore released, and a new block of the same size
    // does not stand in for it. The first image has none but the scene's own blocks and still
    // restores.
    EXPECT_FALSE(s.m->restore(second));
    EXPECT_TRUE(s.m->restore(first));
}

TEST(MachineImage, RefusesAnEmptyImageAndAnotherMachines) {
    Scene s, other;
    MachineImage empty, others;
    other.m->save(others);
    EXPECT_FALSE(s.m->restore(empty));
    EXPECT_FALSE(s.m->restore(others));
    // An image belongs to the machine that saved it, and moving it to another object does not
    // break that tie.
    MachineImage moved = std::move(others);
    EXPECT_TRUE(other.m->restore(moved));
}

TEST(MachineImage, SharesTheUnchangedPagesWithThePreviousImage) {
    Scene s;
    MachineImage first, second, third;
    s.m->save(first);
    // The total is the full size the image stands for: first megabyte, card memory and heap bytes.
    // It does not shrink when pages are shared.
    EXPECT_EQ(first.total_bytes(), 0x100000 + s.vram_bytes + s.heap_used());
    EXPECT_GT(first.own_bytes(), 0u);

    s.m->save(second, &first);
    EXPECT_EQ(second.own_bytes(), 0u) << "nothing changed";
    s.m->linear_pointer(0x50000, 1)[0] ^= 1;
    s.m->save(third, &second);
    // One changed bit costs a whole page, since pages are the unit of sharing.
    EXPECT_EQ(third.own_bytes(), machine::kImagePageBytes) << "one page of the first megabyte";
    s.blocks[0][kBlockBytes - 1] ^= 1; // the block's short last page
    s.m->linear_pointer(s.lfb + s.vram_bytes - 1, 1)[0] ^= 1;
    s.m->save(second, &third);
    // One page for the heap block and one for the end of the card's memory. The short last page of
    // the block is counted as a full one.
    EXPECT_EQ(second.own_bytes(), 2 * machine::kImagePageBytes);
    // The image is both source and target here, so the save must not discard the old pages before
    // it has compared against them.
    s.m->save(second, &second);
    EXPECT_EQ(second.own_bytes(), 0u) << "an image may follow itself";
    EXPECT_EQ(third.total_bytes(), first.total_bytes());
}

TEST(MachineImage, ZeroPagesCostNothing) {
    auto m = make_machine();
    MachineImage image;
    m->save(image);
    const std::size_t fresh = image.own_bytes();
    EXPECT_LT(fresh, 4 * machine::kImagePageBytes) << "a fresh machine is nearly all zeros";
    // The address falls on a page boundary, so the fill covers exactly three pages and the count
    // below can be exact.
    auto* dos = m->linear_pointer(0x10000, 3 * machine::kImagePageBytes);
    std::memset(dos, 1, 3 * machine::kImagePageBytes);
    m->save(image);
    EXPECT_EQ(image.own_bytes(), fresh + 3 * machine::kImagePageBytes);
    std::memset(dos, 0, 3 * machine::kImagePageBytes);
    m->save(image, &image);
    // The three pages match the shared zero page and the rest match the previous image, so nothing
    // new is stored.
    EXPECT_EQ(image.own_bytes(), 0u) << "back to zeros: the one zero page";
    // Saved without a previous image, the pages that are not zero are stored again, which gives
    // the first figure back.
    m->save(image);
    EXPECT_EQ(image.own_bytes(), fresh);
}

TEST(MachineImage, KeysPushedFromAnotherThreadDuringRestores) {
    Scene s;
    MachineImage image;
    s.m->save(image);
    // Pushing keys is all this thread does; restores and reads stay on the main thread. Keys may
    // land before or after any restore, so nothing is said about the queue inside the loop.
    std::thread pusher([&] {
        for (int i = 0; i < 200; i++)
            s.m->push_key(Key{uint8_t('a' + i % 26), false});
    });
    for (int i = 0; i < 200; i++) {
        ASSERT_TRUE(s.m->restore(image));
        // Pushing a key is not a boundary, so the count stays at zero whatever the other thread
        // does.
        EXPECT_EQ(s.m->boundaries(), 0u);
    }
    // Joined first, so that no key can arrive after the last restore. The queue must then hold the
    // saved keys alone: 'y', then 0 and 0x4D for the extended key.
    pusher.join();
    ASSERT_TRUE(s.m->restore(image));
    EXPECT_EQ(s.m->key_read(), 'y');
    EXPECT_EQ(s.m->key_read(), 0);
    EXPECT_EQ(s.m->key_read(), 0x4D);
    EXPECT_FALSE(s.m->key_waiting());
}

} // namespace
