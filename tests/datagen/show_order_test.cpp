// show_order_test.cpp: the show's glyph order, kept apart because the show's
// headers of the two acts both define TEXT_ROWS.
#include "act2/dottext.h"

const char* show_glyph_order() {
    return GLYPH_ORDER;
}
