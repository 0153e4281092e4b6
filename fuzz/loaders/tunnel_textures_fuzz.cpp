// tunnel_textures_fuzz.cpp: any file as a tunnel texture: the texture is a
// 256 x 256 surface holding the file's pixels and black past a shorter file.
// The second act's set-up allocates each texture, clears it and loads it;
// here the two are allocated once and put back to black after each input,
// where the loader wrote. Both go through the same loader, so each input is
// read once: one of even length as "mtun1.raw" into the first texture, one
// of odd length as "mtun2.raw" into the second.
#include <cstdint>
#include <cstring>

#include "act2/act_two.h"
#include "act2/tunnel.h"
#include "loader_bench.h"
#include "video/surface.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    loader_bench::ready();
    const bool first = size % 2 == 0;
    FRAMEBUFFER* texture = first ? &TunnelTexture1 : &TunnelTexture2;
    const char* name = first ? "mtun1.raw" : "mtun2.raw";
    if (texture->data32 == nullptr) {
        loader_bench::check(surface_alloc(TUNNEL_TEXTURE_SIZE, TUNNEL_TEXTURE_SIZE, texture) == 1,
                            "the heap holds a texture");
        surface_clear(texture);
    }
    loader_bench::serve(name, data, size);
    raw_image_load(name, texture);
    loader_bench::check_raw_loaded(*texture, TUNNEL_TEXTURE_SIZE, data, size);
    const std::size_t written =
        loader_bench::raw_pixels(size, std::size_t(TUNNEL_TEXTURE_SIZE) * TUNNEL_TEXTURE_SIZE);
    std::memset(texture->data32, 0, written * 4);
    return 0;
}
