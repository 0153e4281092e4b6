// module_pass.h: one player's first pass through the show's module, as the
// music tests measure it: the sample each (order, row) starts on, each
// order's level and each channel's offset.
#pragma once

#include <xmp.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "datagen/datagen.h"

namespace datagen_test {

constexpr int RATE = 44100;

struct Pass {
    std::map<std::pair<int, int>, long> row_start;
    std::vector<double> energy = std::vector<double>(256, 0.0);
    std::vector<long> frames = std::vector<long>(256, 0);
    double sum[2] = {0.0, 0.0};
    long total = 0;
    int peak = 0;

    void add(int order, const int16_t* stereo, long count) {
        for (long i = 0; i < 2 * count; ++i) {
            energy[order] += double(stereo[i]) * stereo[i];
            sum[i % 2] += stereo[i];
            peak = std::max(peak, std::abs(int(stereo[i])));
        }
        frames[order] += count;
        total += count;
    }
    // The order's RMS level in dB of full scale.
    double decibels(int order) const {
        return 10.0 * std::log10(energy[order] / (2.0 * frames[order]) / (32768.0 * 32768.0));
    }
    // A channel's mean, full scale 1.
    double offset(int channel) const { return sum[channel] / total / 32768.0; }
};

// The song once through with libxmp at the kit's settings (linear interpolation).
inline Pass play_with_libxmp(const datagen::Bytes& bytes) {
    Pass pass;
    xmp_context c = xmp_create_context();
    if (xmp_load_module_from_memory(c, bytes.data(), static_cast<long>(bytes.size())) == 0 &&
        xmp_start_player(c, RATE, 0) == 0) {
        xmp_set_player(c, XMP_PLAYER_INTERP, XMP_INTERP_LINEAR);
        long at = 0;
        while (xmp_play_frame(c) == 0) {
            xmp_frame_info fi;
            xmp_get_frame_info(c, &fi);
            if (fi.loop_count > 0)
                break;
            if (fi.frame == 0)
                pass.row_start.emplace(std::make_pair(fi.pos, fi.row), at);
            const long count = fi.buffer_size / 4;
            pass.add(fi.pos, static_cast<const int16_t*>(fi.buffer), count);
            at += count;
        }
        xmp_end_player(c);
        xmp_release_module(c);
    }
    xmp_free_context(c);
    return pass;
}

} // namespace datagen_test
