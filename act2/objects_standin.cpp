// objects_standin.cpp: empty stand-ins for the second act's math, particles,
// dot text and pages not yet written. Each goes as its real one is written.
#include "act2/dottext.h"
#include "act2/math3d.h"
#include "act2/pages.h"
#include "act2/particles.h"

// Defines the second act's globals and gives its functions bodies that leave arguments and globals
// alone, so this storage stays zero until other code writes it. Only make_vector works out a
// result. Linking this together with math3d.cpp, particles.cpp or pages.cpp would define the same
// symbols twice.
const Vector3 WORLD_UP = {0.0f, 1.0f, 0.0f};
Camera ActCamera;
Vector3 make_vector(float x, float y, float z) {
    return Vector3{x, y, z};
}
void matrix_from_columns(Matrix3*, Vector3, Vector3, Vector3) {}
void matrix_mul_vector(Matrix3, Vector3, Vector3*) {}
// Reports every matrix as singular and leaves out wholly as it was, first column included.
bool matrix_invert(Matrix3*, Matrix3) {
    return false;
}
void vector_normalize(Vector3*) {}
void vector_cross(Vector3, Vector3, Vector3*) {}
// False is the answer for a point nearer than PROJECT_NEAR; sx and sy stay unset, so callers must
// test the result before reading them.
bool project_point(float, float, float, float*, float*) {
    return false;
}
void camera_set(Camera*, Vector3, Vector3, Vector3, Vector3) {}
void camera_look_at(Camera*, Vector3, Vector3) {}

FRAMEBUFFER SpriteSet[SPRITE_COUNT];
Particle ParticleField[PARTICLE_COUNT];
void particles_seed(void) {}
void particles_move(float) {}
void particles_transform(const Camera*) {}
void particles_draw(FRAMEBUFFER*) {}
void sprite_blit_add(const FRAMEBUFFER*, int, int, int, int, FRAMEBUFFER*) {}

// The extra element holds the terminating zero. Position is the index: 'a' is 0, '0' is 26, the
// space 45.
const char GLYPH_ORDER[GLYPH_COUNT + 1] =
    "abcdefghijklmnopqrstuvwxyz0123456789(){}[]!@# %^&*:+=-,.<>";
uint8_t GlyphStrip[GLYPH_STRIP_WIDTH * GLYPH_STRIP_HEIGHT];
uint8_t GlyphIndexTable[GLYPH_INDEX_CAPACITY];
int text_length;
int current_char;
int glyph_column;
uint8_t GlyphBuffer[GLYPH_SIZE * GLYPH_SIZE];
uint8_t TextBitmap[DOT_CELLS];
DotCell DotGrid[DOT_CELLS];
const char ActMessage[ACT_MESSAGE_LENGTH + 1] = "";
void font_load_strip(void) {}
void dot_grid_build(float, float, float, float, float, float, float, float) {}
void text_start(const char*) {}
void text_scroll_step(void) {}
void text_draw_dots(FRAMEBUFFER*) {}
void text_map_glyphs(const char*) {}
void text_load_glyph(void) {}

char TextLines[TEXT_LINE_COUNT][TEXT_LINE_SIZE];
char PageBuffer[PAGE_BUFFER_SIZE];
int PagePosition;
void pages_load(void) {}
void page_compose(int) {}
void page_draw(int, int) {}
void panel_darken(int, int, int, int, FRAMEBUFFER*, uint32_t) {}
void layer_add(FRAMEBUFFER*, const FRAMEBUFFER*) {}
