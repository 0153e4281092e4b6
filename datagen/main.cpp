// main.cpp: afterglow-data, the generator of the show's data files.
//   afterglow-data generate DIR          make every data file in DIR
//   afterglow-data export DIR [FROM]     every picture file as PNG (from FROM, or freshly made)
//   afterglow-data import FILE.png OUT   a PNG back into the format OUT's bare name says
//   afterglow-data check DIR             validate a data folder
//   afterglow-data syncs                 print the module's sync table
//   afterglow-data sums                  SHA-256 of every file, as datagen/data.sha256 lists them
//   afterglow-data icons DIR SIZE...     the program's icon as DIR/SIZExSIZE/afterglow.png
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "datagen/datagen.h"

namespace {

namespace fs = std::filesystem;
using namespace datagen;

// Turns the command line into one call on the generator, converter or checker and its outcome into
// an exit code. main picks the command by its first word together with the argument count, and
// each command function returns the code. Failures inside a command travel as exceptions to main,
// which prints them and returns 1; a command line that matches nothing gets the usage text and 2.
constexpr const char* USAGE =
    "usage: afterglow-data generate DIR | export DIR [FROM] | import FILE.png OUT.raw | "
    "check DIR | syncs | sums | icons DIR SIZE...\n";

bool is_picture(Format f) {
    return f != Format::Module && f != Format::Pages;
}

int generate(const std::string& dir) {
    fs::create_directories(dir);
    // Everything is made before the first write. The files then replace their predecessors one at
    // a time, so a failure midway leaves the earlier ones updated.
    for (const auto& [name, bytes] : make_all())
        write_file_atomic((fs::path(dir) / name).string(), bytes);
    return 0;
}

int export_pngs(const std::string& dir, const std::string& from) {
    fs::create_directories(dir);
    // Stays empty when a source folder is given, which spares the work of generating files that
    // would not be used.
    std::map<std::string, Bytes> made;
    if (from.empty())
        made = make_all();
    for (const DataFile& file : DATA_FILES) {
        if (!is_picture(file.format))
            continue;
        const Bytes bytes =
            from.empty() ? made[file.name] : read_file((fs::path(from) / file.name).string());
        // Only the extension changes: "mtun1.raw" becomes "mtun1.png" in DIR.
        const std::string png =
            (fs::path(dir) / fs::path(file.name).replace_extension(".png")).string();
        write_file_atomic(png, picture_to_png(file, bytes));
    }
    return 0;
}

int import_png(const std::string& png, const std::string& out) {
    // The bare name of OUT alone selects the format, so OUT may lie in any existing folder but
    // must keep a name from DATA_FILES.
    const std::string bare = fs::path(out).filename().string();
    const DataFile* file = find_data_file(bare);
    if (!file || !is_picture(file->format))
        throw Error("afterglow-data: " + bare + " is not one of the show's picture files");
    Bytes bytes;
    try {
        bytes = png_to_picture(*file, read_file(png));
    } catch (const Error& e) {
        // Puts the PNG's path in place of the 16 characters of "afterglow-data: ". This relies on
        // each Error thrown in the try block starting with that prefix; a different start would
        // lose its own first characters.
        throw Error(png + ": " +
                    std::string(e.what()).substr(std::string("afterglow-data: ").size()));
    }
    // Reached only after the conversion succeeded, so a rejected PNG leaves an existing OUT as it
    // was.
    write_file_atomic(out, bytes);
    return 0;
}

int check(const std::string& dir) {
    int problems = 0;
    for (const DataFile& file : DATA_FILES) {
        const fs::path path = fs::path(dir) / file.name;
        Bytes bytes;
        try {
            bytes = read_file(path.string());
        } catch (const Error&) {
            // A file that cannot be read counts as one problem and the loop goes on, so a single
            // run reports on the whole folder.
            std::cout << file.name << ": missing or unreadable\n";
            ++problems;
            continue;
        }
        for (const std::string& line : check_file(file, bytes)) {
            std::cout << line << "\n";
            ++problems;
        }
    }
    if (problems == 0)
        std::cout << "all " << DATA_FILE_COUNT << " data files are sound\n";
    return problems == 0 ? 0 : 1;
}

int make_icons(const std::string& dir, const std::vector<std::string>& sizes) {
    for (const std::string& text : sizes) {
        // The folder name uses the argument's text, while the number goes to make_icon_png, which
        // throws outside 8 to 1024. Text with no leading number gives 0 and is refused there.
        const int size = std::atoi(text.c_str());
        const fs::path folder = fs::path(dir) / (text + "x" + text);
        fs::create_directories(folder);
        write_file_atomic((folder / "afterglow.png").string(), make_icon_png(size));
    }
    return 0;
}

int print_syncs() {
    std::printf("order\trow\tsync\tpurpose\n");
    for (const SyncEntry& s : sync_table())
        std::printf("%d\t%d\t%02X\t%s\n", s.order, s.row, s.value, s.purpose);
    std::printf("restart at order %d of %d\n", music_restart_order(), music_order_count());
    return 0;
}

int print_sums() {
    // The loop below follows the order of DATA_FILES, not the map's alphabetical one, and at()
    // throws if a listed file was not made.
    const std::map<std::string, Bytes> made = make_all();
    for (const DataFile& file : DATA_FILES)
        std::printf("%s  %s\n", sha256_hex(made.at(file.name)).c_str(), file.name);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    // Drops the program's name, so args[0] is the command; each size test below comes first and
    // guards the indexing after it.
    const std::vector<std::string> args(argv + 1, argv + argc);
    try {
        if (args.size() == 2 && args[0] == "generate")
            return generate(args[1]);
        if ((args.size() == 2 || args.size() == 3) && args[0] == "export")
            return export_pngs(args[1], args.size() == 3 ? args[2] : "");
        if (args.size() == 3 && args[0] == "import")
            return import_png(args[1], args[2]);
        if (args.size() == 2 && args[0] == "check")
            return check(args[1]);
        if (args.size() == 1 && args[0] == "syncs")
            return print_syncs();
        if (args.size() >= 3 && args[0] == "icons")
            return make_icons(args[1], std::vector<std::string>(args.begin() + 2, args.end()));
        if (args.size() == 1 && args[0] == "sums")
            return print_sums();
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return 1;
    }
    std::cerr << USAGE;
    return 2;
}
