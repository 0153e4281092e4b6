// cdp.js: a page in a running Chromium, driven through the browser's
// DevTools protocol (shoot.js and page-test.js):
//   const page = await openPage(PORT); await page.send(METHOD, PARAMS);
// page.value(EXPRESSION) is the expression's value in the page;
// page.until(SECONDS, EXPRESSION) waits until it is true (throws if not);
// page.onEvent(METHOD, HANDLER) handles an event of the protocol.
'use strict';

async function openPage(port, onConsole = (line) => console.error('page:', line)) {
    const target = await (await fetch(`http://127.0.0.1:${port}/json/new?about:blank`, {method: 'PUT'})).json();
    const socket = new WebSocket(target.webSocketDebuggerUrl);
    await new Promise((resolve, reject) => {
        socket.onopen = resolve;
        socket.onerror = reject;
    });
    let next = 1;
    const waiting = new Map();
    const handlers = new Map(); // event name -> its handler
    socket.onmessage = (event) => {
        const reply = JSON.parse(event.data);
        if (reply.id && waiting.has(reply.id)) {
            waiting.get(reply.id)(reply);
            waiting.delete(reply.id);
        } else if (handlers.has(reply.method)) {
            handlers.get(reply.method)(reply.params);
        } else if (reply.method === 'Runtime.consoleAPICalled') {
            onConsole(reply.params.args.map((a) => a.value).join(' '));
        }
    };
    const send = (method, params = {}) => new Promise((resolve) => {
        const id = next++;
        waiting.set(id, resolve);
        socket.send(JSON.stringify({id, method, params}));
    });
    const value = async (expression) => {
        const reply = await send('Runtime.evaluate', {expression, returnByValue: true, awaitPromise: true});
        if (reply.result.exceptionDetails)
            throw new Error(`${expression}: ${reply.result.exceptionDetails.exception.description}`);
        return reply.result.result.value;
    };
    const until = async (seconds, expression) => {
        const deadline = Date.now() + 1000 * seconds;
        // (an expression that throws, as before the page has loaded, is not true)
        while ((await value(expression).catch(() => false)) !== true) {
            if (Date.now() > deadline)
                throw new Error(`not true within ${seconds} s: ${expression}`);
            await new Promise((r) => setTimeout(r, 100));
        }
    };
    await send('Runtime.enable');
    await send('Page.enable');
    const onEvent = (method, handler) => handlers.set(method, handler);
    return {send, value, until, onEvent, close: () => socket.close()};
}

module.exports = {openPage};
