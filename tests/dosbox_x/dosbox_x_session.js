// dosbox_x_session.js - one DOSBox-X, the WebAssembly build of the npm
// package "emulators", run headless under Node and driven by its caller.
//
//   node dosbox_x_session.js EMULATORS_DIST_DIR
//
// Reads one JSON command a line on standard input and answers each with one
// JSON line on standard output:
//   {"op": "start", "conf": TEXT, "files": {"NAME": HOST_PATH, ...}}
//   {"op": "screenshot", "path": FILE}  the frame as a PNG: {"width", "height"}
//   {"op": "keys", "keys": ["h", "ctrl+c", "Escape", ...]}  pressed in turn
//   {"op": "files"}                     the top folder: {"files": {NAME: size}}
//   {"op": "read", "name": NAME, "path": FILE}
//   {"op": "sound", "path": FILE}       all sound so far, 16-bit little-endian
//                                       samples: {"rate", "channels", "frames"}
//   {"op": "console"}                   what DOS wrote to the screen: {"text"}
//   {"op": "exit"}
// A failure answers {"error": SENTENCE}.  The emulator's own log lines go
// to standard error.
"use strict";

const fs = require("fs");
const path = require("path");
const readline = require("readline");
const zlib = require("zlib");

const dist = path.resolve(process.argv[2] || "") + path.sep;
require(path.join(dist, "emulators.js"));
const emulators = global.emulators;
emulators.pathPrefix = dist;

// Node has no ImageData; the package's screenshot() makes one.
global.ImageData = class ImageData {
    constructor(data, width, height) {
        this.data = data;
        this.width = width;
        this.height = height;
    }
};

// The package's key codes (GLFW's), by the names xdotool gives keys.
const KEYS = {
    Escape: 256, Return: 257, Tab: 258, BackSpace: 259, space: 32, Pause: 284,
    ctrl: 341, shift: 340, alt: 342,
};
for (let c = 0; c < 26; ++c) KEYS[String.fromCharCode(97 + c)] = 65 + c;
for (let d = 0; d < 10; ++d) KEYS[String(d)] = 48 + d;

let ci = null;
let sound = [];  // Float32Array blocks as the mixer pushes them
let consoleText = "";

const sleep = (ms) => new Promise((done) => setTimeout(done, ms));

function code(name) {
    if (!(name in KEYS)) throw new Error(`no key called ${JSON.stringify(name)}`);
    return KEYS[name];
}

// "ctrl+c": the modifiers held around the key.
async function press(combo) {
    const parts = combo.split("+");
    const key = code(parts.pop());
    const held = parts.map(code);
    for (const m of held) ci.sendKeyEvent(m, true);
    if (held.length) await sleep(30);
    ci.sendKeyEvent(key, true);
    await sleep(40);
    ci.sendKeyEvent(key, false);
    if (held.length) await sleep(30);
    for (const m of held.reverse()) ci.sendKeyEvent(m, false);
    await sleep(40);
}

async function start(cmd) {
    const init = [{ dosboxConf: cmd.conf, jsdosConf: { version: "8" } }];
    for (const [name, hostPath] of Object.entries(cmd.files || {})) {
        // The package sends a file's contents.buffer whole: a small Buffer is
        // a view on a shared pool, so each file gets an array of its own.
        init.push({ path: name, contents: new Uint8Array(fs.readFileSync(hostPath)) });
    }
    ci = await emulators.dosboxXNode(init);
    const events = ci.events();
    events.onStdout((text) => { consoleText += text; });
    events.onSoundPush((samples) => { sound.push(Float32Array.from(samples)); });
    events.onMessage((kind, ...args) => {
        process.stderr.write(`[${kind}] ${args.map(String).join(" ")}\n`);
    });
    return { ok: true };
}

const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
    let c = n;
    for (let k = 0; k < 8; ++k) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    return c >>> 0;
});

function chunk(kind, body) {
    const head = Buffer.alloc(8);
    head.writeUInt32BE(body.length, 0);
    head.write(kind, 4, "latin1");
    let crc = 0xffffffff;
    for (const b of Buffer.concat([head.subarray(4), body])) crc = CRC_TABLE[(crc ^ b) & 0xff] ^ (crc >>> 8);
    const tail = Buffer.alloc(4);
    tail.writeUInt32BE((crc ^ 0xffffffff) >>> 0, 0);
    return Buffer.concat([head, body, tail]);
}

// 8-bit RGB, every row unfiltered: quick to write and to read back.
function png(image) {
    const { width, height, data } = image;
    const rows = Buffer.alloc(height * (1 + width * 3));
    for (let y = 0, o = 0; y < height; ++y) {
        rows[o++] = 0;
        for (let x = 0; x < width; ++x) {
            const i = (y * width + x) * 4;
            rows[o++] = data[i];
            rows[o++] = data[i + 1];
            rows[o++] = data[i + 2];
        }
    }
    const header = Buffer.alloc(13);
    header.writeUInt32BE(width, 0);
    header.writeUInt32BE(height, 4);
    header.set([8, 2, 0, 0, 0], 8);
    return Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]), chunk("IHDR", header),
        chunk("IDAT", zlib.deflateSync(rows, { level: 1 })), chunk("IEND", Buffer.alloc(0))]);
}

async function screenshot(cmd) {
    const image = await ci.screenshot();
    fs.writeFileSync(cmd.path, png(image));
    return { width: image.width, height: image.height };
}

async function files() {
    const tree = await ci.fsTree();
    const out = {};
    for (const node of tree.nodes || []) if (node.nodes === null) out[node.name] = node.size;
    return { files: out };
}

// Reading a file that is not there throws inside the emulator: look first.
async function read(cmd) {
    const { files: present } = await files();
    const name = Object.keys(present).find((n) => n.toUpperCase() === cmd.name.toUpperCase());
    if (name === undefined) return { error: `${cmd.name} is not on the emulated drive` };
    fs.writeFileSync(cmd.path, await ci.fsReadFile(name));
    return { size: present[name] };
}

function soundFile(cmd) {
    const frames = sound.reduce((n, block) => n + block.length, 0);
    const out = Buffer.alloc(frames * 2);
    let at = 0;
    for (const block of sound) {
        for (const v of block) {
            out.writeInt16LE(Math.max(-32768, Math.min(32767, Math.round(v * 32767))), at);
            at += 2;
        }
    }
    fs.writeFileSync(cmd.path, out);
    return { rate: ci.soundFrequency(), channels: 1, frames };
}

const OPS = {
    start,
    screenshot,
    keys: async (cmd) => { for (const k of cmd.keys) await press(k); return { ok: true }; },
    files,
    read,
    sound: async (cmd) => soundFile(cmd),
    console: async () => ({ text: consoleText }),
    exit: async () => { if (ci) await ci.exit(); return { ok: true }; },
};

async function main() {
    const lines = readline.createInterface({ input: process.stdin });
    for await (const line of lines) {
        if (!line.trim()) continue;
        let answer;
        try {
            const cmd = JSON.parse(line);
            if (!(cmd.op in OPS)) throw new Error(`no command ${JSON.stringify(cmd.op)}`);
            if (cmd.op !== "start" && !ci) throw new Error("DOSBox-X has not been started");
            answer = await OPS[cmd.op](cmd);
            if (cmd.op === "exit") {
                process.stdout.write(JSON.stringify(answer) + "\n");
                process.exit(0);
            }
        } catch (e) {
            answer = { error: String(e && e.message ? e.message : e) };
        }
        process.stdout.write(JSON.stringify(answer) + "\n");
    }
    if (ci) await ci.exit();
    process.exit(0);
}

main();
