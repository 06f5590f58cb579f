// The web build's speed in Chromium: bench.html runs the ROM's frames as
// fast as the browser allows, ROUNDS times, the fastest counting; then the
// page plays the ROM at 60 frames a second for a while and the CPU time of
// Chromium's processes tells what playing costs. Prints the figures. The
// machine is the one MACHINE names (line, the default here, or faithful).
//   [MACHINE=faithful] node speed.mjs [ROM] [FRAMES]
import { readFileSync, readdirSync } from 'node:fs';
import { basename, join } from 'node:path';
import { gzipSync } from 'node:zlib';
import { NATIVE_BUILD, SITE, launchChromium, serve, waitFor } from './harness.mjs';

const rom = process.argv[2] || join(NATIVE_BUILD, 'roms/demo.nes');
const frames = Number(process.argv[3] || 6000);
const PLAY_SECONDS = 20;
const ROUNDS = Number(process.env.ROUNDS || 3);
const MACHINE = process.env.MACHINE === 'faithful' ? 'faithful' : 'line';
const site = await serve(SITE, { '/rom.nes': rom });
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

// Each round's run counts only if it is the fastest: on a machine shared
// with other work that is the run least disturbed.
const fps = (line) => Number(line.match(/(\d+) fps/)[1]);
let lumavox = '';
for (let round = 0; round < ROUNDS; round++) {
    const line = await run(`bench.html?rom=rom.nes&frames=${frames}&machine=${MACHINE}`);
    console.log(`round ${round + 1}: ${line}`);
    if (!lumavox || fps(line) > fps(lumavox)) lumavox = line;
}
console.log(`${lumavox} (the fastest of ${ROUNDS} on ${basename(rom)})`);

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
const scripts = ['lumavox.js', 'lumavox.wasm', 'lumavox-player.js', 'machine.js', 'page.js', 'audio.js', 'index.html', 'page.css'];
const total = scripts.reduce((sum, file) => sum + size(file), 0);
console.log(`the page gzipped: ${(total / 1024).toFixed(1)} KB (${scripts.map((f) => `${f} ${(size(f) / 1024).toFixed(1)}`).join(', ')})`);
await browser.close();
site.close();
