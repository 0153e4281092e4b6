// tunnel_textures_fuzz.cpp: any file as both tunnel textures through the
// second act's set-up: each texture is a 256 x 256 surface holding the file's
// pixels and black past a shorter file, and the cylinder and the sphere drawn
// from them stay inside a frame of the act's size.
#include <cstdint>

#include "act2/act_two.h"
#include "act2/math3d.h"
#include "act2/particles.h"
#include "act2/tunnel.h"
#include "loader_bench.h"
#include "video/surface.h"

namespace {

void check_texture(const FRAMEBUFFER& texture, const uint8_t* data, std::size_t size) {
    loader_bench::check(texture.data32 != nullptr && texture.XRES == TUNNEL_TEXTURE_SIZE &&
                            texture.YRES == TUNNEL_TEXTURE_SIZE && texture.mode == PIXEL_32BPP,
                        "a texture is a 256 x 256 32-bit surface");
    const std::size_t whole = size / 3;
    for (std::size_t i = 0; i < TUNNEL_TEXTURE_SIZE * TUNNEL_TEXTURE_SIZE; i++) {
        const uint32_t pixel = texture.data32[i];
        if (i < whole)
            loader_bench::check(
                pixel == loader_bench::raw_pixel(data[3 * i], data[3 * i + 1], data[3 * i + 2]),
                "a texel is the file's red, green and blue");
        else if (i > whole || size % 3 == 0)
            loader_bench::check(pixel == 0, "a texture is black past its file");
        else
            loader_bench::check((pixel >> 24) == 0, "an incomplete texel has a zero top byte");
    }
}

void draw(FRAMEBUFFER* texture, float radius, bool sphere, FRAMEBUFFER* frame) {
    tunnel_set(&ActTunnel, texture, radius);
    camera_look_at(&ActCamera, make_vector(30, 0, 0), make_vector(10, 0, 25));
    if (sphere) {
        tunnel_cast_sphere(&ActTunnel, &ActCamera);
        tunnel_map_sphere(&ActTunnel);
    } else {
        tunnel_cast_cylinder(&ActTunnel, &ActCamera);
        tunnel_map_cylinder(&ActTunnel);
    }
    tunnel_draw(&ActTunnel, frame);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    loader_bench::ready();
    loader_bench::put_file("mtun1.raw", data, size);
    loader_bench::put_file("mtun2.raw", data, size);
    loader_bench::load(act_two_setup);
    check_texture(TunnelTexture1, data, size);
    check_texture(TunnelTexture2, data, size);
    loader_bench::OwnSurface frame(320, 240);
    draw(&TunnelTexture1, 40.0f, false, &frame.surface);
    draw(&TunnelTexture2, 64.0f, true, &frame.surface);
    loader_bench::release(&TunnelTexture1);
    loader_bench::release(&TunnelTexture2);
    for (FRAMEBUFFER& sprite : SpriteSet)
        loader_bench::release(&sprite);
    return 0;
}
