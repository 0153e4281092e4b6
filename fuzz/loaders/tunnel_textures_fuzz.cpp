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
    loader_bench::check_raw_loaded(TunnelTexture1, TUNNEL_TEXTURE_SIZE, data, size);
    loader_bench::check_raw_loaded(TunnelTexture2, TUNNEL_TEXTURE_SIZE, data, size);
    loader_bench::OwnSurface frame(320, 240);
    draw(&TunnelTexture1, 40.0f, false, &frame.surface);
    draw(&TunnelTexture2, 64.0f, true, &frame.surface);
    loader_bench::release(&TunnelTexture1);
    loader_bench::release(&TunnelTexture2);
    for (FRAMEBUFFER& sprite : SpriteSet)
        loader_bench::release(&sprite);
    return 0;
}
