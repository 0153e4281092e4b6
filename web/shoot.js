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
const {openPage} = require('./cdp.js');

async function main() {
    const [port, url, ...steps] = process.argv.slice(2);
    const {send, value, until, close} = await openPage(port);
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
            await until(Number(seconds), expression.join(':'));
        } else if (what === 'eval') {
            console.error(`${arg}:`, JSON.stringify(await value(arg)));
        } else if (what === 'shot') {
            const reply = await send('Page.captureScreenshot', {format: 'png'});
            fs.writeFileSync(arg, Buffer.from(reply.result.data, 'base64'));
        } else {
            throw new Error(`unknown step ${step}`);
        }
    }
    console.error('title:', await value('document.title'));
    close();
}

main().catch((error) => {
    console.error(`shoot.js: ${error.message}`);
    process.exit(1);
});
