// The studio preview's worker: it runs the player's own scheduler, slide step, effects and
// MP3 player (the preview module, kaleidra-preview.js, whose text comes before this one
// in the worker's script) and draws on the panel's canvas, handed over as an
// OffscreenCanvas, so that decoding a large picture never holds the page. The sound
// goes to the page's AudioWorklet through a message port the page hands over; MIDI goes
// to the page, which holds the Web MIDI output.
//
// The saver's window is a thread of the module with a queue of messages; the module's
// threads are cooperative and go on whenever kp_run is called: after every event here
// and when the first waiting thread's time is up. The worker gives the window one message
// at a time and waits for kp_host_done before the next job, so that nothing changes
// under a slide step. The window's timers are periodic timers here; a timer's ticks
// coalesce while they wait, as WM_TIMER messages do, and a kill drops a waiting tick.
'use strict';

const TIMER_PICTURE = 257;

let module = null;
let canvas = null;
let context = null;
const timers = new Map();      // timer id -> interval handle
const queue = [];              // {kind, ...} waiting for the module
let calling = false;           // a call into the module is under way
let paused = false;            // the panel's pause: no tick, and the threads stop where they wait
let started = false;           // a scheduler runs (from "start" to the next "open" or "close")
let stepsDone = 0;             // picture steps finished since the last "open"
let stepRunning = false;
let stepPuts = 0;              // rectangles put on the canvas during the step under way
let audioPort = null;          // to the page's AudioWorklet
const done = new Map();        // window message kind -> resolve of the job that waits for it

// The window thread's messages (saver/web/PreviewExports.cpp).
const MESSAGE_OPEN = 1, MESSAGE_START = 2, MESSAGE_TICK = 3, MESSAGE_APPLY = 4, MESSAGE_CLOSE = 5;

function post(message, transfer) { self.postMessage(message, transfer || []); }

// The threads go on now, and again when the first waiting one's time is up; a time
// already up comes back through a message, which the browser does not delay as it does
// nested timers.
let runTimer = null;
const runSoon = new MessageChannel();
runSoon.port1.onmessage = () => runThreads();
function runThreads() {
  if (!module || paused) return;
  if (runTimer !== null) { clearTimeout(runTimer); runTimer = null; }
  module._kp_run();
  const due = module._kp_next_run();
  if (due < 0) return;
  const wait = due - performance.now();
  if (wait >= 1) runTimer = setTimeout(() => { runTimer = null; runThreads(); }, wait);
  else runSoon.port2.postMessage(0);
}

function hostDone(kind, result) {
  const resolve = done.get(kind);
  done.delete(kind);
  if (resolve) resolve(result);
}

// Gives the window thread a message and resolves with its answer once handled.
function windowMessage(kind, first, second) {
  return new Promise((resolve) => {
    done.set(kind, resolve);
    module._kp_post(kind, first >>> 0, second >>> 0);
    runThreads();
  });
}

function hostPlay(voice, id, samples, channels, rate) {
  if (audioPort) audioPort.postMessage({ type: 'play', voice, id, samples, channels, rate }, [samples.buffer]);
}

function hostStop(voice) {
  if (audioPort) audioPort.postMessage({ type: 'stop', voice });
}

// MIDI to the page's output, which the page holds (workers have no Web MIDI): the time
// goes as the clock's absolute milliseconds, which the page turns into its own.
function hostMidiSend(message, at) {
  post({ type: 'midi', message, at: performance.timeOrigin + at }, [message.buffer]);
}

function hostMidiClear() { post({ type: 'midiClear' }); }

function hostPut(rgba, x, y, width, height) {
  ++stepPuts;
  if (!context) return;
  const pixels = new ImageData(new Uint8ClampedArray(rgba.buffer, rgba.byteOffset, rgba.length), width, height);
  context.putImageData(pixels, x, y);
}

function hostSetTimer(id, milliseconds) {
  hostKillTimer(id);
  timers.set(id, setInterval(() => enqueueTick(id), milliseconds));
  return true;
}

function hostKillTimer(id) {
  const handle = timers.get(id);
  if (handle !== undefined) clearInterval(handle);
  timers.delete(id);
  for (let i = queue.length - 1; i >= 0; --i) {
    if (queue[i].kind === 'tick' && queue[i].id === id && !queue[i].forced) queue.splice(i, 1);
  }
}

function enqueueTick(id, forced) {
  if (!forced && queue.some((job) => job.kind === 'tick' && job.id === id)) return;
  queue.push({ kind: 'tick', id, forced: !!forced });
  pump();
}

function enqueue(job) {
  queue.push(job);
  pump();
}

// Runs the queue's jobs one after the other; a job that suspended resumes in later
// tasks, and the next job waits for it.
async function pump() {
  if (calling || !module) return;
  calling = true;
  try {
    while (queue.length > 0) {
      if (paused && queue[0].kind === 'tick') break;
      const job = queue.shift();
      await run(job);
    }
  } finally {
    calling = false;
  }
}

async function run(job) {
  switch (job.kind) {
    case 'open': {
      const bytes = job.bytes;
      const pointer = module._malloc(Math.max(bytes.length, 1));
      module.HEAPU8.set(bytes, pointer);
      // The window thread frees the copy.
      const status = await windowMessage(MESSAGE_OPEN, pointer, bytes.length);
      stepsDone = 0;
      started = false;
      post({ type: 'opened', status, message: status === 0 ? '' : module.UTF8ToString(module._kp_status_message(status)),
        music: status === 0 ? module._kp_music_count() : 0 });
      break;
    }
    case 'size':
      if (canvas) { canvas.width = job.width; canvas.height = job.height; }
      module._kp_resize(job.width, job.height);
      break;
    case 'settings':
      module._kp_clear_settings();
      for (const [key, value] of Object.entries(job.values || {})) {
        const length = module.lengthBytesUTF8(key) + 1;
        const pointer = module._malloc(length);
        module.stringToUTF8(key, pointer, length);
        const known = module._kp_set_setting(pointer, value | 0);
        module._free(pointer);
        if (!known) post({ type: 'problem', message: `no default is called ${key}` });
      }
      if (job.apply) await windowMessage(MESSAGE_APPLY, 0, 0);
      post({ type: 'settings', values: currentSettings() });
      break;
    case 'background':
      module._kp_set_background(job.colorref >>> 0);
      break;
    case 'midi':
      // A scheduler already under way starts again, so that its music player is made.
      module._kp_set_midi(job.available ? 1 : 0);
      if (started) await windowMessage(MESSAGE_APPLY, 0, 0);
      break;
    case 'start':
      started = true;
      await step(() => windowMessage(MESSAGE_START, job.seeded ? 1 : 0, job.seed));
      post({ type: 'settings', values: currentSettings() });
      break;
    case 'tick':
      if (job.id === TIMER_PICTURE) await step(() => windowMessage(MESSAGE_TICK, job.id, 0));
      else await windowMessage(MESSAGE_TICK, job.id, 0);
      break;
    case 'close':
      started = false;
      await windowMessage(MESSAGE_CLOSE, 0, 0);
      for (const id of [...timers.keys()]) hostKillTimer(id);
      break;
    default:
      break;
  }
}

async function step(call) {
  stepRunning = true;
  stepPuts = 0;
  try {
    await call();
  } finally {
    stepRunning = false;
  }
  stepsDone += 1;
  post({ type: 'step', steps: stepsDone, puts: stepPuts });
}

const SETTING_KEYS = ['redraw_speed', 'sound_pause', 'resize', 'shuffle', 'mute', 'mute_music', 'sound_shuffle',
  'use_effects'];

function currentSettings() {
  const pointer = module._kp_settings() >> 2;
  const values = {};
  SETTING_KEYS.forEach((key, i) => { values[key] = module.HEAP32[pointer + i]; });
  return values;
}

// The canvas as it stands, for the tests and the panel: the RGBA pixels.
function snapshot(id) {
  const pixels = context ? context.getImageData(0, 0, canvas.width, canvas.height).data : new Uint8ClampedArray(0);
  post({ type: 'snapshot', id, width: canvas ? canvas.width : 0, height: canvas ? canvas.height : 0,
    stepRunning, steps: stepsDone, pixels: pixels.buffer }, [pixels.buffer]);
}

self.onmessage = (event) => {
  const message = event.data;
  switch (message.type) {
    case 'canvas':
      canvas = message.canvas;
      context = canvas.getContext('2d', { alpha: false });
      break;
    case 'open': enqueue({ kind: 'open', bytes: new Uint8Array(message.bytes) }); break;
    case 'size': enqueue({ kind: 'size', width: message.width, height: message.height }); break;
    case 'settings': enqueue({ kind: 'settings', values: message.values, apply: !!message.apply }); break;
    case 'background': enqueue({ kind: 'background', colorref: message.colorref }); break;
    case 'start': enqueue({ kind: 'start', seeded: message.seed !== undefined, seed: message.seed || 0 }); break;
    case 'next': enqueueTick(TIMER_PICTURE, true); break;
    case 'audio':
      // The page's audio output: its port, or none when it has none.
      audioPort = message.port || null;
      if (audioPort) {
        audioPort.onmessage = (event) => {
          if (event.data.type === 'played' && module) { module._kp_played(event.data.voice, event.data.id); runThreads(); }
        };
      }
      break;
    case 'midi': enqueue({ kind: 'midi', available: !!message.available }); break;
    case 'pause':
      paused = true;
      if (module) module._kp_midi_pause(1);
      break;
    case 'play':
      paused = false;
      if (module) module._kp_midi_pause(0);
      runThreads();
      pump();
      break;
    case 'close': enqueue({ kind: 'close' }); break;
    case 'snapshot': snapshot(message.id); break;
    // Full screen's input goes to the screen-saver library's rules at once, even while a
    // slide step runs: they only compare.
    case 'fullScreen': if (module) module._kp_full_screen(message.x, message.y); break;
    case 'input':
      if (module && module._kp_full_screen_input(message.kind, message.x, message.y)) post({ type: 'endFullScreen' });
      break;
    default: break;
  }
};

// eslint-disable-next-line no-undef
loadKaleidraPreview({
  kp_host_put: hostPut,
  kp_host_set_timer: hostSetTimer,
  kp_host_kill_timer: hostKillTimer,
  kp_host_done: hostDone,
  kp_host_play: hostPlay,
  kp_host_stop: hostStop,
  kp_host_midi_send: hostMidiSend,
  kp_host_midi_clear: hostMidiClear,
}).then((loaded) => {
  module = loaded;
  // The page says first whether it has sound ('audio' comes before 'ready' is answered).
  if (!module._kp_init(audioPort ? 1 : 0)) post({ type: 'problem', message: 'the preview\'s window could not start' });
  post({ type: 'ready' });
  pump();
});
