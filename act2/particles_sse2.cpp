// particles_sse2.cpp: the kept sprite's blit of particles.cpp on SSE2.
#include "act2/kept_row_sse2.h"
#include "act2/vectors.h"

void blit_kept_sse2(const uint32_t* texels, int columns, FRAMEBUFFER* destination, int first_y,
                    int end_y, int first_x, int count) {
    for (int y = first_y; y < end_y; y++, texels += columns)
        kept_row_sse2(texels, reinterpret_cast<uint32_t*>(destination->rows[y]) + first_x, 0,
                      count);
}
