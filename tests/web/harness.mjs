// What the web tests and the speed comparison share: the folders, the
// static server of the built page (on a free port, with extra files the
// tests add), Chromium started through puppeteer-core, the native benchmark's
// figures, and a wait that polls for what a test looks for.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import puppeteer from 'puppeteer-core';

export { serve } from '../../scripts/serve-web.mjs';

export const REPO = resolve(fileURLToPath(import.meta.url), '../../..');
// The web build's folder (build-web/site) and the native build's (build),
// unless the environment names others.
export const SITE = process.env.LUMAVOX_SITE || join(REPO, 'build-web/site');
export const NATIVE_BUILD = process.env.LUMAVOX_NATIVE_BUILD || join(REPO, 'build');
export const CHROMIUM = process.env.CHROMIUM || '/usr/bin/chromium';

// Chromium without a window, allowed to play sound without a gesture, in a
// fresh profile, or in the profile folder given (which then stays when the
// browser closes, for another browser to open).
export async function launchChromium(keptProfile = null) {
    const profile = keptProfile || mkdtempSync(join(tmpdir(), 'lumavox-chromium-'));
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
        if (!keptProfile) rmSync(profile, { recursive: true, force: true });
    };
    return browser;
}

// What lumavox-bench prints for the ROM after that many frames:
// { checksum, samples }. On the faithful machine, as the page plays by
// default, or on the machine named ('line').
export function nativeBench(rom, frames, machine = 'faithful') {
    const args = (machine === 'faithful' ? ['--faithful'] : []).concat([rom, String(frames)]);
    const out = execFileSync(join(NATIVE_BUILD, 'lumavox-bench'), args, { encoding: 'utf8' });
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
