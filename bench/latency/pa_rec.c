// pa_rec: records a PulseAudio source (a null sink's monitor) as raw S16LE
// stereo and logs, for every chunk read, CLOCK_MONOTONIC, CLOCK_REALTIME, the
// frames read so far and the stream's raw timing info, so that each recorded
// frame can be placed on the monotonic clock at the point where the sink
// plays it out (analyze.py).
//   pa_rec SOURCE RATE SECONDS OUT.raw OUT.tsv [FRAGMENT_MS]
#include <pulse/pulseaudio.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/time.h>
#include <time.h>

// The callbacks share these without locks, because they all run on the one thread inside
// pa_mainloop_run.
static FILE *raw, *tsv;
static pa_mainloop* loop;
static pa_stream* stream;
static unsigned long long frames_read;
// Deadline on CLOCK_MONOTONIC, fixed before connecting, so the time spent connecting counts
// towards SECONDS.
static long long end_ns;
static int rate, fragment_ms = 10;
static const char* source_name;

static long long clock_ns(clockid_t id) {
    struct timespec ts;
    clock_gettime(id, &ts);
    return (long long)ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

// Drains all that is readable, then writes a single log row, so a row's frame count covers every
// fragment taken in that call.
static void on_read(pa_stream* s, size_t n, void* user) {
    (void)n;
    (void)user;
    const void* data;
    size_t len;
    while (pa_stream_readable_size(s) > 0) {
        if (pa_stream_peek(s, &data, &len) < 0)
            return;
        // No data and no length means an empty buffer, for which pa_stream_drop must not be
        // called.
        if (len == 0)
            break;
        if (data) {
            fwrite(data, 1, len, raw);
        } else { // a hole: silence
            // Holes are written out in full so that the raw file's length stays in step with
            // frames_read; a 10000-byte hole goes out as 4096, 4096 and 1808.
            static const char zero[4096];
            for (size_t k = len; k > 0;) {
                const size_t m = k > sizeof zero ? sizeof zero : k;
                fwrite(zero, 1, m, raw);
                k -= m;
            }
        }
        // A frame is two 16-bit samples, so 1764 bytes count as 441 frames.
        frames_read += len / 4;
        // Dropping invalidates data and lets the next peek move on, so it has to follow the write.
        pa_stream_drop(s);
    }
    const long long mono = clock_ns(CLOCK_MONOTONIC), real = clock_ns(CLOCK_REALTIME);
    // Null until the first timing update arrives; such rows carry zeros and a playing value of -1.
    const pa_timing_info* ti = pa_stream_get_timing_info(s);
    // mono_ns real_ns frames ts_real_us sink_us source_us transport_us widx ridx playing
    fprintf(
        tsv, "%lld\t%lld\t%llu\t%lld\t%llu\t%llu\t%llu\t%lld\t%lld\t%d\n", mono, real, frames_read,
        ti ? (long long)ti->timestamp.tv_sec * 1000000LL + ti->timestamp.tv_usec : 0LL,
        ti ? (unsigned long long)ti->sink_usec : 0ULL,
        ti ? (unsigned long long)ti->source_usec : 0ULL,
        ti ? (unsigned long long)ti->transport_usec : 0ULL, ti ? (long long)ti->write_index : 0LL,
        ti ? (long long)ti->read_index : 0LL, ti ? ti->playing : -1);
    if (mono > end_ns)
        pa_mainloop_quit(loop, 0);
}

// Requests fresh timing every 50 ms, and ends the run when no reads arrive to do so.
static void on_timer(pa_mainloop_api* api, pa_time_event* e, const struct timeval* tv, void* user) {
    (void)tv;
    (void)user;
    if (stream && pa_stream_get_state(stream) == PA_STREAM_READY) {
        pa_operation* o = pa_stream_update_timing_info(stream, NULL, NULL);
        // This gives up only our reference; the request itself still completes.
        if (o)
            pa_operation_unref(o);
    }
    struct timeval next;
    gettimeofday(&next, NULL);
    pa_timeval_add(&next, 50000);
    api->time_restart(e, &next);
    // Two seconds of grace leave the normal stop to on_read: with SECONDS at 10, this one acts
    // after 12.
    if (clock_ns(CLOCK_MONOTONIC) > end_ns + 2000000000LL)
        pa_mainloop_quit(loop, 0);
}

static void on_context(pa_context* c, void* user) {
    (void)user;
    const pa_context_state_t state = pa_context_get_state(c);
    if (state == PA_CONTEXT_READY) {
        const pa_sample_spec sample_format = {PA_SAMPLE_S16LE, (uint32_t)rate, 2};
        stream = pa_stream_new(c, "latency-probe", &sample_format, NULL);
        pa_stream_set_read_callback(stream, on_read, NULL);
        pa_buffer_attr attr;
        // All bits set makes each field (uint32_t)-1, which asks the server for its default; only
        // fragsize is then chosen.
        memset(&attr, 0xff, sizeof attr);
        // At 44100 Hz, 10 ms gives 441 frames, or 1764 bytes.
        attr.fragsize = (uint32_t)pa_usec_to_bytes((pa_usec_t)fragment_ms * 1000, &sample_format);
        const pa_stream_flags_t flags =
            PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_AUTO_TIMING_UPDATE | PA_STREAM_NOT_MONOTONIC;
        if (pa_stream_connect_record(stream, source_name, &attr, flags) < 0) {
            fprintf(stderr, "pa_rec: cannot record %s: %s\n", source_name,
                    pa_strerror(pa_context_errno(c)));
            pa_mainloop_quit(loop, 1);
        }
    } else if (state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED) {
        fprintf(stderr, "pa_rec: no server: %s\n", pa_strerror(pa_context_errno(c)));
        pa_mainloop_quit(loop, 1);
    }
}

int main(int argc, char** argv) {
    if (argc < 6) {
        fprintf(stderr, "usage: pa_rec SOURCE RATE SECONDS OUT.raw OUT.tsv [FRAGMENT_MS]\n");
        return 2;
    }
    source_name = argv[1];
    rate = atoi(argv[2]);
    end_ns = clock_ns(CLOCK_MONOTONIC) + (long long)(atof(argv[3]) * 1e9);
    raw = fopen(argv[4], "wb");
    tsv = fopen(argv[5], "w");
    if (argc > 6)
        fragment_ms = atoi(argv[6]);
    if (!raw || !tsv) {
        perror("pa_rec");
        return 2;
    }
    // Column order must match the fprintf in on_read.
    fprintf(tsv,
            "mono_ns\treal_ns\tframes\tts_real_us\tsink_us\tsource_us\ttransport_us\twidx\tridx"
            "\tplaying\n");
    loop = pa_mainloop_new();
    pa_mainloop_api* api = pa_mainloop_get_api(loop);
    pa_context* c = pa_context_new(api, "latency-probe");
    pa_context_set_state_callback(c, on_context, NULL);
    if (pa_context_connect(c, NULL, PA_CONTEXT_NOAUTOSPAWN, NULL) < 0) {
        fprintf(stderr, "pa_rec: no server: %s\n", pa_strerror(pa_context_errno(c)));
        return 1;
    }
    struct timeval tv;
    gettimeofday(&tv, NULL);
    pa_timeval_add(&tv, 50000);
    api->time_new(api, &tv, on_timer, NULL);
    int ret = 0;
    // ret receives the value given to pa_mainloop_quit: 0 at the deadline, 1 on a connection or
    // recording error.
    pa_mainloop_run(loop, &ret);
    fclose(raw);
    fclose(tsv);
    return ret;
}
