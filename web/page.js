// page.js: the page around the module: the start screen with the download's
// progress, the picture at 4:3 on any screen (a whole factor sharp, then
// smoothly), the keyboard as the window maps it, the controls and the touch
// keys (each sends the key it stands for through onKey), the sound through
// WebAudio, the end screen, the errors told on the page, and the headless
// test mode that hands out the trace.
'use strict';

(function() {
    const $ = (id) => document.getElementById(id);
    const stage = $('stage');
    const canvas = $('screen');
    const context = canvas.getContext('2d');
    const messageBox = $('message');
    const traceBox = $('trace');

    // ---- what went wrong: one line each, with what to do, and a Retry
    // button where trying again can help; and a note (how a test run went)
    const told = [];
    let retry = null; // what the Retry button does, or null
    function tell(line, onRetry) {
        told.push(line);
        console.error(line);
        $('errorLines').textContent = told.join('\n');
        $('errors').hidden = false;
        if (onRetry !== undefined)
            retry = onRetry;
        $('retry').hidden = !retry;
    }
    $('retry').addEventListener('click', () => {
        const again = retry;
        told.length = 0;
        $('without').hidden = true;
        retry = null;
        $('errors').hidden = true;
        if (again)
            again();
    });
    function note(text) {
        messageBox.textContent = text;
        if (text)
            console.log(text);
    }
    const reload = () => location.reload();

    // WebAssembly missing (an old browser) or turned off (a setting, a
    // policy, a strict security mode: the browser is new enough to have it).
    function webAssemblyState() {
        if (typeof WebAssembly !== 'object' || typeof WebAssembly.instantiate !== 'function') {
            const recent = typeof globalThis === 'object' && typeof BigInt === 'function' &&
                typeof Promise.prototype.finally === 'function';
            return recent ? 'off' : 'missing';
        }
        try {
            new WebAssembly.Module(new Uint8Array([0, 0x61, 0x73, 0x6D, 1, 0, 0, 0]));
            return 'ok';
        } catch (error) {
            return 'off';
        }
    }
    const wasmState = webAssemblyState();
    if (wasmState !== 'ok') {
        $('play').disabled = true;
        $('loading').textContent = '';
        tell(wasmState === 'off' ?
                 'afterglow: WebAssembly is turned off in this browser (by a setting, a policy or a strict ' +
                     'security mode): allow it for this site, or open the page in another browser.' :
                 'afterglow: this browser has no WebAssembly, which Afterglow needs: open the page in a ' +
                     'current browser (Firefox, Chrome, Edge or Safari).');
        return;
    }

    // ---- the query string:
    // ?headless&frames=N&keys=LIST&card=NAME&sound=setup&rate=HZ&scale=integer
    const query = new URLSearchParams(location.search);
    const checks = {
        headless: (v) => v === '',
        frames: (v) => /^[1-9][0-9]*$/.test(v),
        keys: (v) => v.length > 0,
        card: (v) => /^[A-Za-z0-9_-]+$/.test(v),
        sound: (v) => v === 'setup' || v === 'none' || v === 'auto',
        rate: (v) => /^[0-9]+(\.[0-9]+)?$/.test(v) && Number(v) >= 1 && Number(v) <= 1000,
        scale: (v) => v === 'integer' || v === 'smooth',
        post: (v) => v === '',
        stats: (v) => v === '',
        v: () => true, // a version, for caches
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
    if ('stats' in given)
        args.push('--stats');
    const notes = [];
    if (problems.length)
        notes.push(`afterglow: ${problems.join('; ')}; using the defaults for ${problems.length > 1 ? 'them' : 'it'}`);

    // ---- the display's refresh, measured from requestAnimationFrame: the
    // rate the show runs at (unless ?rate= says), so that each picture made
    // is shown
    const frameGaps = [];
    let lastFrameAt = 0;
    function measuredRate() {
        if (frameGaps.length < 10)
            return 60;
        const sorted = [...frameGaps].sort((a, b) => a - b);
        const hz = 1000 / sorted[sorted.length >> 1];
        return Math.min(1000, Math.max(1, Math.round(hz * 100) / 100));
    }

    // ---- the picture: the display's own pixels in `source`, enlarged into
    // the canvas by a whole factor with sharp pixels, then smoothly to the
    // largest 4:3 box of the stage (as the native window does); or, with
    // ?scale=integer, whole factors only, the pair closest to 4:3
    const source = document.createElement('canvas');
    source.width = 320;
    source.height = 240;
    const sourceContext = source.getContext('2d');
    const integerOnly = given.scale === 'integer';
    let dirty = true;
    // The whole factors kx, ky with kx*w by ky*h inside the box and closest
    // to 4:3 (the largest such).
    function integerPlacement(w, h, boxW, boxH) {
        const maxX = Math.max(1, Math.floor(boxW / w)), maxY = Math.max(1, Math.floor(boxH / h));
        let best = [1, 1], bestError = -1;
        for (let kx = maxX; kx >= 1; --kx)
            for (let ky = maxY; ky >= 1; --ky) {
                const error = Math.abs((kx * w) / (ky * h) - 4 / 3);
                if (bestError < 0 || error < bestError - 1e-9) {
                    bestError = error;
                    best = [kx, ky];
                }
            }
        return best;
    }
    function fit() {
        const view = window.visualViewport;
        const boxW = Math.min(stage.clientWidth, view ? Math.round(view.width) : stage.clientWidth);
        const boxH = Math.min(stage.clientHeight, view ? Math.round(view.height) : stage.clientHeight);
        const dpr = window.devicePixelRatio || 1;
        const w = source.width, h = source.height;
        let cssW, cssH, backW, backH;
        if (integerOnly) {
            const [kx, ky] = integerPlacement(w, h, Math.floor(boxW * dpr), Math.floor(boxH * dpr));
            backW = kx * w;
            backH = ky * h;
            cssW = backW / dpr;
            cssH = backH / dpr;
        } else {
            cssW = Math.min(boxW, (boxH * 4) / 3);
            cssH = (cssW * 3) / 4;
            const k = Math.max(1, Math.min(Math.floor((cssW * dpr) / w), Math.floor((cssH * dpr) / h)));
            backW = k * w;
            backH = k * h;
        }
        canvas.classList.toggle('sharp', integerOnly);
        if (canvas.width !== backW || canvas.height !== backH) {
            canvas.width = backW;
            canvas.height = backH;
            dirty = true;
        }
        canvas.style.width = `${cssW}px`;
        canvas.style.height = `${cssH}px`;
        canvas.style.left = `${(boxW - cssW) / 2}px`;
        canvas.style.top = `${(boxH - cssH) / 2}px`;
    }
    addEventListener('resize', fit);
    addEventListener('orientationchange', fit);
    if (window.visualViewport)
        visualViewport.addEventListener('resize', fit);
    if (window.ResizeObserver)
        new ResizeObserver(fit).observe(stage);
    fit();

    let picture = null; // the latest, not yet drawn
    let spare = null;
    function present(rgb, width, height) {
        const a = Module.afterglow;
        ++a.presented;
        if (picture)
            ++a.unshown; // made, and replaced before the display showed it
        let image = picture || spare;
        if (!image || image.width !== width || image.height !== height)
            image = sourceContext.createImageData(width, height);
        const rgba = image.data;
        for (let i = 0, j = 0, n = width * height; i < n; ++i, j += 3) {
            rgba[4 * i] = rgb[j];
            rgba[4 * i + 1] = rgb[j + 1];
            rgba[4 * i + 2] = rgb[j + 2];
            rgba[4 * i + 3] = 255;
        }
        picture = image;
    }
    function frame(now) {
        if (lastFrameAt && frameGaps.length < 120)
            frameGaps.push(now - lastFrameAt);
        lastFrameAt = now;
        if (picture) {
            if (source.width !== picture.width || source.height !== picture.height) {
                source.width = picture.width;
                source.height = picture.height;
                fit();
            }
            sourceContext.putImageData(picture, 0, 0);
            spare = picture;
            picture = null;
            dirty = true;
            if (++Module.afterglow.drawn === 1)
                Module.afterglow.firstDrawnAt = now;
        }
        if (dirty && started) {
            context.imageSmoothingEnabled = false;
            context.drawImage(source, 0, 0, canvas.width, canvas.height);
            dirty = false;
        }
        requestAnimationFrame(frame);
    }
    requestAnimationFrame(frame);

    // ---- the sound: the blocks the module renders, queued back to back.
    // The host keeps its queue a little ahead of what is heard; the page
    // keeps a reserve on top of that, so that a main thread busy for
    // stallReserve seconds loses no sound (the audio thread plays what is
    // queued meanwhile).
    const stallReserve = 0.5;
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
    let soundRate = 0;
    function playSound(samples, rate) {
        const frames = samples.length >> 1;
        const first = handed;
        handed += frames;
        soundRate = rate;
        if (!playing())
            return;
        const buffer = audio.createBuffer(2, frames, rate);
        const left = buffer.getChannelData(0), right = buffer.getChannelData(1);
        for (let i = 0; i < frames; ++i) {
            left[i] = samples[2 * i] / 32768;
            right[i] = samples[2 * i + 1] / 32768;
        }
        const node = audio.createBufferSource();
        node.buffer = buffer;
        node.connect(output());
        if (audioAt < audio.currentTime + 0.01) {
            if (audioAt > 0)
                ++Module.afterglow.dry; // the queue ran dry: a gap in the sound
            audioAt = audio.currentTime + 0.03;
        }
        node.start(audioAt);
        blocks.push({at: audioAt, frames: frames, first: first, rate: rate, node: node});
        audioAt += frames / rate;
    }
    // A new run of the show (a seek's): the sound queued stops, and the
    // frames handed count from 0 again, as the run's own do.
    function audioRestart() {
        for (const block of blocks)
            block.node.stop();
        blocks.length = 0;
        handed = 0;
        audioAt = 0;
    }
    // What the host is told is queued: what is, less the reserve.
    function audioLead() {
        if (!playing())
            return -1;
        return Math.max(0, 1000 * (audioAt - audio.currentTime - stallReserve));
    }
    // Where the blocks go: an analyser (what the tests measure the output
    // with) before the speakers.
    let analyser = null;
    function output() {
        if (!analyser) {
            analyser = audio.createAnalyser();
            analyser.fftSize = 2048;
            analyser.connect(audio.destination);
        }
        return analyser;
    }
    // The loudest sample of the output's last 2048 frames, 0 to 1.
    function outputPeak() {
        if (!analyser)
            return 0;
        const wave = new Float32Array(analyser.fftSize);
        analyser.getFloatTimeDomainData(wave);
        return wave.reduce((peak, v) => Math.max(peak, Math.abs(v)), 0);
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

    // A key as onKey sees it, for the on-screen controls: each control
    // sends the key it stands for, so it does what that key does.
    const keyNames = {
        KeyP: 'p', KeyM: 'm', KeyI: 'i', KeyS: 's', KeyH: 'h', Enter: 'Enter', Escape: 'Escape', Space: ' ',
        ArrowLeft: 'ArrowLeft', ArrowRight: 'ArrowRight', ArrowUp: 'ArrowUp', ArrowDown: 'ArrowDown',
        PageUp: 'PageUp', PageDown: 'PageDown', Home: 'Home',
    };
    function sendKey(code, alt) {
        keyDown(new KeyboardEvent('keydown', {key: keyNames[code], code: code, altKey: alt, cancelable: true}));
    }
    const sendHostKey = (code) => sendKey(code, true);

    // What the page keeps of the host keys for its controls: paused,
    // volume, mute, inspector, and the time of the last seek.
    const saved = (() => {
        try {
            return JSON.parse(localStorage.getItem('afterglow') || '{}');
        } catch (error) {
            return {};
        }
    })();
    const state = {
        paused: false,
        inspector: false,
        volume: Number.isInteger(saved.volume) && saved.volume >= 0 && saved.volume <= 100 ? saved.volume : 100,
        mute: saved.mute === true,
        base: 0,      // the show's time at the last seek, seconds
        baseHeard: 0, // the page's own clock then
    };
    function save() {
        try {
            localStorage.setItem('afterglow', JSON.stringify({volume: state.volume, mute: state.mute}));
        } catch (error) {
            // private browsing: not kept
        }
    }
    // The page's own clock of the show: the music heard, or without sound
    // the pictures presented at the show's rate.
    let showRate = 70;
    function pageClock() {
        if (soundRate > 0 && audio)
            return audioHeard() / soundRate;
        return Module.afterglow.presented / showRate;
    }
    // The show's time in seconds: the host's own where it tells it
    // (web_show_ms), else the page's clock since the last seek.
    function showTime() {
        if (typeof Module._web_show_ms === 'function')
            return Module._web_show_ms() / 1000;
        return Math.max(0, state.base + pageClock() - state.baseHeard);
    }
    function seekedTo(seconds) {
        state.base = Math.max(0, seconds);
        state.baseHeard = pageClock();
    }
    function track(event) {
        if (!event.altKey || event.ctrlKey || event.metaKey)
            return;
        const seeks = {ArrowLeft: -10, ArrowRight: 10, PageUp: -60, PageDown: 60};
        if (event.code === 'KeyP') {
            state.paused = !state.paused;
        } else if (event.code === 'KeyM') {
            state.mute = !state.mute;
            save();
        } else if (event.code === 'ArrowUp' || event.code === 'ArrowDown') {
            const step = event.code === 'ArrowUp' ? 10 : -10;
            state.volume = Math.max(0, Math.min(100, state.volume + step));
            state.mute = false;
            save();
        } else if (event.code === 'KeyI') {
            state.inspector = !state.inspector;
        } else if (event.code in seeks) {
            seekedTo(showTime() + seeks[event.code]);
            state.paused = false; // a seek plays from where it lands
        } else if (event.code === 'Home') {
            seekedTo(0);
            state.paused = false;
        }
        showControlsState();
    }
    // Every key of the page goes here, the keyboard's and the controls':
    // the page notes what a host key changes, and onKey hands it on. A key
    // meant for a focused control (Space on a button, arrows on a slider)
    // stays the control's.
    function keyDown(event) {
        const target = event.target;
        const isInput = target && target.tagName === 'INPUT';
        const isButton = target && target.tagName === 'BUTTON';
        if (!event.altKey && ((isButton && (event.key === ' ' || event.key === 'Enter')) ||
                              (isInput && event.key.startsWith('Arrow'))))
            return;
        if ((event.altKey && event.code === 'KeyH') || (event.key === 'Escape' && !$('help').hidden)) {
            event.preventDefault();
            toggleHelp();
            return;
        }
        track(event);
        onKey(event);
        if (!event.altKey)
            ++Module.afterglow.keysSent;
        poke();
    }

    // ---- the controls: come on a mouse move, a tap or a key, go after a
    // while of watching; not while paused, hovered or focused
    const controls = $('controls');
    const touchKeys = $('touch');
    let hideTimer = 0;
    let touchSeen = window.matchMedia && matchMedia('(pointer: coarse)').matches;
    function poke() {
        if (!started || ended)
            return;
        controls.classList.remove('away');
        touchKeys.classList.remove('away');
        clearTimeout(hideTimer);
        hideTimer = setTimeout(() => {
            if (state.paused || controls.matches(':hover') || controls.contains(document.activeElement))
                return poke();
            controls.classList.add('away');
            touchKeys.classList.add('away');
        }, 2500);
    }
    function showControlsState() {
        $('pause').innerHTML = state.paused ? '&#9654;' : '&#10074;&#10074;';
        $('pause').setAttribute('aria-pressed', String(state.paused));
        $('mute').innerHTML = state.mute || state.volume === 0 ? '&#128263;' : '&#128266;';
        $('mute').setAttribute('aria-pressed', String(state.mute));
        $('volume').value = String(state.mute ? 0 : state.volume);
        $('inspector').setAttribute('aria-pressed', String(state.inspector));
        $('full').setAttribute('aria-pressed', String(!!document.fullscreenElement));
    }
    document.addEventListener('fullscreenchange', showControlsState);
    $('full').hidden = document.fullscreenEnabled === false; // such as a phone's Safari
    const clickSends = (id, send) => $(id).addEventListener('click', (event) => {
        send();
        if (event.detail > 0) // a click of the pointer: the keys go back to the show
            event.currentTarget.blur();
    });
    clickSends('pause', () => sendHostKey('KeyP'));
    clickSends('mute', () => sendHostKey('KeyM'));
    clickSends('inspector', () => sendHostKey('KeyI'));
    clickSends('full', () => sendHostKey('Enter'));
    clickSends('helpButton', () => sendHostKey('KeyH'));
    clickSends('helpClose', () => sendHostKey('KeyH'));
    clickSends('up', () => sendKey('ArrowUp', false));
    clickSends('down', () => sendKey('ArrowDown', false));
    clickSends('esc', () => sendKey('Escape', false));
    // The volume slider moves by the host's steps of 10.
    $('volume').addEventListener('change', (event) => {
        const wanted = Number(event.target.value);
        if (state.mute)
            sendHostKey('KeyM');
        for (let v = state.volume; v !== wanted; v += wanted > v ? 10 : -10)
            sendHostKey(wanted > v ? 'ArrowUp' : 'ArrowDown');
        event.target.blur();
    });
    // The seek bar shows the show's time; let go, it seeks there: through
    // the host's web_seek_ms where it has one, else by the seek keys (1
    // minute and 10 s steps, to the nearest 10 s).
    const seek = $('seek');
    let dragging = false;
    seek.addEventListener('input', () => {
        dragging = true;
        $('time').textContent = clock(Number(seek.value));
    });
    seek.addEventListener('change', () => {
        dragging = false;
        const target = Number(seek.value);
        if (typeof Module._web_seek_ms === 'function') {
            Module._web_seek_ms(target * 1000);
            seekedTo(target);
            state.paused = false; // a seek plays from where it lands
            showControlsState();
        } else if (target < 5) {
            sendHostKey('Home');
        } else {
            let delta = Math.round((target - showTime()) / 10);
            for (; delta >= 6; delta -= 6)
                sendHostKey('PageDown');
            for (; delta <= -6; delta += 6)
                sendHostKey('PageUp');
            for (; delta > 0; --delta)
                sendHostKey('ArrowRight');
            for (; delta < 0; ++delta)
                sendHostKey('ArrowLeft');
        }
        seek.blur();
    });
    const clock = (s) => `${Math.floor(s / 60)}:${String(Math.floor(s % 60)).padStart(2, '0')}`;
    setInterval(() => {
        if (!started || ended || dragging)
            return;
        const t = showTime();
        seek.max = String(Math.max(300, Math.ceil((t + 60) / 60) * 60));
        seek.value = String(Math.floor(t));
        seek.setAttribute('aria-valuetext', clock(t));
        $('time').textContent = clock(t);
    }, 250);
    function toggleHelp() {
        $('help').hidden = !$('help').hidden;
        if (!$('help').hidden)
            $('helpClose').focus();
    }

    // ---- touch and the pointer on the picture: a tap (or click) is a key
    // for the show (it skips the first act); a swipe up or down scrolls the
    // second act's pages, a key per 24 pixels; a double click or tap
    // toggles fullscreen
    let swipe = null;
    stage.addEventListener('pointerdown', (event) => {
        if (event.pointerType !== 'mouse')
            touchSeen = true;
        if (!started || ended || event.target.closest('#controls, #touch, #help, #errors'))
            return;
        touchKeys.hidden = !touchSeen;
        swipe = {id: event.pointerId, y: event.clientY, moved: 0, keyed: 0};
        poke();
    });
    stage.addEventListener('pointermove', (event) => {
        if (event.pointerType === 'mouse' || !swipe || swipe.id !== event.pointerId) {
            if (started)
                poke();
            return;
        }
        const dy = swipe.y - event.clientY; // up: read on
        swipe.moved = Math.max(swipe.moved, Math.abs(dy));
        const steps = Math.trunc(dy / 24);
        for (; swipe.keyed < steps; ++swipe.keyed)
            sendKey('ArrowDown', false);
        for (; swipe.keyed > steps; --swipe.keyed)
            sendKey('ArrowUp', false);
    });
    stage.addEventListener('pointerup', (event) => {
        if (!swipe || swipe.id !== event.pointerId)
            return;
        if (swipe.moved < 12)
            sendKey('Space', false);
        swipe = null;
    });
    stage.addEventListener('pointercancel', () => {
        swipe = null;
    });
    canvas.addEventListener('dblclick', () => sendHostKey('Enter'));

    // ---- the downloads: every file the page needs, named with its size
    // and content hash in the page's list; the progress in bytes of them
    // all; a file that fails or arrives damaged is named, with a Retry
    const manifest = JSON.parse($('manifest').textContent);
    const wanted = [manifest.wasm, manifest.package, manifest.module, ...manifest.data];
    const totalBytes = wanted.reduce((sum, f) => sum + f.size, 0);
    const got = new Map(); // name -> bytes arrived so far
    const bytes = new Map(); // name -> the whole file, checked
    const mb = (n) => (n / 1e6).toFixed(2);
    function showProgress() {
        let arrived = 0;
        for (const n of got.values())
            arrived += n;
        const percent = Math.round((100 * arrived) / totalBytes);
        $('progress').firstElementChild.style.width = `${percent}%`;
        $('progress').setAttribute('aria-valuenow', String(percent));
        if (!ready)
            $('loading').textContent = wantStart ? `Loading ${mb(arrived)} of ${mb(totalBytes)} MB: ` +
                    'it starts as soon as it has loaded' : `Loading ${mb(arrived)} of ${mb(totalBytes)} MB`;
    }
    async function sha256(data) {
        const hash = await crypto.subtle.digest('SHA-256', data);
        return Array.from(new Uint8Array(hash), (b) => b.toString(16).padStart(2, '0')).join('');
    }
    const failure = (file, what) => Object.assign(new Error(`afterglow: ${file.name} ${what}`), {file: file});
    async function download(file) {
        let reply;
        try {
            reply = await fetch(`${file.name}?v=${file.sha256.slice(0, 12)}`);
        } catch (error) {
            throw failure(file, 'did not download (no answer from the server)');
        }
        if (!reply.ok)
            throw failure(file, `did not download (HTTP ${reply.status}${reply.statusText ? ' ' + reply.statusText : ''})`);
        const data = new Uint8Array(file.size);
        let at = 0;
        try {
            const reader = reply.body.getReader();
            for (;;) {
                const {done, value} = await reader.read();
                if (done)
                    break;
                if (at + value.length > file.size)
                    throw failure(file, `arrived damaged (longer than its ${file.size} bytes)`);
                data.set(value, at);
                at += value.length;
                got.set(file.name, at);
                showProgress();
            }
        } catch (error) {
            throw error.message.startsWith('afterglow:') ? error :
                failure(file, `stopped downloading after ${at} of ${file.size} bytes`);
        }
        if (at !== file.size)
            throw failure(file, `arrived damaged (${at} of its ${file.size} bytes)`);
        if (window.crypto && crypto.subtle && (await sha256(data)) !== file.sha256)
            throw failure(file, 'arrived damaged (its content is not what this page expects)');
        bytes.set(file.name, data);
        return data;
    }
    let compiled = null; // the module's compilation, begun as its bytes arrive
    function downloadAll() {
        const missing = wanted.filter((f) => !bytes.has(f.name));
        return Promise.allSettled(missing.map((file) => download(file).then((data) => {
            if (file === manifest.wasm)
                compiled = WebAssembly.compile(data).catch((error) => {
                    throw failure(file, `arrived damaged: it does not compile (${error.message})`);
                });
            return data;
        }))).then((results) => {
            const failed = results.filter((r) => r.status === 'rejected');
            if (!failed.length)
                return compiled.then(loaded, (error) => tell(`${error.message}: press Retry to download it again.`,
                                                             () => {
                                                                 bytes.delete(manifest.wasm.name);
                                                                 downloadAll();
                                                             }));
            for (const r of failed)
                tell(`${r.reason.message}: check the connection and press Retry.`, downloadAll);
            $('loading').textContent = 'The download did not complete.';
            // Only data files missing: the show can play without them, and
            // says in its own words what it misses (a test run does so).
            if (failed.every((r) => manifest.data.includes(r.reason.file))) {
                if (headless)
                    return compiled.then(loaded);
                $('without').hidden = false;
            }
        });
    }
    $('without').addEventListener('click', () => {
        $('without').hidden = true;
        $('errors').hidden = true;
        told.length = 0;
        retry = reload; // from now on, Retry loads the page again
        compiled.then(loaded);
    });

    // ---- the module
    const trace = [];
    const statusLines = []; // the host's own messages, for the test run's report
    let startedAt = 0;
    let ready = false;     // the module is loaded and waits for the start
    let wantStart = false; // a click or key came: start when ready
    let started = false;
    let ended = false;
    window.Module = {
        canvas: canvas,
        print: (text) => console.log(text),
        printErr: (text) => console.warn(text),
        onAbort: (what) => tell(`afterglow: the show stopped (${what}): press Retry to load the page again.`, reload),
        locateFile: (name) => name,
        getPreloadedPackage: (name) => bytes.get(manifest.package.name).slice().buffer,
        instantiateWasm: (imports, receive) => {
            compiled.then((module) => WebAssembly.instantiate(module, imports).then((instance) => receive(instance, module)))
                .catch((error) => tell(`afterglow: afterglow.wasm does not fit this page's afterglow.js ` +
                                           `(${error.message}): press Retry to load the page again.`, reload));
            return {};
        },
        afterglow: {
            waiting: false, // loaded, waiting for the click or key that starts it
            presented: 0,  // pictures handed over while playing
            drawn: 0,      // of them, those drawn into the canvas
            firstDrawnAt: 0, // when the first was, ms from the page's start
            unshown: 0,    // of them, those replaced before the display showed them
            dry: 0,        // times the sound's queue ran dry
            keysSent: 0,   // keys for the show, from the keyboard and the controls
            rate: 0,       // the refresh the show runs at, Hz
            syncsHeard: 0, // syncs released while playing, and the last one
            lastSync: -1,
            status: (line) => {
                statusLines.push(line);
                tell(line);
            },
            state: state,
            showTime: () => showTime(),
            outputPeak: () => outputPeak(),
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
            audioRestart: audioRestart,
            // each seek's landing: its first boundary's trace row, the keys
            // its replay handed (--keys), and when (ms from the page's start)
            seeks: [],
            landed: (row, keys) => Module.afterglow.seeks.push({row: row, keys: keys, at: performance.now()}),
            // a seek's replay: the share of it done, 1 at its end
            seeking: (done) => {
                $('seeking').hidden = done >= 1;
                $('seeking').textContent = `Seeking to ${clock(showTime())}\u2026 ${Math.floor(100 * done)}%`;
            },
            takeKey: () => (keys.length ? keys.shift() : -1),
            inspector: showInspector,
            report: (line) => {
                statusLines.push(line);
                console.log(line);
            },
            end: (status) => {
                ended = true;
                const seconds = (performance.now() - startedAt) / 1000;
                const frames = trace.length - 1;
                if (headless) {
                    note(`afterglow: ${frames} frames in ${seconds.toFixed(2)} s ` +
                         `(${(frames / seconds).toFixed(0)} frames/s), status ${status}`);
                    traceBox.textContent = trace.join('');
                    document.title = `Afterglow: finished, status ${status}`;
                    if ('post' in given)
                        fetch('trace', {
                            method: 'POST',
                            body: [`${status} ${seconds}\n`, ...statusLines.map((l) => `# ${l}\n`),
                                   ...trace].join(''),
                        });
                    return;
                }
                showEnd(status);
            },
        },
        // The data files, downloaded already, into /data before the show
        // starts; one that is not there is missing, and the show says so
        // in its own words.
        preRun: [() => {
            Module.FS.mkdir('/data');
            for (const file of manifest.data)
                if (bytes.has(file.name))
                    Module.FS.writeFile(`/${file.name}`, bytes.get(file.name));
        }],
        onRuntimeInitialized: () => {
            ready = true;
            notes.forEach((line) => tell(line));
            if (headless) {
                startedAt = performance.now();
                Module.callMain(args);
                return;
            }
            $('loading').textContent = `Ready: ${mb(totalBytes)} MB loaded.`;
            Module.afterglow.waiting = true;
            if (wantStart)
                start();
        },
    };
    // Once every file is here: the module's script, from its checked bytes.
    function loaded() {
        const script = document.createElement('script');
        script.textContent = `${new TextDecoder().decode(bytes.get(manifest.module.name))}\n//# sourceURL=afterglow.js`;
        document.body.appendChild(script);
    }

    // ---- the start: a click, tap or key on the start screen (while it
    // loads too) starts the show, with sound (browsers allow it only after
    // a gesture)
    function begin(event) {
        if (started || wantStart && !ready)
            return;
        if (event.type === 'keydown' && (event.altKey || event.ctrlKey || event.metaKey ||
                                         ['Tab', 'Shift', 'Control', 'Alt', 'Meta'].includes(event.key)))
            return;
        if (event.target.closest && event.target.closest('#errors'))
            return;
        event.preventDefault();
        event.stopImmediatePropagation(); // the key that starts the show is not the show's
        wantStart = true;
        if (!audio) {
            const Audio = window.AudioContext || window.webkitAudioContext;
            if (Audio) {
                audio = new Audio();
                audio.resume();
            } else {
                tell('afterglow: this browser has no WebAudio: the show plays without sound.');
            }
        }
        if (ready)
            start();
        else
            showProgress();
    }
    function start() {
        started = true;
        removeEventListener('keydown', begin, true);
        $('start').removeEventListener('pointerdown', begin);
        Module.afterglow.waiting = false;
        $('start').hidden = true;
        controls.hidden = false;
        touchKeys.hidden = !touchSeen;
        addEventListener('keydown', keyDown);
        const rate = 'rate' in given ? Number(given.rate) : measuredRate();
        showRate = rate;
        Module.afterglow.rate = rate;
        const playArgs = [...args, '--rate', String(rate), '--volume', String(state.volume)];
        if (state.mute)
            playArgs.push('--mute');
        showControlsState();
        poke();
        startedAt = performance.now();
        Module.callMain(playArgs);
    }
    function showEnd(status) {
        clearTimeout(hideTimer);
        $('seeking').hidden = true;
        controls.hidden = true;
        touchKeys.hidden = true;
        $('help').hidden = true;
        if (status !== 0 && status !== 3) {
            $('endText').textContent = told.length ? 'The show stopped: see above.' :
                `The show stopped (status ${status}).`;
            if (!told.length)
                tell(`afterglow: the show ended with status ${status}: press Play again.`);
        }
        $('end').hidden = false;
        $('again').focus();
    }
    $('again').addEventListener('click', reload);

    if (!headless) {
        addEventListener('keydown', begin, true);
        $('start').addEventListener('pointerdown', begin);
        $('play').addEventListener('click', (event) => event.preventDefault());
    } else {
        $('start').hidden = true;
        started = true;
    }
    downloadAll();
})();
