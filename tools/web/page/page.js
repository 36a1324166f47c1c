// page.js - plays LOADER.EXE in the emulator on this page.
//
// Needs emulator/emulators.js loaded first (the npm package emulators: its
// plain DOSBox build runs in a worker and hands us frames and sound), and
// LOADER.EXE and dosbox.conf beside this page.  The emulator's files are
// fetched and compiled at once; a click starts the show, since browsers
// let a page make sound only after one.  The canvas stays hidden until the
// loader's first 640 x 480 frame, so DOSBox's own start-up text is never
// shown, and it keeps the last frame (the end screen) when the show ends.
'use strict';

(() => {
    const kEscKey = 256;  // the emulator's code for Esc
    const kGraphics = {width: 640, height: 480};
    const kExe = 'LOADER.EXE';

    const $ = (id) => document.getElementById(id);
    const display = $('display');
    const context2d = display.getContext('2d');

    // What the page is doing, for a reader of the page (and its test):
    // loading, ready, starting, showing, ending, ended, needs-server, error.
    const status = {state: 'loading', soundSamples: 0, soundPeak: 0, message: ''};
    window.loaderPage = status;

    function setState(state, message) {
        status.state = state;
        document.documentElement.dataset.state = state;
        const notice = $('notice');
        notice.hidden = !message;
        if (message) notice.replaceChildren(...message);
        $('start').hidden = !(state === 'loading' || state === 'ready');
        $('esc').disabled = state !== 'showing';
        $('again').disabled = !(state === 'showing' || state === 'ending' || state === 'ended');
    }

    function text(tag, content) {
        const e = document.createElement(tag);
        e.textContent = content;
        return e;
    }

    async function fetchBytes(name) {
        const response = await fetch(name);
        if (!response.ok) throw new Error(`${name}: the server answered ${response.status}.`);
        return new Uint8Array(await response.arrayBuffer());
    }

    // The sound: the emulator's samples into a worklet of ours, which
    // plays them as they come.  Made in the click, as browsers require.
    class Sound {
        constructor() {
            this.node = null;
            try {
                this.context = new AudioContext({sampleRate: 44100, latencyHint: 'interactive'});
            } catch (e) {
                this.context = null;  // the show runs silent
                return;
            }
            this.ready = this.context.audioWorklet.addModule('sound.js').then(() => {
                this.node = new AudioWorkletNode(this.context, 'loader-sound',
                    {numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [1]});
                this.node.connect(this.context.destination);
            }).catch(() => { this.node = null; });
        }

        push(samples, rate) {
            status.soundSamples += samples.length;
            for (let i = 0; i < samples.length; ++i) {
                const v = Math.abs(samples[i]);
                if (v > status.soundPeak) status.soundPeak = v;
            }
            if (this.node) this.node.port.postMessage({samples, rate, outputRate: this.context.sampleRate});
        }

        clear() {
            if (this.node) this.node.port.postMessage({clear: true});
        }
    }

    // One run of LOADER.EXE in a fresh emulator.
    class Show {
        constructor(files, sound) {
            this.files = files;
            this.sound = sound;
            this.ci = null;
            this.shown = false;
            this.escSent = false;
            this.ended = false;
            this.stopped = false;
            this.image = null;
        }

        async start() {
            setState('starting', [text('span', 'starting DOS')]);
            // The emulator takes the buffers over: it gets copies.
            this.ci = await emulators.dosboxWorker([
                {dosboxConf: this.files.conf, jsdosConf: {version: emulators.version}},
                {path: kExe, contents: this.files.exe.slice()},
            ]);
            if (this.stopped) {
                this.ci.exit();
                return;
            }
            const events = this.ci.events();
            events.onFrame((rgb, rgba) => this.draw(rgb, rgba));
            events.onSoundPush((samples) => this.sound.push(samples, this.ci.soundFrequency() || 44100));
            events.onExit(() => this.finish());
        }

        draw(rgb, rgba) {
            const width = this.ci.width(), height = this.ci.height();
            if (!this.shown) {
                if (width !== kGraphics.width || height !== kGraphics.height) return;
                this.shown = true;
                setState('showing');
            }
            if (!this.image || this.image.width !== width || this.image.height !== height) {
                display.width = width;
                display.height = height;
                this.image = context2d.createImageData(width, height);
            }
            const out = this.image.data;
            const source = rgb || rgba;
            const step = rgb ? 3 : 4;
            for (let i = 0, o = 0; o < out.length; i += step, o += 4) {
                out[o] = source[i];
                out[o + 1] = source[i + 1];
                out[o + 2] = source[i + 2];
                out[o + 3] = 255;
            }
            context2d.putImageData(this.image, 0, 0);
        }

        // One Esc a show: the loader leaves it in the keyboard buffer and the
        // page's DOS takes exactly that one after it.
        esc() {
            if (!this.shown || this.escSent || this.ended) return;
            this.escSent = true;
            this.ci.sendKeyEvent(kEscKey, true);
            setTimeout(() => this.ci.sendKeyEvent(kEscKey, false), 60);
            setState('ending');
            this.watchForExit();
        }

        // The loader has ended when DOS is back at its batch file; the
        // emulator is paused a little later, once the last frame is in.
        async watchForExit() {
            while (!this.ended && !this.stopped) {
                await new Promise((resolve) => setTimeout(resolve, 250));
                if (this.ended || this.stopped) return;
                const program = await this.ci.getRunningProgram();
                if (!/^LOADER/i.test(program)) {
                    setTimeout(() => {
                        if (!this.stopped) this.ci.pause();
                    }, 500);
                    this.finish();
                }
            }
        }

        finish() {
            if (this.ended || this.stopped) return;
            this.ended = true;
            this.sound.clear();
            setState('ended');
        }

        stop() {
            this.stopped = true;
            this.sound.clear();
            if (this.ci) return this.ci.exit().catch(() => {});
            return Promise.resolve();
        }
    }

    let files = null;
    let sound = null;
    let show = null;
    let wanted = false;  // clicked before the emulator was ready

    async function startShow() {
        if (show) await show.stop();
        display.width = kGraphics.width;
        display.height = kGraphics.height;
        context2d.clearRect(0, 0, display.width, display.height);
        show = new Show(files, sound);
        try {
            if (sound.ready) await sound.ready;
            await show.start();
        } catch (e) {
            failed(e);
        }
    }

    function failed(error) {
        if (location.protocol === 'file:') {
            const command = text('code', 'python3 -m http.server');
            const address = text('code', 'http://localhost:8000/');
            setState('needs-server', [
                text('span', 'This page needs to be served by a web server: a browser does not let a page ' +
                    'opened from a file load the emulator.'),
                text('span', 'In this folder run'), command, text('span', 'and open'), address,
                text('small', 'or put the folder on any static web host.'),
            ]);
        } else {
            status.message = String(error && error.message || error);
            setState('error', [text('span', 'The emulator could not start.'), text('small', status.message)]);
        }
    }

    $('start').addEventListener('click', () => {
        if (!sound) sound = new Sound();
        if (status.state === 'ready') {
            startShow();
        } else {
            wanted = true;
            $('progress').textContent = 'starting as soon as the emulator is loaded';
        }
    });
    $('esc').addEventListener('click', () => show && show.esc());
    $('again').addEventListener('click', () => startShow());
    document.addEventListener('keydown', (e) => {
        if (e.key !== 'Escape' || !show) return;
        e.preventDefault();
        show.esc();
    });

    async function load() {
        emulators.pathPrefix = 'emulator/';
        const [conf, exe] = await Promise.all([
            fetchBytes('dosbox.conf'), fetchBytes(kExe),
            emulators.wasmModules().then((modules) => modules.dosbox()),
        ]);
        files = {conf: new TextDecoder().decode(conf), exe};
    }

    setState('loading');
    load().then(() => {
        setState('ready');
        $('progress').textContent = 'with sound; Esc ends it';
        if (wanted) startShow();
    }, failed);
})();
