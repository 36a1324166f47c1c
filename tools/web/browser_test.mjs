// browser_test.mjs - mkloader --web's page in a real browser: the folder
// made under an awkward name, served on 127.0.0.1 and opened in Chromium
// (headless, driven by puppeteer-core).  A click starts the show; the
// canvas must show the picture exactly as loader-sim draws it, and nothing
// of DOSBox's own start-up before it; the song must reach the page; Esc
// from the keyboard must end the show and leave loader-sim's end screen;
// "Play again" and the on-page Esc button must do it all once more; the
// download link must give LOADER.EXE itself; nothing may be fetched from
// anywhere but the folder; opened from file:// the page must say that it
// needs to be served.  Prints the bytes fetched and the time to the
// complete picture.
//
// Environment: MKLOADER, LOADER_SIM (the build's), NODE_MODULES (where npm
// ci put puppeteer-core), LOADER_ARGUMENTS (optional: the arguments file
// the build handed its mkloader, whose files and options the page's loader
// is then made with, to be the build's own, LOADER_EXE; the file, not the
// environment, holds the names, as CMake would read parts of them),
// LOADER_CHROMIUM (optional: the browser, else
// chromium on PATH), WEB_SCREENSHOT (optional: a PNG of the page with the
// picture up, 800 x 680, as docs/web_page.png is).  Exits 1 with a sentence
// for each failure.
import {execFileSync} from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import {createRequire} from 'node:module';
import os from 'node:os';
import path from 'node:path';
import {pathToFileURL} from 'node:url';

const kTimeout = 60000;
const failures = [];
const check = (ok, sentence) => {
    if (!ok) failures.push(sentence);
    return ok;
};

function need(name) {
    if (!process.env[name]) throw new Error(`${name} is not set: run this through ctest.`);
    return process.env[name];
}

function findChromium() {
    if (process.env.LOADER_CHROMIUM) return process.env.LOADER_CHROMIUM;
    for (const dir of (process.env.PATH || '').split(path.delimiter)) {
        for (const name of ['chromium', 'chromium-browser']) {
            const p = path.join(dir, name);
            if (fs.existsSync(p)) return p;
        }
    }
    throw new Error('no Chromium: install Debian\'s chromium package, or name the browser in LOADER_CHROMIUM.');
}

function loadPuppeteer() {
    const modules = need('NODE_MODULES');
    try {
        return createRequire(path.join(modules, 'package.json'))('puppeteer-core');
    } catch (e) {
        throw new Error(`no puppeteer-core in ${modules}: run npm ci at the top of the source tree.`);
    }
}

// The folder on 127.0.0.1, as a static host serves it (with the files'
// times, so that a browser may ask again rather than fetch again); counts
// the bytes it sends.
function serve(root) {
    const types = {'.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm'};
    const served = {bytes: 0, requests: []};
    const server = http.createServer((request, response) => {
        const name = decodeURIComponent(new URL(request.url, 'http://host').pathname);
        const file = path.join(root, name === '/' ? 'index.html' : name);
        served.requests.push(name);
        fs.readFile(file, (error, data) => {
            if (error || !file.startsWith(root + path.sep)) {
                response.writeHead(404);
                response.end();
                return;
            }
            const modified = new Date(Math.floor(fs.statSync(file).mtimeMs / 1000) * 1000);
            const since = Date.parse(request.headers['if-modified-since'] || '');
            if (since >= modified.getTime()) {
                response.writeHead(304);
                response.end();
                return;
            }
            served.bytes += data.length;
            response.writeHead(200, {
                'Content-Type': types[path.extname(file)] || 'application/octet-stream',
                'Last-Modified': modified.toUTCString(),
            });
            response.end(data);
        });
    });
    return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve({server, served})));
}

// Runs in the page: watches the canvas against the pictures loader-sim
// drew, on a timer of its own, so that the times do not depend on the
// test's round trips.  The end screen is compared cell by cell (DOSBox's
// font and ours differ in a few pixels of a few glyphs): each 8 x 16 cell
// must hold the same colours in nearly the same amounts, but for the
// cursor's lines in the top left cell, where the loader leaves it.
async function watchCanvas(pictureUrl, endUrl) {
    async function pixels(url) {
        const image = new Image();
        image.src = url;
        await image.decode();
        const canvas = new OffscreenCanvas(image.width, image.height);
        const c = canvas.getContext('2d');
        c.drawImage(image, 0, 0);
        return c.getImageData(0, 0, image.width, image.height);
    }
    const [picture, end] = await Promise.all([pixels(pictureUrl), pixels(endUrl)]);
    const display = document.getElementById('display');
    const context = display.getContext('2d', {willReadFrequently: true});
    const sized = (want) => display.width === want.width && display.height === want.height;
    const samePicture = () => {
        if (!sized(picture)) return false;
        // The last column drawn first: the whole only once the wipe is done.
        const last = context.getImageData(picture.width - 1, 0, 1, picture.height).data;
        for (let y = 0; y < picture.height; ++y)
            for (let k = 0; k < 3; ++k)
                if (last[y * 4 + k] !== picture.data[(y * picture.width + picture.width - 1) * 4 + k]) return false;
        const got = context.getImageData(0, 0, picture.width, picture.height).data;
        for (let i = 0; i < got.length; i += 4)
            if (got[i] !== picture.data[i] || got[i + 1] !== picture.data[i + 1] || got[i + 2] !== picture.data[i + 2])
                return false;
        return true;
    };
    const endDifference = () => {
        if (!sized(end)) return `the canvas is ${display.width} x ${display.height}, not ${end.width} x ${end.height}`;
        const got = context.getImageData(0, 0, end.width, end.height).data;
        for (let row = 0; row < end.height / 16; ++row) {
            for (let column = 0; column < end.width / 8; ++column) {
                const a = new Map(), b = new Map();
                const lines = row === 0 && column === 0 ? 13 : 16;
                for (let y = 0; y < lines; ++y) {
                    for (let x = 0; x < 8; ++x) {
                        const i = ((row * 16 + y) * end.width + column * 8 + x) * 4;
                        const g = (got[i] << 16) | (got[i + 1] << 8) | got[i + 2];
                        const w = (end.data[i] << 16) | (end.data[i + 1] << 8) | end.data[i + 2];
                        a.set(g, (a.get(g) || 0) + 1);
                        b.set(w, (b.get(w) || 0) + 1);
                    }
                }
                for (const colour of new Set([...a.keys(), ...b.keys()])) {
                    if (!a.has(colour) || !b.has(colour) || Math.abs(a.get(colour) - b.get(colour)) > 12)
                        return `row ${row + 1}, column ${column + 1}: colour #${colour.toString(16).padStart(6, '0')} ` +
                            `covers ${a.get(colour) || 0} pixels, in loader-sim's ${b.get(colour) || 0}`;
                }
            }
        }
        return '';
    };
    const watch = {
        pictureAt: null, endAt: null, endDifference: 'not compared yet', shownBefore: '',
        reset() {
            this.pictureAt = this.endAt = null;
            this.endDifference = 'not compared yet';
        },
    };
    window.testWatch = watch;
    setInterval(() => {
        const visible = getComputedStyle(display).visibility === 'visible';
        if (watch.pictureAt === null) {
            // Until a show starts the last one's end screen stays up.
            const started = loaderPage.state === 'starting' || loaderPage.state === 'showing';
            if (started && visible && !sized(picture) && !watch.shownBefore)
                watch.shownBefore = `a ${display.width} x ${display.height} frame`;
            if (visible && samePicture()) watch.pictureAt = performance.now();
        } else if (watch.endAt === null && loaderPage.state === 'ended') {
            watch.endDifference = endDifference();
            if (!watch.endDifference) watch.endAt = performance.now();
        }
    }, 10);
}

// The records of an arguments file (a length in bytes, a space, the bytes,
// a line end), but for the outputs the build named.
function buildArguments(file) {
    const data = fs.readFileSync(file);
    const args = [];
    for (let at = 0; at < data.length;) {
        const space = data.indexOf(0x20, at);
        const end = space + 1 + Number(data.subarray(at, space).toString());
        args.push(data.subarray(space + 1, end).toString());
        at = end + 1;
    }
    const kept = [];
    for (let i = 0; i < args.length; ++i) {
        if (args[i] === '--output' || args[i] === '--far-image') ++i;
        else kept.push(args[i]);
    }
    return kept;
}

const dataUrl = (file) => 'data:image/png;base64,' + fs.readFileSync(file).toString('base64');
const seconds = (ms) => (ms / 1000).toFixed(2);

async function main() {
    const mkloader = need('MKLOADER'), loaderSim = need('LOADER_SIM');
    const chromium = findChromium();
    const puppeteer = loadPuppeteer();
    const work = fs.mkdtempSync(path.join(os.tmpdir(), 'web-test-'));
    let browser = null, server = null;
    try {
        // The folder under a name with a leading "-", a space, quotes, "$"
        // and "&", made by mkloader --web alone.
        const folder = path.join(work, "-my page $1 & 'co' (1)");
        const assets = process.env.LOADER_ARGUMENTS ? buildArguments(process.env.LOADER_ARGUMENTS) : [];
        const made = execFileSync(mkloader, [...assets, '--web', folder], {encoding: 'utf8'});
        check(made.includes(`${folder}: a web page playing the loader`), `mkloader said: ${made}`);
        for (const name of ['index.html', 'LOADER.EXE', 'dosbox.conf', 'emulator/wdosbox.wasm', 'emulator/LICENSE',
            'emulator/SOURCE.txt'])
            check(fs.existsSync(path.join(folder, name)), `the folder has no ${name}.`);
        const exe = fs.readFileSync(path.join(folder, 'LOADER.EXE'));
        if (process.env.LOADER_EXE)
            check(exe.equals(fs.readFileSync(process.env.LOADER_EXE)),
                `the page's LOADER.EXE is not ${process.env.LOADER_EXE}, made with the same files.`);

        // loader-sim's picture and end screen of this loader, on the page's
        // cards: a VESA BIOS and a Sound Blaster at 220h.
        execFileSync(loaderSim, ['--exe', path.join(folder, 'LOADER.EXE'), '--svga', 'vesa', '--sb', '220',
            '--screenshot', `3:${work}/picture.png`, '--key', '4:esc', '--final-screen', `${work}/end.png`]);

        const serving = await serve(folder);
        server = serving.server;
        const origin = `http://127.0.0.1:${server.address().port}`;
        const userData = fs.mkdtempSync(path.join(work, 'chromium-'));
        browser = await puppeteer.launch({
            executablePath: chromium, headless: true, userDataDir: userData,
            args: ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
                '--disable-component-update', '--disable-sync',
                ...(process.getuid?.() === 0 ? ['--no-sandbox'] : [])],
        });

        // Opened from a file: Chromium lets the page load no emulator.
        const filePage = await browser.newPage();
        await filePage.goto(pathToFileURL(path.join(folder, 'index.html')).href);
        await filePage.waitForFunction(() => loaderPage.state !== 'loading', {timeout: kTimeout});
        const notice = await filePage.$eval('#notice', (e) => e.textContent);
        check(await filePage.evaluate(() => loaderPage.state) === 'needs-server' && notice.includes('http.server'),
            `opened from a file the page says "${notice}", not that it needs to be served.`);
        await filePage.close();

        const page = await browser.newPage();
        await page.setViewport({width: 800, height: 680});
        const elsewhere = [];
        page.on('request', (r) => {
            const url = r.url();
            if (/^https?:/.test(url) && !url.startsWith(origin + '/')) elsewhere.push(url);
        });
        page.on('pageerror', (e) => failures.push(`the page threw: ${e.message}`));
        await page.goto(origin + '/', {waitUntil: 'load'});
        await page.evaluate(watchCanvas, dataUrl(`${work}/picture.png`), dataUrl(`${work}/end.png`));
        const clickedAt = await page.evaluate(() => performance.now());
        await page.click('#start');

        const showOnce = async (round, endIt) => {
            try {
                await page.waitForFunction(() => testWatch.pictureAt !== null, {timeout: kTimeout});
            } catch (e) {
                const state = await page.evaluate(() => `${loaderPage.state} ${loaderPage.message}`);
                throw new Error(`${round}: the canvas never showed loader-sim's picture (the page: ${state}).`);
            }
            const shownBefore = await page.evaluate(() => testWatch.shownBefore);
            check(!shownBefore, `${round}: the canvas showed ${shownBefore} before the picture.`);
            const pictureAt = await page.evaluate(() => testWatch.pictureAt);
            await endIt();
            try {
                await page.waitForFunction(() => testWatch.endAt !== null, {timeout: kTimeout});
            } catch (e) {
                const why = await page.evaluate(() => `${loaderPage.state}: ${testWatch.endDifference}`);
                throw new Error(`${round}: after Esc the canvas never showed loader-sim's end screen (${why}).`);
            }
            return pictureAt;
        };

        const pictureAt = await showOnce('the first show', async () => {
            // The song plays from the end of the wipe.
            try {
                await page.waitForFunction(() => loaderPage.soundPeak > 0.01, {timeout: kTimeout});
            } catch (e) {
                check(false, `no sound reached the page (${await page.evaluate(() => loaderPage.soundSamples)} ` +
                    'samples, all silent).');
            }
            if (process.env.WEB_SCREENSHOT) await page.screenshot({path: process.env.WEB_SCREENSHOT});
            await page.keyboard.press('Escape');
        });
        const fetched = serving.served.bytes, requests = serving.served.requests.length;

        await page.evaluate(() => testWatch.reset());
        await page.click('#again');
        await showOnce('play again', () => page.click('#esc'));

        const link = await page.$eval('#download', (a) => ({download: a.getAttribute('download'), href: a.href}));
        check(link.download === 'LOADER.EXE', `the download link saves as "${link.download}", not LOADER.EXE.`);
        const linked = Buffer.from(await page.evaluate(async (href) => {
            const bytes = new Uint8Array(await (await fetch(href)).arrayBuffer());
            return Array.from(bytes);
        }, link.href));
        check(linked.equals(exe), `the download link gives ${linked.length} bytes, not LOADER.EXE's ${exe.length}.`);
        check(elsewhere.length === 0, `the page fetched from elsewhere: ${elsewhere.join(', ')}.`);
        const footer = await page.$eval('footer', (f) => f.textContent);
        check(/GPL-2\.0/.test(footer) && /https:\/\/\S+/.test(footer),
            `the page does not give the emulator's licence and source: "${footer.trim()}".`);

        console.log(`web page: fetched ${fetched.toLocaleString('en')} bytes in ${requests} requests; ` +
            `picture complete ${seconds(pictureAt)} s after the page began loading ` +
            `(${seconds(pictureAt - clickedAt)} s after the click at ${seconds(clickedAt)} s)`);
    } finally {
        if (browser) await browser.close();
        if (server) server.close();
        fs.rmSync(work, {recursive: true, force: true});
    }
}

main().then(() => {
    for (const f of failures) console.error(`web page: ${f}`);
    process.exit(failures.length ? 1 : 0);
}, (e) => {
    for (const f of failures) console.error(`web page: ${f}`);
    console.error(`web page: ${e.message}`);
    process.exit(1);
});
