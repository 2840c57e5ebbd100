// The studio preview's worker: it runs the player's own scheduler, slide step and effects
// (the preview module, kaleidra-preview.js, whose text comes before this one in the
// worker's script) and draws on the panel's canvas, handed over as an OffscreenCanvas, so
// that decoding a large picture never holds the page.
//
// Every call into the module goes through one queue: a call that runs a slide step
// suspends at each pause of its effect and the module takes no other call until it has
// finished. The saver window's timers are periodic timers here; a timer's ticks coalesce
// while it waits, as WM_TIMER messages do, and a kill drops its waiting tick.
'use strict';

const TIMER_PICTURE = 257;

let module = null;
let canvas = null;
let context = null;
const timers = new Map();      // timer id -> interval handle
const queue = [];              // {kind, ...} waiting for the module
let calling = false;           // a call into the module is under way
let paused = false;            // the panel's pause: no tick, and an effect stops at its next pause
let heldWakeUp = null;         // the pause that waits for "play"
let paceDeadline = 0;          // when the last effect pause was due (performance.now())
let stepsDone = 0;             // picture steps finished since the last "open"
let stepRunning = false;

const resume = new MessageChannel();
const resumeWaiting = [];
resume.port1.onmessage = () => { const wake = resumeWaiting.shift(); if (wake) wake(); };

function post(message, transfer) { self.postMessage(message, transfer || []); }

// An effect's pause keeps the effect's own pace: each pause is due its length after the
// one before (or after now when the step fell behind by more than a frame's time), so
// that the timer's coarse granularity does not stretch an effect made of many 2 ms
// pauses. A pause already due yields to the event loop through a message, which the
// browser does not delay.
function hostPause(milliseconds, wakeUp) {
  const now = performance.now();
  const base = now - paceDeadline < 20 ? paceDeadline : now;
  paceDeadline = base + milliseconds;
  const wait = paceDeadline - now;
  const wake = () => {
    if (paused) { heldWakeUp = wakeUp; return; }
    wakeUp();
  };
  if (wait >= 1) {
    setTimeout(wake, wait);
  } else {
    resumeWaiting.push(wake);
    resume.port2.postMessage(0);
  }
}

function hostPut(rgba, x, y, width, height) {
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

function callAsync(name, types, values) {
  return Promise.resolve(module.ccall(name, null, types, values, { async: true }));
}

async function run(job) {
  switch (job.kind) {
    case 'open': {
      const bytes = job.bytes;
      const pointer = module._malloc(Math.max(bytes.length, 1));
      module.HEAPU8.set(bytes, pointer);
      const status = module._kp_open(pointer, bytes.length);
      module._free(pointer);
      stepsDone = 0;
      post({ type: 'opened', status, message: status === 0 ? '' : module.UTF8ToString(module._kp_status_message(status)) });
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
      if (job.apply) module._kp_apply_settings();
      post({ type: 'settings', values: currentSettings() });
      break;
    case 'background':
      module._kp_set_background(job.colorref >>> 0);
      break;
    case 'start':
      await step(() => callAsync('kp_start', ['number', 'number'], [job.seeded ? 1 : 0, job.seed >>> 0]));
      post({ type: 'settings', values: currentSettings() });
      break;
    case 'tick':
      if (job.id === TIMER_PICTURE) await step(() => callAsync('kp_tick', ['number'], [job.id]));
      else await callAsync('kp_tick', ['number'], [job.id]);
      break;
    case 'close':
      module._kp_close();
      for (const id of [...timers.keys()]) hostKillTimer(id);
      break;
    default:
      break;
  }
}

async function step(call) {
  stepRunning = true;
  paceDeadline = 0;
  try {
    await call();
  } finally {
    stepRunning = false;
  }
  stepsDone += 1;
  post({ type: 'step', steps: stepsDone });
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
    case 'pause': paused = true; break;
    case 'play':
      paused = false;
      if (heldWakeUp) { const wake = heldWakeUp; heldWakeUp = null; wake(); }
      pump();
      break;
    case 'close': enqueue({ kind: 'close' }); break;
    case 'snapshot': snapshot(message.id); break;
    default: break;
  }
};

// eslint-disable-next-line no-undef
loadKaleidraPreview({
  kp_host_put: hostPut,
  kp_host_pause: hostPause,
  kp_host_set_timer: hostSetTimer,
  kp_host_kill_timer: hostKillTimer,
}).then((loaded) => {
  module = loaded;
  post({ type: 'ready' });
  pump();
});
