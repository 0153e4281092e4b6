// show_order_test.cpp: the show's glyph order, in a file of its own so the
// generator's tests include no other header of the show.
#include "act2/dottext.h"

const char* show_glyph_order() {
    return GLYPH_ORDER;
}
