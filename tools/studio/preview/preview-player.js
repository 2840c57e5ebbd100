// The page's side of the studio preview: it hands the panel's canvas to the preview's
// worker (preview-worker.js over the preview module) and talks to it with messages. The
// worker's script is given as text (the module's text, then the worker's), so that the
// page works from a single file and from file://.
'use strict';

// A COLORREF (0x00BBGGRR), as the package holds the background, from "#RRGGBB".
function colorrefOfHex(hex) {
  const match = /^#?([0-9a-fA-F]{6})$/.exec(hex);
  if (!match) return null;
  const rgb = parseInt(match[1], 16);
  return ((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF);
}

class KaleidraPreviewPlayer {
  // `canvas`: a <canvas> not yet drawn on; `workerSource`: the worker's script as text;
  // `audio`: {context: an AudioContext, worklet: preview-audio.js as text}, or none for a
  // preview without sound. The context's rate is the page's choice: at a sound's own
  // rate its samples reach the output as they are.
  constructor(canvas, workerSource, audio) {
    this.canvas = canvas;
    this.listeners = new Map();
    this.snapshots = new Map();
    this.nextSnapshot = 1;
    this.steps = 0;
    this.midiOutput = null;
    const url = URL.createObjectURL(new Blob([workerSource], { type: 'text/javascript' }));
    this.worker = new Worker(url);
    URL.revokeObjectURL(url);
    const workerReady = new Promise((resolve) => this.once('ready', resolve));
    this.worker.onmessage = (event) => this.receive(event.data);
    const offscreen = canvas.transferControlToOffscreen();
    this.worker.postMessage({ type: 'canvas', canvas: offscreen }, [offscreen]);
    this.audio = null;
    this.ready = this.connectAudio(audio).then(() => workerReady);
  }

  // The worklet node between the worker and the context's destination, talking to the
  // worker through a port of their own; the worker learns from its message whether there
  // is sound, before it starts.
  async connectAudio(audio) {
    if (!audio || !audio.context || !audio.context.audioWorklet) {
      this.worker.postMessage({ type: 'audio', port: null });
      return;
    }
    // A page from file:// has an opaque origin, from which the worklet takes no blob: URL;
    // a data: URL it takes.
    const url = 'data:text/javascript;base64,' + btoa(unescape(encodeURIComponent(audio.worklet)));
    await audio.context.audioWorklet.addModule(url);
    const node = new AudioWorkletNode(audio.context, 'kaleidra-voices', { numberOfInputs: 0, outputChannelCount: [2] });
    node.connect(audio.context.destination);
    const channel = new MessageChannel();
    node.port.postMessage({ type: 'worker', port: channel.port1 }, [channel.port1]);
    this.worker.postMessage({ type: 'audio', port: channel.port2 }, [channel.port2]);
    this.audio = { context: audio.context, node };
  }

  // What the output plays over the next `frames` frames: {left, right} (Float32Arrays).
  record(frames) {
    if (!this.audio) return Promise.resolve(null);
    return new Promise((resolve) => {
      const port = this.audio.node.port;
      const previous = port.onmessage;
      port.onmessage = (event) => {
        if (event.data.type !== 'recorded') return;
        port.onmessage = previous;
        const join = (blocks) => {
          const all = new Float32Array(blocks.reduce((sum, block) => sum + block.length, 0));
          let at = 0;
          for (const block of blocks) { all.set(block, at); at += block.length; }
          return all;
        };
        resolve({ left: join(event.data.left), right: join(event.data.right) });
      };
      port.postMessage({ type: 'record', frames });
    });
  }

  // The page's MIDI output (a Web MIDI MIDIOutput), or none: the preview plays the saver's
  // pieces through it from the next start (at once when the saver plays already).
  midi(output) {
    this.midiOutput = output || null;
    this.worker.postMessage({ type: 'midi', available: !!this.midiOutput });
  }

  // A message from the worker's MIDI device, stamped with the worker's absolute time: the
  // output takes the page's own clock.
  sendMidi(message) {
    if (!this.midiOutput) return;
    try {
      this.midiOutput.send(message.message, message.at - performance.timeOrigin);
    } catch (error) {
      // A port unplugged while the piece plays: the piece goes on without it.
    }
  }

  receive(message) {
    if (message.type === 'midi') { this.sendMidi(message); return; }
    if (message.type === 'midiClear') {
      if (this.midiOutput && typeof this.midiOutput.clear === 'function') this.midiOutput.clear();
      return;
    }
    if (message.type === 'step') this.steps = message.steps;
    if (message.type === 'snapshot') {
      const resolve = this.snapshots.get(message.id);
      this.snapshots.delete(message.id);
      if (resolve) resolve({ ...message, pixels: new Uint8Array(message.pixels) });
      return;
    }
    for (const listener of this.listeners.get(message.type) || []) listener(message);
  }

  on(type, listener) {
    if (!this.listeners.has(type)) this.listeners.set(type, new Set());
    this.listeners.get(type).add(listener);
    return () => this.listeners.get(type).delete(listener);
  }

  once(type, listener) {
    const off = this.on(type, (message) => { off(); listener(message); });
  }

  // Reads the saver (a .scr or .exe as the page would download it); resolves with
  // {status, message}: status 0 when the player's reader took it.
  open(bytes) {
    const copy = bytes.slice().buffer;
    return new Promise((resolve) => {
      this.once('opened', resolve);
      this.worker.postMessage({ type: 'open', bytes: copy }, [copy]);
    });
  }

  // The screen's size in pixels; the canvas is that size and CSS scales it down.
  size(width, height) { this.worker.postMessage({ type: 'size', width, height }); }

  // The form's defaults over the package's (manifest keys, integers); `apply` starts the
  // scheduler again with them, so that the next picture follows them. Resolves with the
  // settings in force.
  settings(values, apply) {
    return new Promise((resolve) => {
      this.once('settings', (message) => resolve(message.values));
      this.worker.postMessage({ type: 'settings', values, apply: !!apply });
    });
  }

  background(hex) {
    const colorref = colorrefOfHex(hex);
    if (colorref !== null) this.worker.postMessage({ type: 'background', colorref });
  }

  // Starts the saver as its window would; a seed makes the order and the effects
  // repeatable.
  start(seed) { this.worker.postMessage(seed === undefined ? { type: 'start' } : { type: 'start', seed }); }
  next() { this.worker.postMessage({ type: 'next' }); }
  pause() { this.worker.postMessage({ type: 'pause' }); }
  play() { this.worker.postMessage({ type: 'play' }); }
  close() { this.worker.postMessage({ type: 'close' }); }

  // Resolves when `count` picture steps have finished since the saver was opened.
  stepsDone(count) {
    if (this.steps >= count) return Promise.resolve(this.steps);
    return new Promise((resolve) => {
      const off = this.on('step', (message) => {
        if (message.steps >= count) { off(); resolve(message.steps); }
      });
    });
  }

  // The canvas's pixels as they stand: {width, height, pixels (RGBA), stepRunning, steps}.
  snapshot() {
    const id = this.nextSnapshot++;
    return new Promise((resolve) => {
      this.snapshots.set(id, resolve);
      this.worker.postMessage({ type: 'snapshot', id });
    });
  }
}

if (typeof module !== 'undefined') module.exports = { KaleidraPreviewPlayer, colorrefOfHex };
