// The web build's speed beside jsnes's, in one Chromium, on the same ROM:
// bench.html runs lumavox-web; a page of this script's own runs jsnes (from
// the npm registry) for the same frames after the same warm-up. Then the
// page plays the ROM at 60 frames a second for a while and the CPU time of
// Chromium's processes tells what playing costs. Prints the figures. Both
// run the machine MACHINE names (line, the default here, or faithful).
//   [MACHINE=faithful] node speed.mjs [ROM] [FRAMES]
import { readFileSync, readdirSync } from 'node:fs';
import { basename, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { gzipSync } from 'node:zlib';
import { NATIVE_BUILD, SITE, launchChromium, serve, waitFor } from './harness.mjs';

const rom = process.argv[2] || join(NATIVE_BUILD, 'roms/demo.nes');
const frames = Number(process.argv[3] || 6000);
const WARM_UP_FRAMES = 600;
const PLAY_SECONDS = 20;
const ROUNDS = Number(process.env.ROUNDS || 3);
const MACHINE = process.env.MACHINE === 'faithful' ? 'faithful' : 'line';
// The package's browser build (its exports name no file path).
const jsnesScript = join(fileURLToPath(import.meta.url), '../node_modules/jsnes/dist/jsnes.min.js');

const jsnesPage = `<!doctype html><meta charset="utf-8"><link rel="icon" href="data:,">
<pre id="result">running…</pre><script src="jsnes.min.js"></script><script>
(async () => {
    const rom = new Uint8Array(await (await fetch('rom.nes')).arrayBuffer());
    const nes = new jsnes.NES({ onFrame() {}, onAudioSample() {}, sampleRate: 48000 });
    nes.loadROM(Array.from(rom, (b) => String.fromCharCode(b)).join(''));
    for (let i = 0; i < ${WARM_UP_FRAMES}; i++) nes.frame();
    const start = performance.now();
    for (let i = 0; i < ${frames}; i++) nes.frame();
    const fps = ${frames} / ((performance.now() - start) / 1000);
    document.getElementById('result').textContent = 'jsnes: ${frames} frames, ' + Math.round(fps) + ' fps';
})();
</script>`;

const site = await serve(SITE, { '/rom.nes': rom, '/jsnes.min.js': jsnesScript, '/jsnes.html': Buffer.from(jsnesPage) });
const browser = await launchChromium();

async function run(path) {
    const page = await browser.newPage();
    await page.goto(site.url + path);
    const line = await waitFor(() => page.$eval('#result', (e) => !e.textContent.startsWith('running') && e.textContent),
        path, 600000);
    await page.close();
    return line;
}

// The CPU time (user and system, seconds) of the browser's processes so far.
function browserCpuSeconds() {
    const root = browser.process().pid;
    const children = new Map();
    for (const pid of readdirSync('/proc').filter((name) => /^\d+$/.test(name))) {
        try {
            const fields = readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ');
            children.set(Number(pid), { parent: Number(fields[1]), ticks: Number(fields[11]) + Number(fields[12]) });
        } catch { /* gone */ }
    }
    let ticks = 0;
    const mine = (pid) => pid === root || (children.has(pid) && pid !== 1 && mine(children.get(pid).parent));
    for (const [pid, process] of children) if (mine(pid)) ticks += process.ticks;
    return ticks / 100;
}

// The two take turns, ROUNDS times, and each one's fastest run counts: on
// a machine shared with other work that is the run least disturbed.
const fps = (line) => Number(line.match(/(\d+) fps/)[1]);
let lumavox = '';
let jsnes = '';
for (let round = 0; round < ROUNDS; round++) {
    const ourLine = await run(`bench.html?rom=rom.nes&frames=${frames}&machine=${MACHINE}`);
    const theirLine = await run('jsnes.html');
    console.log(`round ${round + 1}: ${ourLine}; ${theirLine}`);
    if (!lumavox || fps(ourLine) > fps(lumavox)) lumavox = ourLine;
    if (!jsnes || fps(theirLine) > fps(jsnes)) jsnes = theirLine;
}
const ours = fps(lumavox);
const theirs = fps(jsnes);
console.log(lumavox);
console.log(jsnes);
console.log(`lumavox-web is ${(ours / theirs).toFixed(1)}x jsnes on ${basename(rom)}`);

// Playing: the CPU time of the page's main thread and of its renderer
// process (main thread, audio worklet, compositor), and of every process
// of the browser (with --disable-gpu the scaling to 3x is drawn in software).
const page = await browser.newPage();
const devtools = await page.createCDPSession();
await devtools.send('Performance.enable');
const metrics = async () => Object.fromEntries(
    (await devtools.send('Performance.getMetrics')).metrics.map(({ name, value }) => [name, value]));
await page.goto(site.url + `?rom=rom.nes&machine=${MACHINE}`);
await waitFor(() => page.evaluate(() => window.lumavox && window.lumavox.frames > 120), 'the game to play');
const sample = async () => ({ ...(await metrics()), browser: browserCpuSeconds(),
    frames: await page.evaluate(() => window.lumavox.frames), at: Date.now() });
const before = await sample();
await new Promise((wake) => setTimeout(wake, PLAY_SECONDS * 1000));
const after = await sample();
const wall = (after.at - before.at) / 1000;
const share = (key) => (100 * (after[key] - before[key]) / wall).toFixed(1) + '%';
console.log(`playing: ${((after.frames - before.frames) / wall).toFixed(1)} frames a second; of one core: ` +
    `the page's main thread ${share('ThreadTime')}, its renderer process ${share('ProcessTime')}, ` +
    `all of Chromium ${share('browser')}`);

const size = (file) => gzipSync(readFileSync(join(SITE, file)), { level: 9 }).length;
const scripts = ['lumavox.js', 'lumavox.wasm', 'machine.js', 'page.js', 'audio.js'];
const total = scripts.reduce((sum, file) => sum + size(file), 0);
console.log(`script and wasm gzipped: ${(total / 1024).toFixed(1)} KB (${scripts.map((f) => `${f} ${(size(f) / 1024).toFixed(1)}`).join(', ')})`);
await browser.close();
site.close();
