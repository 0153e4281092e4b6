// capture.cpp: PNG images of the display.
#include "host/capture.h"

#include "host/error.h"
#include "kit/output_file.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <png.h>
#include <unistd.h>
#include <vector>

namespace host {

// Encodes an image to a complete PNG in memory, then hands the bytes to kit::OutputFile, so an
// encoding failure is reported before the target is opened. write_png checks the image's
// dimensions against its buffer, and encode drives libpng with append_bytes as the sink. An empty
// result from encode stands for failure, which write_png turns into an Error.
// prepare_output_folder is a separate check that write_png does not call. Frame numbers are padded
// to six digits, so names sort in frame order up to 999999.
std::string capture_file_name(uint64_t frame) {
    char name[40];
    std::snprintf(name, sizeof name, "frame-%06llu.png", static_cast<unsigned long long>(frame));
    return name;
}

void prepare_output_folder(const std::filesystem::path& folder) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec || !std::filesystem::is_directory(folder))
        throw Error("cannot make the capture folder " + folder.string() + ": " +
                    (ec ? ec.message() : std::string("not a folder")));
    // Making a file in a folder takes search permission as well as write permission, so both are
    // asked for.
    if (access(folder.c_str(), W_OK | X_OK) != 0)
        throw Error("cannot write into the capture folder " + folder.string() + ": " +
                    std::strerror(errno));
}

namespace {

// Frees the libpng structs on every return from encode, including those where png or info was
// never created.
struct PngWrite {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~PngWrite() { png_destroy_write_struct(&png, info ? &info : nullptr); }
};

extern "C" void append_bytes(png_structp png, png_bytep data, png_size_t size) {
    auto* bytes = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    bytes->insert(bytes->end(), data, data + size);
}
// The vector needs no flushing, but a null callback would make libpng use its default, which
// treats the I/O pointer as a FILE*.
extern "C" void no_flush(png_structp) {}

// The PNG file of the image; empty on a libpng error.
std::vector<uint8_t> encode(const machine::Image& image) {
    std::vector<uint8_t> bytes;
    PngWrite w;
    w.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!w.png)
        return {};
    w.info = png_create_info_struct(w.png);
    if (!w.info)
        return {};
    std::vector<png_bytep> rows(static_cast<std::size_t>(image.height));
    for (int y = 0; y < image.height; y++)
        rows[static_cast<std::size_t>(y)] =
            const_cast<png_bytep>(image.rgb.data() + static_cast<std::size_t>(y) *
                                                         static_cast<std::size_t>(image.width) * 3);
    // A libpng error jumps back here. The objects with destructors are made above, so the jump
    // skips none of them.
    if (setjmp(png_jmpbuf(w.png)))
        return {};
    png_set_write_fn(w.png, &bytes, append_bytes, no_flush);
    png_set_IHDR(w.png, w.info, static_cast<png_uint_32>(image.width),
                 static_cast<png_uint_32>(image.height), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(w.png, w.info);
    png_write_image(w.png, rows.data());
    png_write_end(w.png, nullptr);
    return bytes;
}

} // namespace

void write_png(const std::filesystem::path& path, const machine::Image& image) {
    // encode computes row pointers from the dimensions alone, so the buffer must match exactly:
    // 320 x 240 needs 230,400 bytes. The signs are tested first because a negative value would
    // convert to a huge size.
    if (image.width <= 0 || image.height <= 0 ||
        image.rgb.size() !=
            static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) * 3)
        throw Error("no image to write to " + path.string());
    const std::vector<uint8_t> bytes = encode(image);
    if (bytes.empty())
        throw Error("cannot write " + path.string() + ": the image cannot be encoded");
    kit::OutputFile file;
    if (!file.open(path) || !file.append(bytes.data(), bytes.size()) || !file.commit())
        throw Error("cannot write " + path.string() + ": " + std::strerror(errno));
}

} // namespace host
