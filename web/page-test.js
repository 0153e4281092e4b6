// page-test.js: the page as visitors meet it, in a running Chromium
// (DevTools protocol), on a phone, a phone turned, a small and a large
// screen:
//   node --experimental-websocket web/page-test.js PORT URL SHOTS_DIR [GROUP...]
// GROUP: screens (screenshots of the start, first act, second act with the
// controls and end at each size, the whole 4:3 picture on each, no
// scrolling), play (the rate, frames reach the canvas, a 400 ms stall of
// the main thread loses no sound), errors (a blocked .wasm, WebAssembly
// turned off), slow (time to the first frame over a 10 Mbit/s 40 ms link),
// controls (pause holds the picture, mute silences the output), seek (Alt+Right
// and the seek bar land on the native program's picture at the boundary
// sought, at 70 and 60 Hz; the native program is $AFTERGLOW_NATIVE).
// Default: all. Prints one line per check; exits 1 when one fails.
'use strict';
const childProcess = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const {openPage} = require('./cdp.js');

const [port, url, shots, ...asked] = process.argv.slice(2);
const groups = asked.length ? asked : ['screens', 'play', 'errors', 'slow', 'controls', 'seek'];
const a = 'Module.afterglow';
let failures = 0;
function check(ok, what) {
    console.log(`${ok ? 'ok  ' : 'FAIL'} ${what}`);
    if (!ok)
        failures += 1;
}
const sleep = (s) => new Promise((r) => setTimeout(r, 1000 * s));

async function shoot(page, name) {
    const reply = await page.send('Page.captureScreenshot', {format: 'png'});
    fs.writeFileSync(path.join(shots, name), Buffer.from(reply.result.data, 'base64'));
}

async function open(width, height, mobile, query = '', init = []) {
    const page = await openPage(port, () => {});
    await page.send('Network.enable');
    await page.send('Network.setCacheDisabled', {cacheDisabled: true});
    await page.send('Emulation.setDeviceMetricsOverride', {width, height, deviceScaleFactor: mobile ? 3 : 1, mobile});
    await page.send('Emulation.setTouchEmulationEnabled', {enabled: mobile, maxTouchPoints: mobile ? 5 : 0});
    for (const source of init)
        await page.send('Page.addScriptToEvaluateOnNewDocument', {source});
    page.shot = (name) => shoot(page, name);
    page.click = async (x, y) => {
        for (const type of ['mousePressed', 'mouseReleased'])
            await page.send('Input.dispatchMouseEvent', {type, x, y, button: 'left', clickCount: 1});
    };
    page.tap = async (x, y) => {
        await page.send('Input.dispatchTouchEvent', {type: 'touchStart', touchPoints: [{x, y}]});
        await page.send('Input.dispatchTouchEvent', {type: 'touchEnd', touchPoints: []});
    };
    page.key = async (key, modifiers = 0) => {
        const text = key.length === 1 && !modifiers ? key : undefined;
        const code = key.length === 1 ? `Key${key.toUpperCase()}` : key;
        await page.send('Input.dispatchKeyEvent', {type: 'keyDown', key, code, text, modifiers});
        await page.send('Input.dispatchKeyEvent', {type: 'keyUp', key, code, modifiers});
    };
    // The box of an element, in CSS pixels.
    page.box = (selector) => page.value(`(() => { const r = document.querySelector(${JSON.stringify(selector)})
        .getBoundingClientRect(); return {x: r.x, y: r.y, w: r.width, h: r.height}; })()`);
    await page.send('Page.navigate', {url: url + query});
    return page;
}

// The canvas's picture as one number (what a held picture keeps).
const pictureHash = `(() => { const c = document.getElementById('screen');
    const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    let h = 2166136261; for (let i = 0; i < d.length; i += 7) h = Math.imul(h ^ d[i], 16777619) >>> 0; return h; })()`;
// The share of the canvas's pixels that are not black.
const litShare = `(() => { const c = document.getElementById('screen');
    const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    let lit = 0; for (let i = 0; i < d.length; i += 4) lit += (d[i] | d[i + 1] | d[i + 2]) ? 1 : 0;
    return lit / (d.length / 4); })()`;

async function wholePicture(page, width, height, label) {
    const box = await page.box('#screen');
    const inside = box.x >= -0.5 && box.y >= -0.5 && box.x + box.w <= width + 0.5 && box.y + box.h <= height + 0.5;
    const aspect = box.w / box.h;
    check(inside && Math.abs(aspect - 4 / 3) < 0.01 && Math.max(box.w / width, box.h / height) > 0.98,
          `${label}: the whole 4:3 picture fills the screen's width or height (${box.w.toFixed(1)}x${box.h.toFixed(1)} at ${box.x.toFixed(1)},${box.y.toFixed(1)})`);
}

async function noScrolling(page, label) {
    const sizes = await page.value(`[document.documentElement.scrollWidth, document.documentElement.scrollHeight,
        innerWidth, innerHeight, document.getElementById('stage').clientWidth]`);
    check(sizes[0] <= sizes[2] && sizes[1] <= sizes[3], `${label}: nothing scrolls (content ${sizes[0]}x${sizes[1]}, window ${sizes[2]}x${sizes[3]})`);
}

async function screens() {
    for (const [width, height, mobile] of [[390, 844, true], [844, 390, true], [960, 720, false], [1920, 1080, false]]) {
        const label = `${width}x${height}`;
        const page = await open(width, height, mobile);
        await page.until(60, `window.Module && ${a}.waiting`);
        await noScrolling(page, `${label} start screen`);
        const play = await page.box('#play');
        check(play.y + play.h <= height && play.w > 0, `${label}: the play button is on the screen`);
        const poster = await page.box('#start .poster');
        check(poster.w > 100 && poster.y >= 0 && poster.y + poster.h <= height, `${label}: the poster is on the screen (${poster.w.toFixed(0)}x${poster.h.toFixed(0)})`);
        await page.shot(`${label}-1-start.png`);
        if (mobile)
            await page.tap(play.x + play.w / 2, play.y + play.h / 2);
        else if (width > 1000)
            await page.key('Enter');
        else
            await page.click(play.x + play.w / 2, play.y + play.h / 2);
        await page.until(20, `${a}.drawn > 60`);
        check((await page.value(`${a}.keysSent`)) === 0, `${label}: what starts the show is no key for the show`);
        await wholePicture(page, width, height, label);
        await noScrolling(page, `${label} playing`);
        await sleep(4);
        await page.shot(`${label}-2-act-one.png`);
        // a tap on the picture (a click on a computer) skips the first act
        if (mobile)
            await page.tap(width / 2, height / 3);
        else
            await page.click(width / 2, height / 3);
        await sleep(3);
        if (mobile) {
            const down = await page.box('#down');
            const sent = await page.value(`${a}.keysSent`);
            for (let i = 0; i < 3; ++i)
                await page.tap(down.x + down.w / 2, down.y + down.h / 2);
            check((await page.value(`${a}.keysSent`)) === sent + 3, `${label}: the touch key for the down arrow sends it`);
        } else {
            await page.send('Input.dispatchMouseEvent', {type: 'mouseMoved', x: width / 2, y: height / 2});
        }
        await sleep(0.5);
        const controls = await page.value(`getComputedStyle(document.getElementById('controls')).opacity`);
        check(controls === '1', `${label}: the controls show after a ${mobile ? 'tap' : 'mouse move'}`);
        const bar = await page.box('#controls');
        check(bar.x >= 0 && bar.x + bar.w <= width + 0.5 && bar.y + bar.h <= height + 0.5, `${label}: the controls are on the screen`);
        await page.shot(`${label}-3-act-two-controls.png`);
        if (width === 960) {
            const unnamed = await page.value(`[...document.querySelectorAll('#controls button, #controls input, #touch button')]
                .filter((e) => !e.getAttribute('aria-label') || !e.getAttribute('aria-keyshortcuts')).map((e) => e.id)`);
            check(unnamed.length === 0, `every control has an accessible name and its key (${unnamed.join(', ') || 'all'})`);
            await page.key('h', 1); // Alt+H
            check(!(await page.value(`document.getElementById('help').hidden`)), 'Alt+H shows the help');
            await page.shot(`${label}-3b-help.png`);
            await page.key('h', 1);
            await sleep(3.5);
            check((await page.value(`getComputedStyle(document.getElementById('controls')).opacity`)) === '0',
                  'the controls go while watching');
        }
        if (mobile) { // turned, and back
            await page.send('Emulation.setDeviceMetricsOverride', {width: height, height: width, deviceScaleFactor: 3, mobile});
            await sleep(0.5);
            await wholePicture(page, height, width, `${label} turned`);
            await page.send('Emulation.setDeviceMetricsOverride', {width, height, deviceScaleFactor: 3, mobile});
            await sleep(0.5);
        }
        if (mobile) {
            const esc = await page.box('#esc');
            await page.tap(esc.x + esc.w / 2, esc.y + esc.h / 2);
        } else {
            await page.key('Escape');
        }
        await page.until(20, `!document.getElementById('end').hidden`);
        await noScrolling(page, `${label} end screen`);
        await page.shot(`${label}-4-end.png`);
        page.close();
    }
}

async function play() {
    const page = await open(960, 720, false);
    await page.until(60, `window.Module && ${a}.waiting`);
    await page.click(480, 360);
    await page.until(20, `${a}.drawn > 30 && ${a}.audioHeard() > 0`);
    const measured = await page.value(`${a}.rate`);
    check(measured >= 20 && measured <= 400, `the show runs at the display's measured refresh: ${measured} Hz`);
    const before = await page.value(`[${a}.presented, ${a}.drawn, ${a}.unshown, performance.now()]`);
    await sleep(3);
    const after = await page.value(`[${a}.presented, ${a}.drawn, ${a}.unshown, performance.now()]`);
    const seconds = (after[3] - before[3]) / 1000;
    const made = after[0] - before[0], drawn = after[1] - before[1], unshown = after[2] - before[2];
    console.log(`     ${(made / seconds).toFixed(1)} pictures/s made, ${(drawn / seconds).toFixed(1)} drawn, ${unshown} never shown`);
    check(drawn > 0 && (await page.value(litShare)) > 0.01, 'pictures reach the canvas');
    const dry = await page.value(`${a}.dry`);
    await page.value(`(() => { const t = performance.now(); while (performance.now() - t < 400); return 0; })()`);
    await sleep(1.5);
    check((await page.value(`${a}.dry`)) === dry, 'a 400 ms stall of the main thread leaves no gap in the sound');
    check((await page.value(`${a}.outputPeak()`)) > 0.001, 'the sound reaches the output');
    page.close();
    const fixed = await open(960, 720, false, '?rate=50');
    await fixed.until(60, `window.Module && ${a}.waiting`);
    await fixed.click(480, 360);
    await fixed.until(20, `${a}.drawn > 10`);
    check((await fixed.value(`${a}.rate`)) === 50, '?rate=50 sets the rate');
    fixed.close();
    const whole = await open(1920, 1080, false, '?scale=integer');
    await whole.until(60, `window.Module && ${a}.waiting`);
    await whole.click(960, 540);
    await whole.until(20, `${a}.drawn > 10`);
    const box = await whole.box('#screen');
    check(box.w === 1280 && box.h === 960, `?scale=integer: 320x240 enlarged 4 times, sharp (${box.w}x${box.h})`);
    whole.close();
}

async function errors() {
    const blocked = await openPage(port, () => {});
    await blocked.send('Network.enable');
    await blocked.send('Network.setBlockedURLs', {urls: ['*afterglow.wasm*']});
    await blocked.send('Page.navigate', {url});
    await blocked.until(20, `!document.getElementById('errors').hidden`);
    const line = await blocked.value(`document.getElementById('errorLines').textContent`);
    await shoot(blocked, 'error-blocked-wasm.png');
    check(/afterglow\.wasm did not download/.test(line) && /Retry/.test(line) &&
          !(await blocked.value(`document.getElementById('retry').hidden`)), `a blocked .wasm: "${line}"`);
    blocked.close();
    // a damaged (cut short) .wasm, and a data file the server does not have
    for (const [pattern, reply, expected] of [
             ['*afterglow.wasm*', {responseCode: 200, body: 'AGFzbQEAAAA='}, /afterglow\.wasm arrived damaged \(8 of its/],
             ['*dnb7.xm*', {responseCode: 404, body: ''}, /data\/dnb7\.xm did not download \(HTTP 404/]]) {
        const page = await openPage(port, () => {});
        await page.send('Fetch.enable', {patterns: [{urlPattern: pattern}]});
        page.fulfil = (event) => page.send('Fetch.fulfillRequest', {requestId: event.requestId, ...reply});
        page.onEvent('Fetch.requestPaused', page.fulfil);
        await page.send('Page.navigate', {url});
        await page.until(20, `!document.getElementById('errors').hidden`);
        const text = await page.value(`document.getElementById('errorLines').textContent`);
        check(expected.test(text) && !(await page.value(`document.getElementById('retry').hidden`)),
              `${pattern.replace(/\*/g, '')}: "${text}"`);
        if (pattern.includes('dnb7')) {
            // played without it, the show tells what it misses on the page
            await page.value(`document.getElementById('without').click()`);
            await page.until(20, `window.Module && ${a}.waiting`);
            await page.value(`document.getElementById('play').dispatchEvent(new PointerEvent('pointerdown', {bubbles: true}))`);
            await page.until(20, `!document.getElementById('end').hidden`);
            const said = await page.value(`document.getElementById('errorLines').textContent`);
            await shoot(page, 'error-show-missing-music.png');
            check(/dnb7\.xm/.test(said) && /dnb7\.xm/.test(said.split('\n').pop()),
                  `without the music the show's own message is on the page: "${said.split('\n').pop()}"`);
        }
        page.close();
    }
    const off = await open(960, 720, false, '', ['delete window.WebAssembly']);
    await off.until(20, `!document.getElementById('errors').hidden`);
    const offLine = await off.value(`document.getElementById('errorLines').textContent`);
    check(/turned off/.test(offLine), `WebAssembly turned off: "${offLine}"`);
    off.close();
    const old = await open(960, 720, false, '', ['delete window.WebAssembly; delete window.BigInt']);
    await old.until(20, `!document.getElementById('errors').hidden`);
    const oldLine = await old.value(`document.getElementById('errorLines').textContent`);
    check(/has no WebAssembly/.test(oldLine), `an old browser without WebAssembly: "${oldLine}"`);
    old.close();
}

async function slow() {
    const page = await openPage(port, () => {});
    await page.send('Network.enable');
    await page.send('Network.setCacheDisabled', {cacheDisabled: true});
    await page.send('Network.emulateNetworkConditions',
                    {offline: false, latency: 40, downloadThroughput: 10e6 / 8, uploadThroughput: 10e6 / 8});
    await page.send('Emulation.setDeviceMetricsOverride', {width: 960, height: 720, deviceScaleFactor: 1, mobile: false});
    await page.send('Page.navigate', {url});
    await page.until(20, '!!window.Module');
    for (const type of ['mousePressed', 'mouseReleased']) // at once: it starts when it has loaded
        await page.send('Input.dispatchMouseEvent', {type, x: 480, y: 360, button: 'left', clickCount: 1});
    try {
        await sleep(0.5);
        await shoot(page, 'slow-link-loading.png');
        await page.until(60, `window.Module && ${a}.drawn > 0`);
    } finally {
        console.log(`     ${await page.value("document.getElementById('loading').textContent + ' | ' + document.getElementById('errorLines').textContent")}`);
    }
    const first = (await page.value(`${a}.firstDrawnAt`)) / 1000; // from the navigation's start
    const loading = await page.value(`performance.getEntriesByType('resource').reduce((s, e) => s + e.transferSize, 0)`);
    console.log(`     10 Mbit/s, 40 ms: the first frame on the canvas ${first.toFixed(2)} s after the page was asked for (${(loading / 1e6).toFixed(2)} MB transferred)`);
    check(first < 30, `the show starts over a slow link (${first.toFixed(2)} s)`);
    page.close();
}

async function controls() {
    const page = await open(960, 720, false);
    await page.until(60, `window.Module && ${a}.waiting`);
    await page.click(480, 360);
    await page.until(20, `${a}.drawn > 60`);
    await page.send('Input.dispatchMouseEvent', {type: 'mouseMoved', x: 480, y: 600});
    const pause = await page.box('#pause');
    await page.click(pause.x + pause.w / 2, pause.y + pause.h / 2);
    await sleep(0.5);
    const held = await page.value(pictureHash);
    await sleep(1);
    check((await page.value(pictureHash)) === held, 'the pause button (Alt+P) holds the picture');
    await page.click(pause.x + pause.w / 2, pause.y + pause.h / 2);
    await sleep(1);
    check((await page.value(pictureHash)) !== held, 'the pause button again plays on');
    const mute = await page.box('#mute');
    await page.click(mute.x + mute.w / 2, mute.y + mute.h / 2);
    await sleep(1.5);
    check((await page.value(`${a}.outputPeak()`)) === 0, 'the mute button (Alt+M) silences the output');
    check((await page.value(`JSON.parse(localStorage.getItem('afterglow')).mute`)) === true, 'the mute is kept for the next visit');
    await page.click(mute.x + mute.w / 2, mute.y + mute.h / 2);
    page.close();
}

// The native headless program's trace row at boundary `frame`, run with the
// keys and at the rate given, as fields.
function nativeRow(frame, keys, rate) {
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'afterglow-seek-'));
    const trace = path.join(dir, 'trace.tsv');
    const args = ['--headless', '--sound', 'none', '--max-frames', String(frame), '--trace', trace, '--rate', String(rate)];
    if (keys)
        args.push('--keys', keys);
    childProcess.spawnSync(process.env.AFTERGLOW_NATIVE, args, {stdio: 'ignore'});
    const rows = fs.existsSync(trace) ? fs.readFileSync(trace, 'utf8').split('\n') : [];
    fs.rmSync(dir, {recursive: true, force: true});
    const row = rows.find((line) => line.split('\t')[0] === String(frame));
    return row ? row.split('\t') : [];
}

// A seek on the page lands where the run core says, on the native program's
// picture there: Alt+Right from the first act, then a key for the show
// (which skips the first act) and the seek bar into the second act, whose
// replay hands that key again; back with Alt+Left; the seek bar to 3:00.
async function seek() {
    for (const rate of [70, 60]) {
        const page = await open(960, 720, false, `?rate=${rate}`);
        await page.until(60, `window.Module && ${a}.waiting`);
        await page.click(480, 360);
        await page.until(20, `${a}.drawn > 60 && Module._web_show_ms() > 500`);
        const cases = [
            {what: 'Alt+Right', seconds: 10, go: () => page.key('ArrowRight', 1)},
            {what: 'the seek bar to 1:35 after a key for the show', to: 95, first: async () => {
                await page.key('x');
                await sleep(1.5);
            }, go: () => page.value(`(() => { const s = document.getElementById('seek'); s.value = '95';
                    s.dispatchEvent(new Event('change')); return 0; })()`)},
            {what: 'Alt+Left', seconds: -10, go: () => page.key('ArrowLeft', 1)},
            {what: 'the seek bar to 3:00', to: 180, long: true, go: () => page.value(`(() => {
                    const s = document.getElementById('seek'); s.max = '300'; s.value = '180';
                    s.dispatchEvent(new Event('change')); return 0; })()`)},
        ];
        for (const [i, c] of cases.entries()) {
            if (c.first)
                await c.first();
            const [from, asked] = await page.value('[Module._web_show_ms(), performance.now()]');
            await c.go();
            if (c.long) { // the replay's progress over the picture held
                await page.until(5, `/^Seeking to 3:00\u2026 [0-9]+%$/.test(document.getElementById('seeking').textContent) &&
                    !document.getElementById('seeking').hidden`);
                const held = await page.value(pictureHash);
                await sleep(1);
                check((await page.value(pictureHash)) === held, `${rate} Hz, ${c.what}: the picture is held during the replay, under "${await page.value(`document.getElementById('seeking').textContent`)}"`);
                if (rate === 70)
                    await page.shot('960x720-seeking.png');
            }
            await page.until(30, `${a}.seeks.length === ${i + 1}`);
            const landed = await page.value(`${a}.seeks[${i}]`);
            const row = landed.row.trimEnd().split('\t');
            const frame = Number(row[0]);
            console.log(`     ${rate} Hz, ${c.what}: boundary ${frame} shown ${((landed.at - asked) / 1000).toFixed(2)} s after the seek was asked`);
            await sleep(0.3);
            const heard = await page.value('Module._web_show_ms()');
            const wanted = c.to !== undefined ? 1000 * c.to : from + 1000 * c.seconds;
            const native = nativeRow(frame, landed.keys, rate);
            check(native.length > 0 && native[5] === row[5],
                  `${rate} Hz, ${c.what}: boundary ${frame} (keys "${landed.keys}") has the native picture (${row[5]}, native ${native[5]})`);
            // the music heard 0.3 s after the landing, from the time asked
            check(heard - wanted > 0 && heard - wanted < 1000,
                  `${rate} Hz, ${c.what}: the music goes on from ${(wanted / 1000).toFixed(2)} s (${(heard / 1000).toFixed(2)} s heard 0.3 s on)`);
            await sleep(1);
            check((await page.value(`${a}.outputPeak()`)) > 0.001, `${rate} Hz, ${c.what}: the sound plays after the seek`);
            check(await page.value(`document.getElementById('seeking').hidden`), `${rate} Hz, ${c.what}: the seek's progress goes when it has landed`);
        }
        const shown = await page.value(`document.getElementById('time').textContent`);
        const music = await page.value('Module._web_show_ms() / 1000');
        check(shown === `${Math.floor(music / 60)}:${String(Math.floor(music % 60)).padStart(2, '0')}` ||
              Math.abs(Number(shown.split(':')[0]) * 60 + Number(shown.split(':')[1]) - music) < 1.5,
              `${rate} Hz: the time shown (${shown}) is the run's music time (${music.toFixed(2)} s)`);
        page.close();
    }
}

(async () => {
    fs.mkdirSync(shots, {recursive: true});
    const all = {screens, play, errors, slow, controls, seek};
    for (const group of groups) {
        try {
            await all[group]();
        } catch (error) {
            check(false, `${group}: ${error.message}`);
        }
    }
    process.exit(failures ? 1 : 0);
})();
