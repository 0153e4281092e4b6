// pw_rec: records the null sink TARGET's monitor through PipeWire's native
// API (S16LE stereo 48 kHz) and logs, for every buffer, CLOCK_MONOTONIC at
// the callback, the graph cycle's start (pw_time.now, CLOCK_MONOTONIC), the
// frames before the buffer and its length. It asks for a latency above the
// show's so that it does not set the quantum.
//   pw_rec TARGET SECONDS OUT.raw OUT.tsv [NODE_LATENCY]
#include <pipewire/pipewire.h>
#include <spa/param/audio/format-utils.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

static struct pw_main_loop* loop;
static struct pw_stream* stream;
static FILE *raw, *tsv;
static unsigned long long frames_total;
static long long end_ns;

static long long mono_ns(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (long long)ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

static void on_process(void* user) {
    (void)user;
    struct pw_buffer* b = pw_stream_dequeue_buffer(stream);
    if (!b)
        return;
    const long long cb = mono_ns();
    struct pw_time t;
    memset(&t, 0, sizeof t);
    pw_stream_get_time_n(stream, &t, sizeof t);
    struct spa_data* d = &b->buffer->datas[0];
    uint32_t n = 0;
    if (d->data && d->chunk) {
        n = d->chunk->size / 4;
        fwrite((uint8_t*)d->data + d->chunk->offset, 1, n * 4, raw);
    }
    // cb_mono_ns now_ns ticks delay rate_num rate_den frames_before nframes
    fprintf(tsv, "%lld\t%lld\t%llu\t%lld\t%u\t%u\t%llu\t%u\n", cb, (long long)t.now,
            (unsigned long long)t.ticks, (long long)t.delay, t.rate.num, t.rate.denom, frames_total,
            n);
    frames_total += n;
    pw_stream_queue_buffer(stream, b);
    if (cb > end_ns)
        pw_main_loop_quit(loop);
}

static const struct pw_stream_events events = {PW_VERSION_STREAM_EVENTS, .process = on_process};

int main(int argc, char** argv) {
    if (argc < 5) {
        fprintf(stderr, "usage: pw_rec TARGET SECONDS OUT.raw OUT.tsv [NODE_LATENCY]\n");
        return 2;
    }
    pw_init(&argc, &argv);
    raw = fopen(argv[3], "wb");
    tsv = fopen(argv[4], "w");
    if (!raw || !tsv) {
        perror("pw_rec");
        return 2;
    }
    fprintf(tsv, "cb_mono_ns\tnow_ns\tticks\tdelay\trate_num\trate_den\tframes_before\tnframes\n");
    end_ns = mono_ns() + (long long)(atof(argv[2]) * 1e9);
    loop = pw_main_loop_new(NULL);
    struct pw_properties* props = pw_properties_new(
        PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, "Capture", PW_KEY_MEDIA_ROLE,
        "Production", PW_KEY_STREAM_CAPTURE_SINK, "true", PW_KEY_TARGET_OBJECT, argv[1],
        PW_KEY_NODE_LATENCY, argc > 5 ? argv[5] : "2048/48000", NULL);
    stream =
        pw_stream_new_simple(pw_main_loop_get_loop(loop), "latency-probe", props, &events, NULL);
    if (!stream) {
        fprintf(stderr, "pw_rec: no PipeWire server to record from\n");
        return 1;
    }
    uint8_t pod[1024];
    struct spa_pod_builder builder = SPA_POD_BUILDER_INIT(pod, sizeof pod);
    struct spa_audio_info_raw info = {.format = SPA_AUDIO_FORMAT_S16_LE,
                                      .rate = 48000,
                                      .channels = 2,
                                      .position = {SPA_AUDIO_CHANNEL_FL, SPA_AUDIO_CHANNEL_FR}};
    const struct spa_pod* params[1] = {
        spa_format_audio_raw_build(&builder, SPA_PARAM_EnumFormat, &info)};
    pw_stream_connect(stream, PW_DIRECTION_INPUT, PW_ID_ANY,
                      PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS, params, 1);
    pw_main_loop_run(loop);
    pw_stream_destroy(stream);
    pw_main_loop_destroy(loop);
    fclose(raw);
    fclose(tsv);
    pw_deinit();
    return 0;
}
