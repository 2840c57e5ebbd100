// The studio's preview panel: the saver as the player shows it, on a screen of a chosen
// size (scaled down to the panel), with play, pause, next picture and full screen. The
// page hands it the saver it would download (show), the form's defaults and background
// as they change (defaults, background), and the texts of the worker's script and of
// the audio worklet. The saver's MIDI pieces play through the first Web MIDI output.
// Needs preview-player.js.
'use strict';

const PREVIEW_SCREENS = [
  { label: '1920 x 1080', width: 1920, height: 1080 },
  { label: '1366 x 768', width: 1366, height: 768 },
  { label: '1024 x 768', width: 1024, height: 768 },
  { label: '3840 x 2160', width: 3840, height: 2160 },
];

// Input kinds of the full screen's rules (kp_full_screen_input).
const INPUT_KEY = 0, INPUT_MOVE = 4;

function createPreviewPanel(container, { workerSource, workletSource }) {
  container.classList.add('kaleidra-preview');
  container.innerHTML = `
    <div class="preview-controls" role="toolbar" aria-label="Preview">
      <label>Screen <select class="preview-screen"></select></label>
      <span class="preview-custom" hidden>
        <label>Width <input class="preview-width" type="number" min="16" max="7680" value="800"></label>
        <label>Height <input class="preview-height" type="number" min="16" max="4320" value="600"></label>
      </span>
      <button type="button" class="preview-play" aria-pressed="true">Pause</button>
      <button type="button" class="preview-next">Next picture</button>
      <button type="button" class="preview-full">Full screen</button>
    </div>
    <div class="preview-stage"><canvas class="preview-canvas" role="img" aria-label="The saver as it plays"></canvas></div>
    <p class="preview-status" role="status" aria-live="polite"></p>`;
  const $ = (selector) => container.querySelector(selector);
  const select = $('.preview-screen'), custom = $('.preview-custom');
  for (const screen of PREVIEW_SCREENS) select.add(new Option(screen.label, `${screen.width}x${screen.height}`));
  select.add(new Option('Custom', 'custom'));
  const canvas = $('.preview-canvas'), stage = $('.preview-stage'), status = $('.preview-status');
  const playButton = $('.preview-play');

  let audio = null;
  try {
    const context = new AudioContext();
    audio = { context, worklet: workletSource };
  } catch (error) {
    audio = null;
  }
  const player = new KaleidraPreviewPlayer(canvas, workerSource, audio);
  let playing = true, started = false, defaults = {}, music = 0, midiOutput = null;

  // The saver's MIDI pieces play through the system's first MIDI output (on Windows, its
  // built-in synthesizer, as the saver itself plays them); without one, or when the
  // browser refuses, the panel says where they play. The browser is asked the first time
  // a saver with pieces is shown, so that a saver without any brings no permission prompt.
  function showMusicStatus() {
    if (music <= 0) status.textContent = '';
    else if (midiOutput) status.textContent = `MIDI music plays through ${midiOutput.name || 'the MIDI output'}.`;
    else status.textContent = 'MIDI music plays on Windows and in kaleidra play; the preview leaves it out.';
  }
  async function firstMidiOutput() {
    if (typeof navigator.requestMIDIAccess !== 'function') return null;
    try {
      const access = await navigator.requestMIDIAccess();
      return access.outputs.values().next().value || null;
    } catch (error) {
      return null;
    }
  }
  let midiRequest = null;
  function requestMidi() {
    if (!midiRequest) {
      midiRequest = firstMidiOutput().then((output) => {
        midiOutput = output;
        if (output) player.midi(output);
        showMusicStatus();
        return output;
      });
    }
    return midiRequest;
  }

  function screenSize() {
    if (select.value !== 'custom') {
      const [width, height] = select.value.split('x').map(Number);
      return { width, height };
    }
    const clamp = (input) => Math.max(16, Math.min(Number(input.max), Math.round(Number(input.value) || 0)));
    return { width: clamp($('.preview-width')), height: clamp($('.preview-height')) };
  }

  function applySize() {
    custom.hidden = select.value !== 'custom';
    const { width, height } = screenSize();
    player.size(width, height);
    stage.style.aspectRatio = `${width} / ${height}`;
  }

  function setPlaying(value) {
    playing = value;
    playButton.textContent = playing ? 'Pause' : 'Play';
    playButton.setAttribute('aria-pressed', String(playing));
    if (playing) { player.play(); if (audio) audio.context.resume(); } else { player.pause(); if (audio) audio.context.suspend(); }
  }

  select.addEventListener('change', applySize);
  $('.preview-width').addEventListener('change', applySize);
  $('.preview-height').addEventListener('change', applySize);
  playButton.addEventListener('click', () => setPlaying(!playing));
  $('.preview-next').addEventListener('click', () => player.next());

  // Full screen as the saver has it: the first key, click or move beyond the library's
  // slack ends it (the rules are the player's own, in the module).
  $('.preview-full').addEventListener('click', async (event) => {
    await stage.requestFullscreen();
    player.worker.postMessage({ type: 'fullScreen', x: event.screenX, y: event.screenY });
  });
  const input = (kind) => (event) => {
    if (document.fullscreenElement !== stage) return;
    event.preventDefault();
    player.worker.postMessage({ type: 'input', kind, x: event.screenX | 0, y: event.screenY | 0 });
  };
  const buttonKinds = { 0: 1, 1: 3, 2: 2 };  // left, middle, right
  stage.addEventListener('mousedown', (event) => input(buttonKinds[event.button] || 1)(event));
  stage.addEventListener('mousemove', input(INPUT_MOVE));
  document.addEventListener('keydown', input(INPUT_KEY));
  player.on('endFullScreen', () => { if (document.fullscreenElement) document.exitFullscreen(); });

  applySize();

  return {
    player,
    ready: player.ready,
    // Asks for the MIDI output now (show asks when the saver has pieces); resolves with
    // the output the pieces play through, or null.
    midiReady: requestMidi,
    // Shows the saver (the bytes of the .scr the page would download) from its start; a
    // seed repeats the order and the effects.
    async show(bytes, seed) {
      const opened = await player.open(bytes);
      if (opened.status !== 0) { status.textContent = `The preview cannot read the saver: ${opened.message}`; return false; }
      music = opened.music;
      showMusicStatus();
      if (music > 0) requestMidi();
      applySize();
      await player.settings(defaults, false);
      player.start(seed);
      started = true;
      if (!playing) player.pause();
      return true;
    },
    // The form's defaults (manifest keys, integers): the next picture follows them.
    defaults(values) {
      defaults = { ...values };
      return player.settings(defaults, started);
    },
    // "#RRGGBB": the next picture is laid on it.
    background(hex) { player.background(hex); },
    setPlaying,
  };
}

if (typeof module !== 'undefined') module.exports = { createPreviewPanel, PREVIEW_SCREENS };
