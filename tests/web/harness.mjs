// What the web tests and the speed comparison share: the folders, a static
// server for the built page (on a free port, with extra files the tests
// add), Chromium started through puppeteer-core, the native benchmark's
// figures, and a wait that polls for what a test looks for.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, existsSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { extname, join, normalize, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import puppeteer from 'puppeteer-core';

export const REPO = resolve(fileURLToPath(import.meta.url), '../../..');
// The web build's folder (build-web/site) and the native build's (build),
// unless the environment names others.
export const SITE = process.env.LUMAVOX_SITE || join(REPO, 'build-web/site');
export const NATIVE_BUILD = process.env.LUMAVOX_NATIVE_BUILD || join(REPO, 'build');
export const SHARED_ROMS = join(REPO, '../shared/roms');
export const CHROMIUM = process.env.CHROMIUM || '/usr/bin/chromium';

const TYPES = {
    '.html': 'text/html', '.js': 'text/javascript', '.mjs': 'text/javascript', '.css': 'text/css',
    '.wasm': 'application/wasm', '.nes': 'application/octet-stream',
};

// Serves the folder; extra maps other paths ('/x/y.nes') to files or bytes.
export async function serve(folder, extra = {}) {
    const server = createServer((request, response) => {
        let path = decodeURIComponent(new URL(request.url, 'http://x').pathname);
        if (path.endsWith('/')) path += 'index.html';
        let body = extra[path];
        if (typeof body === 'string') body = readFileSync(body);
        if (!body) {
            const file = normalize(join(folder, path));
            if (file.startsWith(folder) && existsSync(file)) body = readFileSync(file);
        }
        if (!body) {
            response.writeHead(404).end();
            return;
        }
        response.writeHead(200, { 'Content-Type': TYPES[extname(path)] || 'application/octet-stream' });
        response.end(body);
    });
    await new Promise((ready) => server.listen(0, '127.0.0.1', ready));
    return { url: `http://127.0.0.1:${server.address().port}/`, close: () => server.close() };
}

// Chromium without a window, allowed to play sound without a gesture, in a fresh profile.
export async function launchChromium() {
    const profile = mkdtempSync(join(tmpdir(), 'lumavox-chromium-'));
    const browser = await puppeteer.launch({
        executablePath: CHROMIUM,
        headless: true,
        args: ['--no-sandbox', '--autoplay-policy=no-user-gesture-required', '--disable-gpu', '--no-first-run',
            '--disable-background-networking', '--disable-component-update', '--disable-sync',
            `--user-data-dir=${profile}`],
    });
    const close = browser.close.bind(browser);
    browser.close = async () => {
        await close();
        rmSync(profile, { recursive: true, force: true });
    };
    return browser;
}

// What lumavox-bench prints for the ROM after that many frames:
// { checksum, samples }.
export function nativeBench(rom, frames) {
    const out = execFileSync(join(NATIVE_BUILD, 'lumavox-bench'), [rom, String(frames)], { encoding: 'utf8' });
    return {
        checksum: out.match(/frame checksum: ([0-9a-f]{16})/)[1],
        samples: Number(out.match(/sound: \d+ Hz, (\d+) samples/)[1]),
    };
}

// Calls probe until it returns something truthy, and returns that; fails
// with what describes the wait once the deadline has passed.
export async function waitFor(probe, what, deadlineMs = 30000) {
    const end = Date.now() + deadlineMs;
    for (;;) {
        const value = await probe();
        if (value) return value;
        if (Date.now() > end) throw new Error('gave up waiting for ' + what);
        await new Promise((wake) => setTimeout(wake, 50));
    }
}
