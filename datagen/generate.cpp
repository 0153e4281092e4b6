// generate.cpp: every data file made in memory, and the file helpers.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "datagen/datagen.h"

namespace datagen {

// Builds every data file in memory, keyed by bare name, and holds the helpers that write, read and
// look up files. The keys must match the names in DATA_FILES, because callers fetch the bytes by
// those names. Writes go to a temporary file that is then renamed over the target, so a failed
// write leaves an earlier file intact.
std::map<std::string, Bytes> make_all() {
    std::map<std::string, Bytes> files;
    files["dnb7.xm"] = make_module();
    files["kv9lo3.raw"] = make_logo();
    files["rom1474.raw"] = make_fixed_font();
    files["f2_842.raw"] = make_prop_font();
    files["courier.raw"] = make_dot_font();
    files["txt1.txt"] = make_pages();
    files["blue.raw"] = make_sprite(SpriteColour::Blue);
    files["red.raw"] = make_sprite(SpriteColour::Red);
    files["yellow.raw"] = make_sprite(SpriteColour::Yellow);
    files["green.raw"] = make_sprite(SpriteColour::Green);
    files["white.raw"] = make_sprite(SpriteColour::White);
    files["mtun1.raw"] = make_texture_cylinder();
    files["mtun2.raw"] = make_texture_sphere();
    return files;
}

void write_file_atomic(const std::string& path, const Bytes& bytes) {
    const std::string temporary = path + ".part";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out)
            throw Error("afterglow-data: cannot write " + path);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        // Closing flushes the buffer, so a late error such as a full disk is caught by the test
        // below, before the rename.
        out.close();
        if (!out) {
            std::remove(temporary.c_str());
            throw Error("afterglow-data: cannot write " + path);
        }
    }
    std::error_code error;
    std::filesystem::rename(temporary, path, error);
    if (error) {
        std::remove(temporary.c_str());
        throw Error("afterglow-data: cannot write " + path + ": " + error.message());
    }
}

Bytes read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw Error("afterglow-data: cannot read " + path);
    Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        throw Error("afterglow-data: cannot read " + path);
    return bytes;
}

// Compares the whole name, case included, so a path with a folder finds nothing and yields
// nullptr. The result points into the constant table and must not be freed.
const DataFile* find_data_file(const std::string& bare_name) {
    for (const DataFile& file : DATA_FILES)
        if (bare_name == file.name)
            return &file;
    return nullptr;
}

} // namespace datagen
