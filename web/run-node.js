// run-node.js: runs the page's module headless under node and writes the
// trace: node run-node.js BUILD_DIR OUT.tsv FRAMES [KEYS [OPTION...]] (FRAMES 0: no limit)
'use strict';
const fs = require('fs');
const path = require('path');
const [dir, out, frames, keys, ...more] = process.argv.slice(2);
if (!dir || !out || !frames) {
    console.error('usage: node run-node.js BUILD_DIR OUT.tsv FRAMES [KEYS [OPTION...]] (FRAMES 0: no limit)');
    process.exit(2);
}
const lines = [];
const outPath = path.resolve(out);
const modulePath = path.join(path.resolve(dir), 'afterglow.js');
process.chdir(dir); // the data package is read from the current folder
const args = ['--headless', '--sound', 'none'];
if (frames !== '0')
    args.push('--max-frames', frames);
if (keys)
    args.push('--keys', keys);
args.push(...more); // further host options, such as --card NAME
global.Module = {
    print: (text) => console.log(text),
    printErr: (text) => console.error(text),
    preRun: [() => { // the data files, as the page fetches them
        Module.FS.mkdir('/data');
        for (const name of fs.readFileSync('data/files.txt', 'utf8').split('\n').filter((n) => n))
            Module.FS.writeFile(`/data/${name}`, fs.readFileSync(path.join('data', name)));
    }],
    onRuntimeInitialized: () => {
        const start = performance.now();
        Module.afterglow.start = start;
        Module.callMain(args);
    },
    afterglow: {
        traceLine: (line) => lines.push(line),
        present: () => {},
        audio: () => {},
        audioAvailable: () => false,
        audioLead: () => -1,
        audioHeard: () => 0,
        audioRestart: () => {},
        landed: () => {},
        seeking: () => {},
        syncs: () => {},
        takeKey: () => -1,
        status: (line) => console.error(line),
        report: (line) => console.error(line),
        end: (status) => {
            fs.writeFileSync(outPath, lines.join(''));
            const seconds = (performance.now() - Module.afterglow.start) / 1000;
            console.error(`afterglow: ${lines.length - 1} frames in ${seconds.toFixed(2)} s, status ${status}`);
        },
    },
};
// Run as a classic script, as the page does, so that it finds Module.
global.require = require;
global.__dirname = path.dirname(modulePath);
require('vm').runInThisContext(fs.readFileSync(modulePath, 'utf8'), {filename: modulePath});
