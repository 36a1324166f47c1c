// sound.js - the page's audio worklet: plays the emulator's samples in the
// order they come, resampled to the output's rate when it differs.  A
// queue that grows past a quarter of a second (the tab was in the
// background, say) is cut to its newest part so the sound stays with the
// picture; when it runs dry the output is silent until more comes.
class LoaderSound extends AudioWorkletProcessor {
    constructor() {
        super();
        this.queue = [];
        this.queued = 0;
        this.position = 0;  // in the first block, in its own samples
        this.step = 1;
        this.port.onmessage = (e) => {
            if (e.data.clear) {
                this.queue = [];
                this.queued = 0;
                this.position = 0;
                return;
            }
            this.step = e.data.rate / e.data.outputRate;
            this.queue.push(e.data.samples);
            this.queued += e.data.samples.length;
            const limit = e.data.rate / 4;
            while (this.queued - this.queue[0].length > limit) {
                this.queued -= this.queue.shift().length;
                this.position = 0;
            }
        };
    }

    process(inputs, outputs) {
        const out = outputs[0][0];
        for (let i = 0; i < out.length; ++i) {
            while (this.queue.length && this.position >= this.queue[0].length) {
                this.position -= this.queue[0].length;
                this.queued -= this.queue.shift().length;
            }
            if (!this.queue.length) {
                out.fill(0, i);
                break;
            }
            out[i] = this.queue[0][Math.floor(this.position)];
            this.position += this.step;
        }
        return true;
    }
}

registerProcessor('loader-sound', LoaderSound);
