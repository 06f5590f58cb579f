// The benchmark page's run: the machine alone, no canvas and no sound
// device, the samples taken after every frame at the audio unit's first
// rate, as lumavox-bench runs it natively, on the faithful machine
// (?machine=line for the other, as lumavox-bench without --faithful). The
// line it prints:
//   lumavox-web: N frames, F fps
import { WebMachine } from './machine.js';

const WARM_UP_FRAMES = 600;

const result = document.getElementById('result');
function report(line) {
    console.log(line);
    result.textContent = line;
}

const params = new URLSearchParams(location.search);
const romUrl = params.get('rom') || 'demo.nes';
const frames = Number(params.get('frames') || 6000);
const machine = await WebMachine.open(createLumavox);
machine.chooseMachine(params.get('machine') === 'line' ? 'line' : 'faithful');
const response = await fetch(romUrl);
const name = romUrl.split('/').pop();
if (!response.ok || !machine.load(new Uint8Array(await response.arrayBuffer()), name)) {
    report('lumavox-web: ' + (response.ok ? machine.message().text : 'File not found: ' + name));
} else {
    for (let i = 0; i < WARM_UP_FRAMES; i++) machine.runFrame();
    const start = performance.now();
    for (let i = 0; i < frames; i++) {
        machine.runFrame();
        machine.samples();
    }
    const seconds = (performance.now() - start) / 1000;
    report(`lumavox-web: ${frames} frames, ${Math.round(frames / seconds)} fps`);
}
