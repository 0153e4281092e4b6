// host.js: the page's side of the browser host, as the module calls it. Each
// function hands over to the page's object Module.afterglow (page.js, or
// run-node.js under node).
mergeInto(LibraryManager.library, {
    web_trace_line: function(line) {
        Module.afterglow.traceLine(UTF8ToString(line));
    },
    web_present: function(rgb, width, height, mode) {
        Module.afterglow.present(HEAPU8.subarray(rgb, rgb + width * height * 3), width, height,
                                 UTF8ToString(mode));
    },
    web_audio: function(samples, count, rate) {
        Module.afterglow.audio(HEAP16.subarray(samples >> 1, (samples >> 1) + count), rate);
    },
    web_audio_available: function() {
        return Module.afterglow.audioAvailable();
    },
    web_audio_lead_ms: function() {
        return Module.afterglow.audioLead();
    },
    web_audio_heard: function() {
        return Module.afterglow.audioHeard();
    },
    web_syncs: function(bytes, count) {
        Module.afterglow.syncs(HEAPU8.subarray(bytes, bytes + count));
    },
    web_take_key: function() {
        return Module.afterglow.takeKey();
    },
    web_status: function(line) {
        Module.afterglow.status(UTF8ToString(line));
    },
    web_report: function(line) {
        Module.afterglow.report(UTF8ToString(line));
    },
    web_end: function(status) {
        Module.afterglow.end(status);
    },
    web_inspector: function(text) {
        Module.afterglow.inspector(UTF8ToString(text));
    },
    web_audio_restart: function() {
        Module.afterglow.audioRestart();
    },
    web_seeking: function(done) {
        Module.afterglow.seeking(done);
    },
    web_landed: function(row, keys) {
        Module.afterglow.landed(UTF8ToString(row), UTF8ToString(keys));
    },
    web_now_ms: function() {
        return performance.now();
    },
});
