// page.js: the page around the module: the query string as host options,
// the canvas at 4:3 with sharp enlargement, the keyboard as the window maps
// it, the sound through WebAudio once a click or key allows it, and the
// headless test mode that hands out the trace.
'use strict';

(function() {
    const canvas = document.getElementById('screen');
    const context = canvas.getContext('2d');
    const messageBox = document.getElementById('message');
    const traceBox = document.getElementById('trace');

    // The box under the picture: what went wrong, one line each, and a note
    // (what to do next, or how a test run went).
    const told = [];
    let noteText = '';
    function showMessages() {
        messageBox.textContent = [...told, noteText].filter((line) => line).join('\n');
        messageBox.className = told.length ? 'error' : '';
    }
    function tell(line) {
        told.push(line);
        console.error(line);
        showMessages();
    }
    function note(text) {
        noteText = text;
        if (text)
            console.log(text);
        showMessages();
    }

    if (typeof WebAssembly !== 'object') {
        tell('This browser has no WebAssembly, which Afterglow needs: try a current browser.');
        return;
    }

    // ---- the query string: ?headless&frames=N&keys=LIST&card=NAME&sound=setup&rate=HZ
    const query = new URLSearchParams(location.search);
    const checks = {
        headless: (v) => v === '',
        frames: (v) => /^[1-9][0-9]*$/.test(v),
        keys: (v) => v.length > 0,
        card: (v) => /^[A-Za-z0-9_-]+$/.test(v),
        sound: (v) => v === 'setup' || v === 'none' || v === 'auto',
        rate: (v) => /^[0-9]+(\.[0-9]+)?$/.test(v),
        post: (v) => v === '',
        stats: (v) => v === '',
    };
    const given = {};
    const problems = [];
    for (const [key, value] of query) {
        if (!(key in checks))
            problems.push(`unknown setting "${key}"`);
        else if (!checks[key](value))
            problems.push(`bad value "${value}" for ${key}`);
        else
            given[key] = value;
    }
    const headless = 'headless' in given;
    const args = [];
    if (headless)
        args.push('--headless');
    if ('frames' in given)
        args.push('--max-frames', given.frames);
    if ('keys' in given)
        args.push('--keys', given.keys);
    if ('card' in given)
        args.push('--card', given.card);
    if ('sound' in given)
        args.push('--sound', given.sound);
    if ('rate' in given)
        args.push('--rate', given.rate);
    if ('stats' in given)
        args.push('--stats');
    const notes = [];
    if (problems.length)
        notes.push(`afterglow: ${problems.join('; ')}; using the defaults for ${problems.length > 1 ? 'them' : 'it'}`);

    // ---- the picture: the canvas holds the display's own pixels, enlarged to
    // 4:3; the latest picture is shown on the display's next frame
    function fit() {
        const unit = Math.max(1, Math.floor(Math.min(innerWidth / 4, innerHeight / 3)));
        canvas.style.width = `${4 * unit}px`;
        canvas.style.height = `${3 * unit}px`;
    }
    addEventListener('resize', fit);
    fit();
    let picture = null; // the latest, not yet drawn
    let spare = null;
    function present(rgb, width, height) {
        ++Module.afterglow.presented;
        let image = picture || spare;
        if (!image || image.width !== width || image.height !== height)
            image = context.createImageData(width, height);
        const rgba = image.data;
        for (let i = 0, j = 0, n = width * height; i < n; ++i, j += 3) {
            rgba[4 * i] = rgb[j];
            rgba[4 * i + 1] = rgb[j + 1];
            rgba[4 * i + 2] = rgb[j + 2];
            rgba[4 * i + 3] = 255;
        }
        picture = image;
    }
    function draw() {
        if (picture) {
            if (canvas.width !== picture.width || canvas.height !== picture.height) {
                canvas.width = picture.width;
                canvas.height = picture.height;
            }
            context.putImageData(picture, 0, 0);
            spare = picture;
            picture = null;
        }
        requestAnimationFrame(draw);
    }

    // ---- the sound: the blocks the module renders, queued back to back
    let audio = null;
    let audioAt = 0;  // context time where the next block starts
    let handed = 0;   // frames handed over, every block's
    const blocks = []; // {at, frames, first, rate}: queued, not yet wholly heard
    function playing() {
        return audio && audio.state === 'running';
    }
    // The context time being heard now: from the output timestamp where the
    // browser gives one, else from the output latency.
    function heardTime() {
        const stamp = audio.getOutputTimestamp ? audio.getOutputTimestamp() : null;
        if (stamp && stamp.performanceTime > 0)
            return stamp.contextTime + (performance.now() - stamp.performanceTime) / 1000;
        const latency = audio.outputLatency || audio.baseLatency || 0;
        return audio.currentTime - latency;
    }
    // Of all the frames handed over, those heard by now.
    function audioHeard() {
        if (!audio)
            return handed;
        const now = heardTime();
        while (blocks.length > 1 && blocks[0].at + blocks[0].frames / blocks[0].rate <= now)
            blocks.shift();
        if (!blocks.length)
            return handed;
        const b = blocks[0];
        const into = Math.min(b.frames, Math.max(0, Math.floor((now - b.at) * b.rate)));
        return b.first + into;
    }
    function playSound(samples, rate) {
        const frames = samples.length >> 1;
        const first = handed;
        handed += frames;
        if (!playing())
            return;
        const buffer = audio.createBuffer(2, frames, rate);
        const left = buffer.getChannelData(0), right = buffer.getChannelData(1);
        for (let i = 0; i < frames; ++i) {
            left[i] = samples[2 * i] / 32768;
            right[i] = samples[2 * i + 1] / 32768;
        }
        const source = audio.createBufferSource();
        source.buffer = buffer;
        source.connect(audio.destination);
        if (audioAt < audio.currentTime + 0.01)
            audioAt = audio.currentTime + 0.03; // the first, or the queue ran dry
        source.start(audioAt);
        blocks.push({at: audioAt, frames: frames, first: first, rate: rate});
        audioAt += frames / rate;
    }
    function audioLead() {
        if (!playing())
            return -1;
        return Math.max(0, 1000 * (audioAt - audio.currentTime));
    }

    // ---- the keyboard, as the window maps it; Alt+ keys are the host's own
    const keys = [];
    const named = {
        Escape: 27, Enter: 13, Backspace: 8, Tab: 9,
        ArrowUp: 256 + 0x48, ArrowDown: 256 + 0x50, ArrowLeft: 256 + 0x4B, ArrowRight: 256 + 0x4D,
        Home: 256 + 0x47, End: 256 + 0x4F, PageUp: 256 + 0x49, PageDown: 256 + 0x51,
        Insert: 256 + 0x52, Delete: 256 + 0x53, F11: 256 + 0x85, F12: 256 + 0x86,
    };
    for (let f = 1; f <= 10; ++f)
        named[`F${f}`] = 256 + 0x3A + f;
    function screenshot() {
        canvas.toBlob((blob) => {
            const link = document.createElement('a');
            link.href = URL.createObjectURL(blob);
            link.download = 'afterglow.png';
            link.click();
            setTimeout(() => URL.revokeObjectURL(link.href), 1000);
        }, 'image/png');
    }
    function fullscreen() {
        if (document.fullscreenElement)
            document.exitFullscreen();
        else if (document.documentElement.requestFullscreen)
            document.documentElement.requestFullscreen();
    }
    // The key the window's keyboard gives: its code (plus 256 for an
    // extended key), or undefined. Held with Alt, a letter is read from the
    // key's place, as Alt may change the character it types.
    function keyOf(event) {
        const key = named[event.key];
        if (key !== undefined)
            return key;
        if (event.altKey && /^Key[A-Z]$/.test(event.code))
            return event.code.charCodeAt(3) + 0x20;
        if (event.key.length === 1) {
            const code = event.key.charCodeAt(0);
            if (code >= 0x20 && code <= 0x7E)
                return code;
        }
        return undefined;
    }
    function onKey(event) {
        if (event.altKey && event.key === 'Enter') {
            fullscreen();
        } else if (event.altKey && event.code === 'KeyS') {
            screenshot();
        } else if (event.ctrlKey || event.metaKey) {
            return;
        } else {
            const key = keyOf(event);
            if (key === undefined)
                return;
            // Held with Alt, the key is the host's (pause, seek, volume,
            // mute, inspector), decided by the module as the window decides.
            keys.push(event.altKey ? key + 512 : key);
        }
        event.preventDefault();
    }

    // ---- the inspector (Alt+I): the module's lines over the page's left side
    let inspectorBox = null;
    function showInspector(text) {
        if (!inspectorBox) {
            inspectorBox = document.createElement('pre');
            inspectorBox.style.cssText = 'position: absolute; left: 0; top: 0; margin: 0; ' +
                'padding: 8px; font: 12px monospace; color: #cdc; ' +
                'background: rgba(0, 0, 0, 0.6); pointer-events: none';
            document.body.appendChild(inspectorBox);
        }
        inspectorBox.textContent = text;
        inspectorBox.style.display = text ? '' : 'none';
    }

    // ---- the module
    const trace = [];
    const statusLines = []; // the host's own messages, for the test run's report
    let startedAt = 0;
    window.Module = {
        canvas: canvas,
        print: (text) => console.log(text),
        printErr: (text) => console.warn(text),
        onAbort: (what) => tell(`afterglow: the module stopped: ${what}`),
        afterglow: {
            waiting: false, // loaded, waiting for the click or key that starts it
            presented: 0,  // pictures handed over while playing
            syncsHeard: 0, // syncs released while playing, and the last one
            lastSync: -1,
            syncs: (bytes) => {
                Module.afterglow.syncsHeard += bytes.length;
                Module.afterglow.lastSync = bytes[bytes.length - 1];
            },
            traceLine: (line) => trace.push(line),
            present: present,
            audio: playSound,
            audioAvailable: () => playing() || (audio !== null && audio.state !== 'closed'),
            audioLead: audioLead,
            audioHeard: audioHeard,
            takeKey: () => (keys.length ? keys.shift() : -1),
            inspector: showInspector,
            status: (line) => {
                statusLines.push(line);
                tell(line);
            },
            report: (line) => {
                statusLines.push(line);
                console.log(line);
            },
            end: (status) => {
                const seconds = (performance.now() - startedAt) / 1000;
                const frames = trace.length - 1;
                const done = headless ? `afterglow: ${frames} frames in ${seconds.toFixed(2)} s ` +
                        `(${(frames / seconds).toFixed(0)} frames/s), status ${status}` : '';
                if (headless) {
                    traceBox.textContent = trace.join('');
                    document.title = `Afterglow: finished, status ${status}`;
                    if ('post' in given)
                        fetch('trace', {
                            method: 'POST',
                            body: [`${status} ${seconds}\n`, ...statusLines.map((l) => `# ${l}\n`),
                                   ...trace].join(''),
                        });
                }
                if (status !== 0 && status !== 3 && !told.length)
                    tell(`afterglow: the show ended with status ${status}`);
                note(done);
            },
        },
        // The data files, fetched one by one into /data before the show
        // starts; one that does not load is missing there, and the show says
        // so in its own words.
        preRun: [() => {
            Module.addRunDependency('data');
            Module.FS.mkdir('/data');
            const load = (name) => fetch(`data/${name}`).then((reply) => {
                if (!reply.ok)
                    throw new Error(`HTTP ${reply.status}`);
                return reply.arrayBuffer();
            }).then((bytes) => Module.FS.writeFile(`/data/${name}`, new Uint8Array(bytes)),
                    (error) => console.error(`afterglow: data/${name} did not load (${error.message})`));
            load('files.txt').then(() => {
                let names = [];
                try {
                    names = Module.FS.readFile('/data/files.txt', {encoding: 'utf8'}).split('\n').filter((n) => n);
                    Module.FS.unlink('/data/files.txt');
                } catch (error) {
                    // no list: no data files, and the show says what it misses
                }
                return Promise.all(names.map(load));
            }).then(() => Module.removeRunDependency('data'));
        }],
        onRuntimeInitialized: () => {
            notes.forEach(tell);
            startedAt = performance.now();
            if (headless) {
                Module.callMain(args);
                return;
            }
            note('Click or press a key to start.');
            const start = (event) => {
                event.preventDefault();
                removeEventListener('keydown', start, true);
                removeEventListener('pointerdown', start, true);
                Module.afterglow.waiting = false;
                const Audio = window.AudioContext || window.webkitAudioContext;
                if (Audio) {
                    audio = new Audio();
                    audio.resume();
                } else {
                    tell('This browser has no WebAudio: the show plays without sound.');
                }
                note('');
                addEventListener('keydown', onKey);
                canvas.addEventListener('dblclick', fullscreen);
                requestAnimationFrame(draw);
                startedAt = performance.now();
                Module.callMain(args);
            };
            addEventListener('keydown', start, true);
            addEventListener('pointerdown', start, true);
            Module.afterglow.waiting = true;
        },
    };
    const script = document.createElement('script');
    script.src = 'afterglow.js';
    script.onerror = () => tell('afterglow: afterglow.js did not load: serve the page folder over HTTP.');
    document.body.appendChild(script);
})();
