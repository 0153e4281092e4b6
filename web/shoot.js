// shoot.js: plays the page in a running Chromium and takes screenshots,
// through the browser's DevTools protocol:
//   node --experimental-websocket web/shoot.js PORT URL STEP...
// PORT is Chromium's --remote-debugging-port; each STEP is click, key:KEY
// (a DOM key name such as " " or Escape), wait:SECONDS, eval:EXPRESSION
// (its value printed), until:SECONDS:EXPRESSION (waits until it is true;
// exits 1 if it is not within SECONDS) or shot:FILE.png; an init:EXPRESSION
// step runs in the page before its own scripts (such as
// "delete window.WebAssembly").
'use strict';
const fs = require('fs');

async function main() {
    const [port, url, ...steps] = process.argv.slice(2);
    const target = await (await fetch(`http://127.0.0.1:${port}/json/new?about:blank`, {method: 'PUT'})).json();
    const socket = new WebSocket(target.webSocketDebuggerUrl);
    await new Promise((resolve, reject) => {
        socket.onopen = resolve;
        socket.onerror = reject;
    });
    let next = 1;
    const waiting = new Map();
    socket.onmessage = (event) => {
        const reply = JSON.parse(event.data);
        if (reply.id && waiting.has(reply.id)) {
            waiting.get(reply.id)(reply);
            waiting.delete(reply.id);
        } else if (reply.method === 'Runtime.consoleAPICalled') {
            console.error('page:', reply.params.args.map((a) => a.value).join(' '));
        }
    };
    const send = (method, params = {}) => new Promise((resolve) => {
        const id = next++;
        waiting.set(id, resolve);
        socket.send(JSON.stringify({id, method, params}));
    });
    await send('Runtime.enable');
    await send('Page.enable');
    for (const step of steps.filter((s) => s.startsWith('init:')))
        await send('Page.addScriptToEvaluateOnNewDocument', {source: step.slice(5)});
    await send('Page.navigate', {url});
    await send('Emulation.setDeviceMetricsOverride', {width: 960, height: 720, deviceScaleFactor: 1, mobile: false});
    for (const step of steps) {
        const [what, ...rest] = step.split(':');
        const arg = rest.join(':');
        if (what === 'init') {
            continue;
        } else if (what === 'wait') {
            await new Promise((r) => setTimeout(r, 1000 * Number(arg)));
        } else if (what === 'click') {
            for (const type of ['mousePressed', 'mouseReleased'])
                await send('Input.dispatchMouseEvent', {type, x: 480, y: 360, button: 'left', clickCount: 1});
        } else if (what === 'key') {
            const text = arg.length === 1 ? arg : undefined;
            await send('Input.dispatchKeyEvent', {type: 'keyDown', key: arg, text});
            await send('Input.dispatchKeyEvent', {type: 'keyUp', key: arg});
        } else if (what === 'until') {
            const [seconds, ...expression] = arg.split(':');
            const condition = expression.join(':');
            const deadline = Date.now() + 1000 * Number(seconds);
            for (;;) {
                const reply = await send('Runtime.evaluate', {expression: condition, returnByValue: true});
                if (reply.result.result.value === true)
                    break;
                if (Date.now() > deadline)
                    throw new Error(`not true within ${seconds} s: ${condition}`);
                await new Promise((r) => setTimeout(r, 250));
            }
        } else if (what === 'eval') {
            const reply = await send('Runtime.evaluate', {expression: arg, returnByValue: true});
            console.error(`${arg}:`, JSON.stringify(reply.result.result.value));
        } else if (what === 'shot') {
            const reply = await send('Page.captureScreenshot', {format: 'png'});
            fs.writeFileSync(arg, Buffer.from(reply.result.data, 'base64'));
        } else {
            throw new Error(`unknown step ${step}`);
        }
    }
    const frames = await send('Runtime.evaluate', {expression: 'document.title'});
    console.error('title:', frames.result.result.value);
    socket.close();
}

main().catch((error) => {
    console.error(`shoot.js: ${error.message}`);
    process.exit(1);
});
