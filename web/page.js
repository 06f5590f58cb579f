// The page around the player: gives it the ROM (?rom=URL, else the bundled
// demo) and the machine (?machine=line, else the faithful one) from the
// address before it starts, and wires the page's controls to it: the ROM and
// state files, a ROM dropped on the page, the Machine control (which the
// address keeps for the next visit), Reset and Power (for a screen without
// keys), the machine running and the version.
const player = document.getElementById('player');
const params = new URLSearchParams(location.search);
if (params.get('rom')) player.setAttribute('rom', params.get('rom'));
if (params.get('machine') !== null) player.setAttribute('machine', params.get('machine'));

const machineChoice = document.getElementById('machine');
const machineRunning = document.getElementById('machine-running');
function showMachine() {
    machineChoice.value = player.runningMachine;
    machineRunning.textContent = 'Running on the ' + player.runningMachine + ' machine';
}
player.addEventListener('machinechange', showMachine);
player.addEventListener('ready', () => {
    showMachine();
    document.getElementById('version').textContent = 'lumavox ' + player.version;
});

function keepMachineInAddress(name) {
    const url = new URL(location.href);
    if (name === 'line') url.searchParams.set('machine', name);
    else url.searchParams.delete('machine');
    history.replaceState(null, '', url);
}
machineChoice.addEventListener('change', () => {
    const name = machineChoice.value;
    keepMachineInAddress(name);
    player.setAttribute('machine', name);
    // The pad's keys go to the game, not to the control.
    machineChoice.blur();
});

document.getElementById('rom-file').addEventListener('change', (e) => {
    player.loadRomFile(e.target.files[0]);
    e.target.value = '';
});
document.getElementById('state-file').addEventListener('change', (e) => {
    player.loadStateFile(e.target.files[0]);
    e.target.value = '';
});
document.getElementById('save-state').addEventListener('click', () => {
    const { name, bytes } = player.saveState();
    const link = document.createElement('a');
    link.href = URL.createObjectURL(new Blob([bytes], { type: 'application/octet-stream' }));
    link.download = name;
    link.click();
    setTimeout(() => URL.revokeObjectURL(link.href), 0);
});

document.getElementById('reset').addEventListener('click', () => player.reset());
document.getElementById('power').addEventListener('click', () => player.powerOn());

// A file dropped anywhere on the page is a ROM.
document.addEventListener('dragover', (e) => {
    e.preventDefault();
    document.body.classList.add('dragging');
});
document.addEventListener('dragleave', () => document.body.classList.remove('dragging'));
document.addEventListener('drop', (e) => {
    e.preventDefault();
    document.body.classList.remove('dragging');
    player.loadRomFile(e.dataTransfer.files[0]);
});

// For scripts that drive the page (its tests), read only: the frames run
// since the ROM was loaded (or the machine was chosen), the machine that
// runs, whether the machine is paused and whether the sound plays.
window.lumavox = {
    get frames() { return player.frames; },
    get machine() { return player.runningMachine; },
    get paused() { return player.paused; },
    get soundRunning() { return player.soundRunning; },
};
