// png_io.cpp: every picture format to PNG and back. The PNG shows the format
// plainly (white ink on black, the fixed font's seven shades as greys, the
// proportional font's marker row in red); a PNG converts back only when each
// pixel is one of the format's colours.
#include <cstring>

#include <png.h>

#include "datagen/datagen.h"

namespace datagen {

namespace {

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb; // 3 bytes per pixel
};

struct Rgb {
    uint8_t r, g, b;
    // Equality is exact in all three channels. A grey of 220 does not match the font's 221, so an
    // image whose colours were shifted slightly by a paint program is refused, not rounded.
    bool operator==(const Rgb&) const = default;
};

const Rgb BLACK{0, 0, 0};
const Rgb WHITE{255, 255, 255};
const Rgb MARKER{255, 0, 0};

// Shade 0 is the brightest and each step is 34 darker: dot 0 gives 255, dot 4 gives 255 - 136 =
// 119 and dot 6 gives 51. Values from FIXED_TRANSPARENT up all show as black, and black reads back
// as FIXED_TRANSPARENT.
Rgb fixed_shade_colour(uint8_t dot) {
    if (dot >= FIXED_TRANSPARENT)
        return BLACK;
    const uint8_t v = static_cast<uint8_t>(255 - dot * 34);
    return {v, v, v};
}

// Both conversions call this first, so a file whose format is not a picture is turned away here
// before any of its bytes are looked at.
void dimensions(const DataFile& file, int* width, int* height) {
    switch (file.format) {
    case Format::Logo:
        *width = LOGO_WIDTH, *height = LOGO_HEIGHT;
        return;
    case Format::FixedFont:
        *width = FIXED_STRIP_WIDTH, *height = FIXED_GLYPH_HEIGHT;
        return;
    case Format::PropFont:
        *width = PROP_STRIP_WIDTH, *height = PROP_STRIP_HEIGHT;
        return;
    case Format::DotFont:
        *width = DOT_STRIP_WIDTH, *height = DOT_GLYPH_SIZE;
        return;
    case Format::Sprite:
        *width = SPRITE_SIZE, *height = SPRITE_SIZE;
        return;
    case Format::Texture:
        *width = TEXTURE_SIZE, *height = TEXTURE_SIZE;
        return;
    default:
        throw Error(std::string("afterglow-data: ") + file.name + " is not a picture");
    }
}

std::size_t expected_bytes(const DataFile& file) {
    int w = 0, h = 0;
    dimensions(file, &w, &h);
    const bool rgb = file.format == Format::Sprite || file.format == Format::Texture;
    return static_cast<std::size_t>(w) * h * (rgb ? 3 : 1);
}

// The colour that byte `value` at (x, y) of a one-byte format shows as.
Rgb byte_colour(const DataFile& file, int y, uint8_t value) {
    switch (file.format) {
    case Format::Logo:
    case Format::DotFont:
        // Any non-zero byte shows as white, while white converts back to the one ink value of the
        // format.
        return value ? WHITE : BLACK;
    case Format::FixedFont:
        return fixed_shade_colour(value);
    case Format::PropFont:
        // The marker row is tested first because the same byte is read differently there:
        // elsewhere only PROP_INK within the glyph rows is white.
        if (y == PROP_MARKER_ROW)
            return value == PROP_MARK ? MARKER : BLACK;
        return value == PROP_INK && y < PROP_GLYPH_ROWS ? WHITE : BLACK;
    // Sprites and textures do not come this way; their callers copy the three colour bytes
    // directly.
    default:
        return BLACK;
    }
}

// The byte a colour at row y stands for, or -1 when the format has no such colour.
int colour_byte(const DataFile& file, int y, Rgb c) {
    switch (file.format) {
    case Format::Logo:
        return c == WHITE ? LOGO_INK : c == BLACK ? 0 : -1;
    case Format::DotFont:
        return c == WHITE ? DOT_LIT : c == BLACK ? 0 : -1;
    case Format::FixedFont:
        // Searches by running the forward mapping, so the two directions cannot drift apart. The
        // upper bound is included because FIXED_TRANSPARENT is the value that matches black.
        for (int d = 0; d <= FIXED_TRANSPARENT; ++d)
            if (fixed_shade_colour(static_cast<uint8_t>(d)) == c)
                return d;
        return -1;
    case Format::PropFont:
        if (y == PROP_MARKER_ROW)
            return c == MARKER ? PROP_MARK : c == BLACK ? PROP_NO_MARK : -1;
        if (y < PROP_GLYPH_ROWS && c == WHITE)
            return PROP_INK;
        return c == BLACK ? PROP_BACKGROUND : -1;
    default:
        return -1;
    }
}

const char* colour_rule(const DataFile& file) {
    switch (file.format) {
    case Format::Logo:
    case Format::DotFont:
        return "only black and white";
    case Format::FixedFont:
        return "only black and the seven greys 255, 221, 187, 153, 119, 85 and 51";
    case Format::PropFont:
        return "white ink on black, and red marks on black in the last row";
    default:
        return "any opaque colour";
    }
}

} // namespace

// The pixels must be tightly packed, top row first, with 4 bytes each when alpha is set and 3
// otherwise. The length is not checked here, so the caller has to supply width * height pixels.
Bytes encode_png(int width, int height, const std::vector<uint8_t>& pixels, bool alpha,
                 const std::string& what) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = alpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
    png_alloc_size_t size = 0;
    // With no buffer given, libpng only reports in size how many bytes the PNG needs. The second
    // call writes into a buffer of that size and sets size to the bytes really used, hence the
    // final resize.
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr))
        throw Error("afterglow-data: cannot encode " + what + ": " + image.message);
    Bytes png(size);
    if (!png_image_write_to_memory(&image, png.data(), &size, 0, pixels.data(), 0, nullptr))
        throw Error("afterglow-data: cannot encode " + what + ": " + image.message);
    png.resize(size);
    return png;
}

Bytes picture_to_png(const DataFile& file, const Bytes& bytes) {
    int width = 0, height = 0;
    dimensions(file, &width, &height);
    // The exact size is what keeps the index y * width + x below inside the data, and what makes
    // the plain copy for sprites and textures a full picture.
    if (bytes.size() != expected_bytes(file))
        throw Error(std::string("afterglow-data: ") + file.name + " has " +
                    std::to_string(bytes.size()) + " bytes, not " +
                    std::to_string(expected_bytes(file)));
    std::vector<uint8_t> rgb(static_cast<std::size_t>(width) * height * 3);
    if (file.format == Format::Sprite || file.format == Format::Texture) {
        rgb = bytes;
    } else {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const Rgb c = byte_colour(file, y, bytes[y * width + x]);
                uint8_t* p = &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
                p[0] = c.r, p[1] = c.g, p[2] = c.b;
            }
    }
    return encode_png(width, height, rgb, false, file.name);
}

// Works from the whole image down to the single pixel: header, bit depth, size, decoding, then
// each colour, and finally the file's own rules. Any failure throws, so no partly converted
// picture is returned.
Bytes png_to_picture(const DataFile& file, const Bytes& png) {
    int width = 0, height = 0;
    dimensions(file, &width, &height);
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    // An empty input skips the libpng call, so the message is still empty from the memset and the
    // error text ends without a colon.
    if (png.empty() || !png_image_begin_read_from_memory(&image, png.data(), png.size()))
        throw Error(std::string("afterglow-data: not a readable PNG file") +
                    (image.message[0] ? std::string(": ") + image.message : std::string()));
    // The flag describes the file's own samples, so it must be read before format is overwritten
    // below. From here until the read finishes libpng holds memory for the image, so each throw is
    // preceded by png_image_free.
    if (image.format & PNG_FORMAT_FLAG_LINEAR) {
        png_image_free(&image);
        throw Error("afterglow-data: 16-bit PNG files are not accepted; save with 8 bits per "
                    "channel");
    }
    if (static_cast<int>(image.width) != width || static_cast<int>(image.height) != height) {
        const std::string got = std::to_string(image.width) + " x " + std::to_string(image.height);
        png_image_free(&image);
        throw Error(std::string("afterglow-data: the picture is ") + got + ", " + file.name +
                    " needs " + std::to_string(width) + " x " + std::to_string(height));
    }
    // Asks libpng to deliver 4 bytes per pixel whatever the file holds, so palette and grey images
    // work too; pixels without alpha arrive as 255. It must be set before PNG_IMAGE_SIZE, which
    // computes the buffer from it.
    image.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> rgba(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr)) {
        const std::string message = image.message;
        png_image_free(&image);
        throw Error("afterglow-data: the PNG file is damaged: " + message);
    }
    const bool rgb = file.format == Format::Sprite || file.format == Format::Texture;
    Bytes out;
    out.reserve(expected_bytes(file));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const uint8_t* p = &rgba[(static_cast<std::size_t>(y) * width + x) * 4];
            const std::string where = " at (" + std::to_string(x) + ", " + std::to_string(y) + ")";
            if (p[3] != 255)
                throw Error("afterglow-data: transparent pixel" + where + "; " + file.name +
                            " takes opaque pixels only");
            if (rgb) {
                out.insert(out.end(), p, p + 3);
                continue;
            }
            // The row goes along because in the proportional font the permitted colours depend on
            // it: red is valid in the marker row and nowhere else.
            const int value = colour_byte(file, y, Rgb{p[0], p[1], p[2]});
            if (value < 0)
                throw Error("afterglow-data: colour " + std::to_string(p[0]) + "," +
                            std::to_string(p[1]) + "," + std::to_string(p[2]) + where +
                            " does not belong in " + file.name + " (" + colour_rule(file) + ")");
            out.push_back(static_cast<uint8_t>(value));
        }
    // Single pixels can all be valid while the picture as a whole is not, so the finished bytes go
    // through check_file as well. Only the first problem is reported.
    const std::vector<std::string> problems = check_file(file, out);
    if (!problems.empty())
        throw Error(problems.front());
    return out;
}

} // namespace datagen
