// What the preview's browser tests share: the fixtures (JPEGs made by ImageMagick, a
// saver built by the builder), the host's reference frames, chromium through
// playwright-core with a page holding the preview player, and pixel comparisons.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { createRequire } from 'node:module';

const require = createRequire(import.meta.url);
const { chromium } = require('playwright-core');

export const sourceDir = process.env.KALEIDRA_SOURCE_DIR;
const builder = process.env.KALEIDRA_BUILDER;
const reference = process.env.KALEIDRA_REFERENCE;
const moduleFile = process.env.KALEIDRA_PREVIEW_MODULE;

export function scratchDir(name) {
  return fs.mkdtempSync(path.join(os.tmpdir(), `kaleidra-preview-${name}-`));
}

export function run(program, args, options = {}) {
  return execFileSync(program, args, { stdio: ['ignore', 'pipe', 'pipe'], ...options });
}

// Writes saver.toml and its media into `dir` and builds `name`.scr there; `media` maps a
// file's path to the ImageMagick arguments that make it (or to its bytes).
export function buildSaver(dir, manifest, media) {
  for (const [file, make] of Object.entries(media)) {
    fs.mkdirSync(path.dirname(path.join(dir, file)), { recursive: true });
    if (Buffer.isBuffer(make)) fs.writeFileSync(path.join(dir, file), make);
    else run('convert', [...make, path.join(dir, file)]);
  }
  fs.writeFileSync(path.join(dir, 'saver.toml'), manifest);
  const saver = path.join(dir, 'saver.scr');
  run(builder, ['build', path.join(dir, 'saver.toml'), '--output', saver]);
  return saver;
}

// The host's frames for the saver: {width, height, steps: [{final, pauses}], pixels(n)}.
export function referenceFrames(saver, width, height, seed, steps, settings) {
  const out = scratchDir('reference');
  const pairs = Object.entries(settings).map(([key, value]) => `${key}=${value}`);
  run(reference, [saver, String(width), String(height), String(seed), String(steps), out, ...pairs]);
  const frames = JSON.parse(fs.readFileSync(path.join(out, 'frames.json'), 'utf8'));
  frames.pixels = (step) => new Uint8Array(fs.readFileSync(path.join(out, `step-${step}.rgba`)));
  return frames;
}

// FNV-1a over the bytes, as the reference program hashes its canvas.
export function fnv1a(bytes) {
  let hash = 2166136261;
  for (let i = 0; i < bytes.length; ++i) hash = Math.imul(hash ^ bytes[i], 16777619) >>> 0;
  return hash >>> 0;
}

// Where two RGBA images first differ and how many pixels do: null when they are equal.
export function pixelDifference(actual, expected, width) {
  if (actual.length !== expected.length) return `sizes differ: ${actual.length} and ${expected.length} bytes`;
  let first = -1, count = 0;
  for (let i = 0; i < actual.length; i += 4) {
    if (actual[i] !== expected[i] || actual[i + 1] !== expected[i + 1] || actual[i + 2] !== expected[i + 2] ||
        actual[i + 3] !== expected[i + 3]) {
      if (first < 0) first = i / 4;
      ++count;
    }
  }
  if (count === 0) return null;
  const at = (data) => Array.from(data.slice(first * 4, first * 4 + 4)).join(',');
  return `${count} pixels differ; the first at (${first % width}, ${Math.floor(first / width)}): ` +
         `${at(actual)} instead of ${at(expected)}`;
}

export function workerSource() {
  return fs.readFileSync(moduleFile, 'utf8') + '\n' +
         fs.readFileSync(path.join(sourceDir, 'tools/studio/preview/preview-worker.js'), 'utf8');
}

// Debian's chromium, headless, with a page from file:// that holds the preview player
// (window.preview) over a canvas of the given size.
// With `sampleRate`, the page has sound: an AudioContext at that rate and the preview's
// worklet (preview-audio.js).
export async function openPreviewPage({ width = 640, height = 480, html, sampleRate } = {}) {
  const browser = await chromium.launch({ executablePath: '/usr/bin/chromium',
    args: ['--no-sandbox', '--autoplay-policy=no-user-gesture-required'] });
  const page = await browser.newPage();
  const dir = scratchDir('page');
  const file = path.join(dir, 'preview.html');
  fs.writeFileSync(file, html || `<!doctype html><meta charset="utf-8"><title>preview</title>
<canvas id="screen" width="${width}" height="${height}"></canvas>`);
  await page.goto(`file://${file}`);
  await page.addScriptTag({ content: fs.readFileSync(path.join(sourceDir, 'tools/studio/preview/preview-player.js'), 'utf8') });
  const worklet = fs.readFileSync(path.join(sourceDir, 'tools/studio/preview/preview-audio.js'), 'utf8');
  await page.evaluate(async ([source, workletSource, rate]) => {
    const audio = rate ? { context: new AudioContext({ sampleRate: rate }), worklet: workletSource } : null;
    window.preview = new KaleidraPreviewPlayer(document.getElementById('screen'), source, audio);
    await window.preview.ready;
    if (audio) await audio.context.resume();
  }, [workerSource(), worklet, sampleRate || 0]);
  return { browser, page };
}

// Opens the saver in the page's player; rejects with the reader's words when it fails.
export async function openSaver(page, saver) {
  const base64 = fs.readFileSync(saver).toString('base64');
  const result = await page.evaluate((text) => {
    const bytes = Uint8Array.from(atob(text), (c) => c.charCodeAt(0));
    return window.preview.open(bytes);
  }, base64);
  if (result.status !== 0) throw new Error(`the preview did not read the saver: ${result.message}`);
}

// The 16-bit samples of a PCM WAV file's first channel, as the output's floats (s / 32768).
export function wavChannel(file) {
  const bytes = fs.readFileSync(file);
  let at = 12, format = null;
  while (at + 8 <= bytes.length) {
    const id = bytes.toString('ascii', at, at + 4), size = bytes.readUInt32LE(at + 4);
    if (id === 'fmt ') format = { channels: bytes.readUInt16LE(at + 10), rate: bytes.readUInt32LE(at + 12), bits: bytes.readUInt16LE(at + 22) };
    if (id === 'data') {
      if (!format || format.bits !== 16) throw new Error(`${file}: not 16-bit PCM`);
      const frames = Math.floor(size / (2 * format.channels));
      const samples = new Float32Array(frames);
      for (let i = 0; i < frames; ++i) samples[i] = bytes.readInt16LE(at + 8 + 2 * i * format.channels) / 32768;
      return { rate: format.rate, samples };
    }
    at += 8 + size + (size & 1);
  }
  throw new Error(`${file}: no data chunk`);
}

// Where `expected` begins in `recorded`, by their first samples above silence; -1 when
// the recording holds none.
export function alignment(recorded, expected) {
  const first = (data) => data.findIndex((value) => Math.abs(value) > 1e-4);
  const r = first(recorded), e = first(expected);
  return r < 0 || e < 0 ? -1 : r - e;
}

// A page from file:// with the preview panel over the given saver; window.panel is the
// panel and window.steps the worker's step reports ({steps, puts, at}). `initScript` runs
// in the page before its own scripts (a stand-in of a browser API).
export async function openPanelPage({ initScript } = {}) {
  const browser = await chromium.launch({ executablePath: '/usr/bin/chromium',
    args: ['--no-sandbox', '--autoplay-policy=no-user-gesture-required'] });
  const page = await browser.newPage({ viewport: { width: 1280, height: 900 } });
  if (initScript) await page.addInitScript(initScript);
  const dir = scratchDir('panel');
  const file = path.join(dir, 'panel.html');
  fs.writeFileSync(file, `<!doctype html><meta charset="utf-8"><title>panel</title>
<style>${fs.readFileSync(path.join(sourceDir, 'tools/studio/preview/preview.css'), 'utf8')}</style>
<div id="panel" style="width: 960px"></div>`);
  await page.goto(`file://${file}`);
  for (const script of ['preview-player.js', 'preview-panel.js']) {
    await page.addScriptTag({ content: fs.readFileSync(path.join(sourceDir, 'tools/studio/preview', script), 'utf8') });
  }
  const worklet = fs.readFileSync(path.join(sourceDir, 'tools/studio/preview/preview-audio.js'), 'utf8');
  await page.evaluate(async ([source, workletSource]) => {
    window.panel = createPreviewPanel(document.getElementById('panel'), { workerSource: source, workletSource });
    await window.panel.ready;
    window.steps = [];
    window.panel.player.on('step', (message) => window.steps.push({ ...message, at: performance.now() }));
  }, [workerSource(), worklet]);
  return { browser, page };
}

export async function showSaver(page, saver, seed) {
  const base64 = fs.readFileSync(saver).toString('base64');
  const shown = await page.evaluate(([text, seedValue]) => {
    const bytes = Uint8Array.from(atob(text), (c) => c.charCodeAt(0));
    return window.panel.show(bytes, seedValue);
  }, [base64, seed]);
  if (!shown) throw new Error('the panel did not show the saver');
}
