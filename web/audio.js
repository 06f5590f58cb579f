// The page's sound: an AudioWorklet processor that plays the machine's
// samples (signed 16-bit, mono, posted a frame at a time) from a ring.
// The page runs its frames by the audio clock, so the ring neither fills
// nor empties over time; it starts TARGET_FRAMES ahead, and when it holds
// more than MAX_FRAMES (the page was held up) the oldest samples are dropped.
const TARGET_FRAMES = 3;
const MAX_FRAMES = 8;

class LumavoxOutput extends AudioWorkletProcessor {
    constructor() {
        super();
        this.ring = new Float32Array(1 << 15);
        this.read = 0;
        this.queued = 0;
        this.perFrame = sampleRate / 60;
        this.started = false;
        this.port.onmessage = (event) => this.take(event.data);
    }

    // An Int16Array of one frame's samples, or null to drop what is queued.
    take(samples) {
        if (samples === null) {
            this.queued = 0;
            this.started = false;
            return;
        }
        const mask = this.ring.length - 1;
        let write = (this.read + this.queued) & mask;
        for (let i = 0; i < samples.length; i++) {
            this.ring[write] = samples[i] / 32768;
            write = (write + 1) & mask;
        }
        this.queued = Math.min(this.queued + samples.length, this.ring.length);
        const max = MAX_FRAMES * this.perFrame;
        if (this.queued > max) {
            const drop = Math.ceil(this.queued - TARGET_FRAMES * this.perFrame);
            this.read = (this.read + drop) & mask;
            this.queued -= drop;
        }
    }

    process(inputs, outputs) {
        const out = outputs[0][0];
        // Playing begins once the ring holds its start: a late frame then
        // does not leave a gap.
        if (!this.started && this.queued >= TARGET_FRAMES * this.perFrame) this.started = true;
        const mask = this.ring.length - 1;
        const n = this.started ? Math.min(out.length, this.queued) : 0;
        for (let i = 0; i < n; i++) {
            out[i] = this.ring[this.read];
            this.read = (this.read + 1) & mask;
        }
        out.fill(0, n);
        this.queued -= n;
        if (n < out.length) this.started = false;
        for (let c = 1; c < outputs[0].length; c++) outputs[0][c].set(out);
        return true;
    }
}

registerProcessor('lumavox-output', LumavoxOutput);
