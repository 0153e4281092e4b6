// fonts.cpp: the three font strips and the logo mask, rendered with FreeType
// from fonts of Debian packages.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include "datagen/datagen.h"

namespace datagen {

namespace {

constexpr const char* DEJAVU_DIR = "/usr/share/fonts/truetype/dejavu/";
constexpr const char* LIBERATION_DIR = "/usr/share/fonts/truetype/liberation/";
constexpr const char* FREEFONT_DIR = "/usr/share/fonts/truetype/freefont/";

// One FreeType library and face, released together.
class Face {
  public:
    explicit Face(const std::string& path) {
        if (FT_Init_FreeType(&library_) != 0)
            throw Error("afterglow-data: FreeType cannot start");
        if (FT_New_Face(library_, path.c_str(), 0, &face_) != 0) {
            FT_Done_FreeType(library_);
            throw Error("afterglow-data: FreeType cannot read " + path);
        }
    }
    ~Face() {
        FT_Done_Face(face_);
        FT_Done_FreeType(library_);
    }
    Face(const Face&) = delete;
    Face& operator=(const Face&) = delete;

    void set_size(int width_px, int height_px) {
        if (FT_Set_Pixel_Sizes(face_, width_px, height_px) != 0)
            throw Error("afterglow-data: FreeType cannot size the font");
    }
    // Renders `ch` as 8-bit coverage, its strokes thickened by `bold` 1/64 pixels;
    // the glyph slot stays valid until the next call.
    FT_GlyphSlot render(unsigned long ch, int bold = 0) {
        const bool ok =
            FT_Load_Char(face_, ch, FT_LOAD_DEFAULT | FT_LOAD_TARGET_LIGHT) == 0 &&
            face_->glyph->format == FT_GLYPH_FORMAT_OUTLINE &&
            (bold == 0 || FT_Outline_EmboldenXY(&face_->glyph->outline, bold, bold / 2) == 0) &&
            FT_Render_Glyph(face_->glyph, FT_RENDER_MODE_LIGHT) == 0;
        if (!ok)
            throw Error("afterglow-data: FreeType cannot render character " + std::to_string(ch));
        if (bold != 0)
            face_->glyph->advance.x += bold;
        return face_->glyph;
    }

  private:
    FT_Library library_ = nullptr;
    FT_Face face_ = nullptr;
};

// Coverage of bitmap pixel (x, y), 0 outside it.
int coverage(const FT_Bitmap& bitmap, int x, int y) {
    if (x < 0 || y < 0 || x >= static_cast<int>(bitmap.width) || y >= static_cast<int>(bitmap.rows))
        return 0;
    return bitmap.buffer[y * bitmap.pitch + x];
}

// Width of a rendered glyph in whole pixels: its advance, widened to hold its ink.
struct Extent {
    int left;  // first column relative to the pen (0 or less)
    int width; // columns from `left`
};
Extent glyph_extent(FT_GlyphSlot slot) {
    const int advance = static_cast<int>((slot->advance.x + 32) >> 6);
    int left = 0;
    int right = advance;
    if (slot->bitmap.width > 0) {
        left = std::min(left, slot->bitmap_left);
        right = std::max(right, slot->bitmap_left + static_cast<int>(slot->bitmap.width));
    }
    return {left, right - left};
}

} // namespace

std::string font_path(const std::string& file, const std::string& package) {
    if (!std::filesystem::exists(file))
        throw Error("afterglow-data: missing font " + file + ": install the Debian package " +
                    package);
    return file;
}

Bytes make_fixed_font() {
    Face face(font_path(std::string(DEJAVU_DIR) + "DejaVuSansMono-Bold.ttf", "fonts-dejavu-core"));
    face.set_size(13, 14);
    constexpr int baseline = 11;
    Bytes strip(FIXED_FILE_BYTES, FIXED_TRANSPARENT);
    for (int ch = FIXED_FIRST_CODE; ch <= FIXED_LAST_CODE; ++ch) {
        FT_GlyphSlot slot = face.render(static_cast<unsigned long>(ch));
        const int advance = static_cast<int>((slot->advance.x + 32) >> 6);
        const int pen = (FIXED_GLYPH_WIDTH - advance) / 2;
        const int x0 = pen + slot->bitmap_left;
        const int y0 = baseline - slot->bitmap_top;
        for (int r = 0; r < FIXED_GLYPH_HEIGHT; ++r) {
            for (int k = 0; k < FIXED_GLYPH_WIDTH; ++k) {
                const int c = coverage(slot->bitmap, k - x0, r - y0);
                // Seven shades of ink, 0 the brightest; faint coverage stays transparent.
                uint8_t dot = FIXED_TRANSPARENT;
                if (c >= 24)
                    dot = static_cast<uint8_t>(FIXED_SHADE_FAINTEST -
                                               std::min(6, (c - 24) * 7 / 232));
                strip[r * FIXED_STRIP_WIDTH + (ch - FIXED_FIRST_CODE) * FIXED_GLYPH_WIDTH + k] =
                    dot;
            }
        }
    }
    return strip;
}

std::vector<PropGlyph> measure_marker_row(const uint8_t* row, int width) {
    std::vector<PropGlyph> glyphs;
    int p = 0;
    while (p < width) {
        while (p < width && row[p] != 0)
            ++p;
        if (p >= width)
            break;
        int e = p + 1;
        while (e < width && row[e] != 0)
            ++e;
        if (e >= width) {
            glyphs.push_back({p, 0}); // a pair cut off by the strip's end
            break;
        }
        glyphs.push_back({p, e - p});
        p = e + 1;
    }
    return glyphs;
}

Bytes make_prop_font(std::vector<PropGlyph>* glyphs_out) {
    Face face(font_path(std::string(LIBERATION_DIR) + "LiberationSansNarrow-Bold.ttf",
                        "fonts-liberation"));
    constexpr int glyph_count = PROP_LAST_CODE - PROP_FIRST_CODE + 1;
    constexpr int em_height = 25;
    constexpr int baseline = 21;
    constexpr int PROP_BOLD = 48; // three quarters of a pixel more ink per stroke
    const std::string row_chars = PROP_ROW_CHARSET;

    // The widest horizontal size that keeps every row of the opening act
    // inside the frame and every glyph inside the strip.
    int em_width = em_height;
    std::vector<Extent> extents;
    for (;; --em_width) {
        if (em_width < 8)
            throw Error("afterglow-data: the proportional font does not fit its strip");
        face.set_size(em_width, em_height);
        extents.clear();
        int total = 0;
        int widest_row_glyph = 0;
        for (int ch = PROP_FIRST_CODE; ch <= PROP_LAST_CODE; ++ch) {
            const Extent e = glyph_extent(face.render(static_cast<unsigned long>(ch), PROP_BOLD));
            extents.push_back(e);
            total += e.width + 1;
            if (row_chars.find(static_cast<char>(ch)) != std::string::npos)
                widest_row_glyph = std::max(widest_row_glyph, e.width);
        }
        if (widest_row_glyph * PROP_ROW_MAX_CHARS <= PROP_ROW_MAX_PIXELS &&
            total <= PROP_STRIP_WIDTH)
            break;
    }

    Bytes strip(PROP_FILE_BYTES, PROP_BACKGROUND);
    uint8_t* marker = &strip[PROP_MARKER_ROW * PROP_STRIP_WIDTH];
    std::vector<PropGlyph> glyphs;
    int column = 0;
    for (int i = 0; i < glyph_count; ++i) {
        FT_GlyphSlot slot = face.render(static_cast<unsigned long>(PROP_FIRST_CODE + i), PROP_BOLD);
        const Extent e = extents[i];
        glyphs.push_back({column, e.width});
        marker[column] = PROP_MARK;
        marker[column + e.width] = PROP_MARK;
        const int x0 = slot->bitmap_left - e.left;
        const int y0 = baseline - slot->bitmap_top;
        for (int r = 0; r < PROP_GLYPH_ROWS; ++r)
            for (int k = 0; k < e.width; ++k)
                if (coverage(slot->bitmap, k - x0, r - y0) >= 128)
                    strip[r * PROP_STRIP_WIDTH + column + k] = PROP_INK;
        column += e.width + 1;
    }
    if (glyphs_out)
        *glyphs_out = glyphs;
    return strip;
}

Bytes make_dot_font() {
    Face face(font_path(std::string(FREEFONT_DIR) + "FreeMonoBold.ttf", "fonts-freefont-ttf"));
    face.set_size(19, 19);
    constexpr int baseline = 12;
    const std::string order = GLYPH_ORDER;
    Bytes strip(DOT_FILE_BYTES, 0);
    for (int g = 0; g < DOT_GLYPH_COUNT; ++g) {
        FT_GlyphSlot slot = face.render(static_cast<unsigned char>(order[g]));
        const int advance = static_cast<int>((slot->advance.x + 32) >> 6);
        const int x0 = (DOT_GLYPH_SIZE - advance) / 2 + slot->bitmap_left;
        const int y0 = baseline - slot->bitmap_top;
        for (int r = 0; r < DOT_GLYPH_SIZE; ++r)
            for (int k = 0; k < DOT_GLYPH_SIZE; ++k)
                if (coverage(slot->bitmap, k - x0, r - y0) >= 110)
                    strip[r * DOT_STRIP_WIDTH + g * DOT_GLYPH_SIZE + k] = DOT_LIT;
    }
    return strip;
}

Bytes make_logo() {
    // The emblem and the name are drawn as shapes first; the mask is then the
    // whole frame but a thin band along every outline. The act paints the
    // mask dark blue and the noise sparkles only in the bands, so the logo
    // shows as glowing outlines that the warp drags outward, and the red
    // text rows, which reach over the whole frame in turn, lie on dark blue.
    Bytes shape(LOGO_FILE_BYTES, 0);
    auto set = [&](int x, int y) {
        if (x >= 0 && x < LOGO_WIDTH && y >= 0 && y < LOGO_HEIGHT)
            shape[y * LOGO_WIDTH + x] = 1;
    };

    // The emblem: a setting sun cut by widening bars, standing on a horizon.
    constexpr double sun_x = 160.0, sun_y = 100.0, sun_r = 52.0;
    constexpr int horizon = 104;
    for (int y = 0; y < horizon; ++y) {
        for (int x = 0; x < LOGO_WIDTH; ++x) {
            const double dx = x + 0.5 - sun_x, dy = y + 0.5 - sun_y;
            if (dx * dx + dy * dy > sun_r * sun_r)
                continue;
            // Bars below the sun's middle line: gaps grow toward the horizon.
            const int below = y - 62;
            if (below >= 0) {
                const int band = below / 10;
                const int gap = 2 + band;
                if (below % 10 >= 10 - gap)
                    continue;
            }
            set(x, y);
        }
    }
    // A ring of short rays around the sun's upper half.
    for (int a = 0; a < 9; ++a) {
        const double angle = M_PI * (a + 0.5) / 9.0;
        for (double t = sun_r + 8.0; t < sun_r + 20.0; t += 0.25)
            for (int w = -1; w <= 1; ++w) {
                const double px = sun_x - std::cos(angle) * t - std::sin(angle) * w * 0.8;
                const double py = sun_y - std::sin(angle) * t + std::cos(angle) * w * 0.8;
                if (py < horizon - 6)
                    set(static_cast<int>(px), static_cast<int>(py));
            }
    }
    for (int y = horizon + 2; y < horizon + 6; ++y)
        for (int x = 28; x < 292; ++x)
            set(x, y);

    // The name, as wide as the frame allows.
    Face face(font_path(std::string(DEJAVU_DIR) + "DejaVuSans-Bold.ttf", "fonts-dejavu-core"));
    const std::string name = "AFTERGLOW";
    constexpr int target_width = 296;
    constexpr int text_height = 56;
    int em_width = 60;
    for (;; --em_width) {
        face.set_size(em_width, text_height);
        int width = 0;
        for (char c : name)
            width +=
                static_cast<int>((face.render(static_cast<unsigned char>(c))->advance.x + 32) >> 6);
        if (width <= target_width || em_width <= 10) {
            int pen = (LOGO_WIDTH - width) / 2;
            constexpr int baseline = 172;
            for (char c : name) {
                FT_GlyphSlot slot = face.render(static_cast<unsigned char>(c));
                const int x0 = pen + slot->bitmap_left;
                const int y0 = baseline - slot->bitmap_top;
                for (int y = 0; y < static_cast<int>(slot->bitmap.rows); ++y)
                    for (int x = 0; x < static_cast<int>(slot->bitmap.width); ++x)
                        if (coverage(slot->bitmap, x, y) >= 128)
                            set(x0 + x, y0 + y);
                pen += static_cast<int>((slot->advance.x + 32) >> 6);
            }
            break;
        }
    }
    // A thin underline that the warp drags into long streaks.
    for (int y = 184; y < 187; ++y)
        for (int x = 60; x < 260; ++x)
            set(x, y);

    // A pixel lies on an outline when a pixel within LOGO_OUTLINE of it
    // (a diamond) is on the other side of the shape's edge.
    Bytes mask(LOGO_FILE_BYTES, LOGO_INK);
    auto inside = [&](int x, int y) {
        return x >= 0 && x < LOGO_WIDTH && y >= 0 && y < LOGO_HEIGHT &&
               shape[y * LOGO_WIDTH + x] != 0;
    };
    constexpr int LOGO_OUTLINE = 1;
    for (int y = 0; y < LOGO_HEIGHT; ++y)
        for (int x = 0; x < LOGO_WIDTH; ++x)
            for (int dy = -LOGO_OUTLINE; dy <= LOGO_OUTLINE; ++dy)
                for (int dx = -LOGO_OUTLINE; dx <= LOGO_OUTLINE; ++dx)
                    if (std::abs(dx) + std::abs(dy) <= LOGO_OUTLINE &&
                        inside(x + dx, y + dy) != inside(x, y))
                        mask[y * LOGO_WIDTH + x] = 0;
    return mask;
}

} // namespace datagen
