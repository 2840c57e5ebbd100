// The studio preview's figures in Debian's chromium (BENCHMARKS.md, "The studio's
// preview"): the time of each effect step at 1920 x 1080 (the copies between two pauses,
// the frame's changed part made RGBA and put on the canvas: one kp_run of the window
// thread), the slide step of a 3840 x 2160 picture on a 3840 x 2160 screen (effects
// off: the whole step is one kp_run), and the CPU the browser's processes take over 30 s
// of preview with effects every 3 s.
//
//   node bench/preview/preview_bench.mjs BUILDER PREVIEW_MODULE PLAYER_EXE
//
// playwright-core comes from tests/browser-preview/node_modules (scripts/setup.sh test).
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const require = createRequire(path.join(root, 'tests/browser-preview/package.json'));
const { chromium } = require('playwright-core');
const [builder, moduleFile, player] = process.argv.slice(2);
if (!player) { console.error('usage: preview_bench.mjs BUILDER PREVIEW_MODULE PLAYER_EXE'); process.exit(2); }

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'kaleidra-preview-bench-'));
function saver(name, size, count, defaults) {
  const dir = path.join(work, name);
  fs.mkdirSync(path.join(dir, 'pictures'), { recursive: true });
  const files = [];
  for (let i = 0; i < count; ++i) {
    const file = `pictures/p${i}.jpg`;
    execFileSync('convert', ['-size', size, '-seed', String(i + 1), 'plasma:fractal', '-quality', '90', path.join(dir, file)]);
    files.push(`"${file}"`);
  }
  fs.writeFileSync(path.join(dir, 'saver.toml'), `name = "${name}"\nfit = "3840x2160"\npictures = [${files.join(', ')}]\n[defaults]\n${defaults}\n`);
  execFileSync(builder, ['build', path.join(dir, 'saver.toml'), '--output', path.join(dir, 'saver.scr')],
               { env: { ...process.env, KALEIDRA_PLAYER: player } });
  return fs.readFileSync(path.join(dir, 'saver.scr')).toString('base64');
}

// Wraps kp_run to time each call made while a slide step runs: the first of a step is
// the slide step itself (extract, convert, load, place, compose), the others its effect's
// steps between pauses.
const timing = `
const benchSteps = [];
let benchCurrent = null;
const benchWrap = setInterval(() => {
  if (!module || module.benchWrapped) return;
  // The module's export replaces itself with the raw function at its first call: the
  // setter takes that in, the getter keeps handing out the timing wrapper.
  let run = module._kp_run;
  const timed = () => {
    const started = performance.now();
    run();
    if (stepRunning || benchCurrent) {
      if (!benchCurrent) { benchCurrent = []; benchSteps.push(benchCurrent); }
      benchCurrent.push(performance.now() - started);
    }
    if (!stepRunning) benchCurrent = null;
  };
  Object.defineProperty(module, '_kp_run', { get: () => timed, set: (raw) => { run = raw; } });
  module.benchWrapped = true;
  clearInterval(benchWrap);
}, 1);
self.addEventListener('message', (event) => {
  if (event.data.type === 'benchSteps') postMessage({ type: 'benchSteps', steps: benchSteps.splice(0) });
});
`;

async function page(browser, width, height) {
  const p = await browser.newPage();
  p.on('console', (message) => console.error(`page: ${message.text()}`));
  p.on('pageerror', (error) => console.error(`page: ${error}`));
  const file = path.join(work, 'bench.html');
  fs.writeFileSync(file, `<!doctype html><meta charset="utf-8"><canvas id="screen"></canvas>`);
  await p.goto(`file://${file}`);
  await p.addScriptTag({ content: fs.readFileSync(path.join(root, 'tools/studio/preview/preview-player.js'), 'utf8') });
  const source = fs.readFileSync(moduleFile, 'utf8') + '\n' +
                 fs.readFileSync(path.join(root, 'tools/studio/preview/preview-worker.js'), 'utf8') + timing;
  await p.evaluate(async ([text, w, h]) => {
    window.preview = new KaleidraPreviewPlayer(document.getElementById('screen'), text, null);
    await window.preview.ready;
    window.preview.size(w, h);
  }, [source, width, height]);
  return p;
}

async function play(p, base64, seconds) {
  return p.evaluate(async ([text, ms]) => {
    const bytes = Uint8Array.from(atob(text), (c) => c.charCodeAt(0));
    const opened = await window.preview.open(bytes);
    if (opened.status !== 0) throw new Error(`the preview did not read the saver: ${opened.message}`);
    window.preview.start(3);
    await new Promise((resolve) => setTimeout(resolve, ms));
    return new Promise((resolve) => {
      const off = window.preview.on('benchSteps', (message) => { off(); resolve(message.steps); });
      window.preview.worker.postMessage({ type: 'benchSteps' });
    });
  }, [base64, seconds * 1000]);
}

const percentile = (values, p) => values.slice().sort((a, b) => a - b)[Math.min(values.length - 1, Math.floor(values.length * p))];
const ms = (value) => `${value.toFixed(2)} ms`;

function browserCpuSeconds(pid) {
  // The browser and every process it started (renderer, GPU, utility): user + system.
  const out = execFileSync('ps', ['-e', '-o', 'pid=,ppid=,times=']).toString().trim().split('\n')
    .map((line) => line.trim().split(/\s+/).map(Number));
  const children = new Map();
  for (const [p, parent] of out) { if (!children.has(parent)) children.set(parent, []); children.get(parent).push(p); }
  const times = new Map(out.map(([p, , t]) => [p, t]));
  let total = 0;
  const stack = [pid];
  while (stack.length) { const p = stack.pop(); total += times.get(p) || 0; stack.push(...(children.get(p) || [])); }
  return total;
}

// A browser server, so that its process (and those it starts) can be measured.
const server = await chromium.launchServer({ executablePath: '/usr/bin/chromium', args: ['--no-sandbox'] });
const browser = await chromium.connect(server.wsEndpoint());
try {
  const hd = saver('HD', '1920x1080', 3, 'redraw_speed = 3\nresize = true\nuse_effects = true');
  const p = await page(browser, 1920, 1080);
  const steps = await play(p, hd, 40);
  const effectSteps = steps.flatMap((step) => step.slice(1));
  const slideSteps = steps.map((step) => step[0]);
  console.log(`effect steps at 1920x1080: ${effectSteps.length} over ${steps.length} pictures: ` +
              `median ${ms(percentile(effectSteps, 0.5))}, 95th percentile ${ms(percentile(effectSteps, 0.95))}, ` +
              `99th ${ms(percentile(effectSteps, 0.99))}, longest ${ms(Math.max(...effectSteps))}, ` +
              `${effectSteps.filter((step) => step > 8).length} over 8 ms`);
  console.log(`slide step at 1920x1080 (1920x1080 pictures): median ${ms(percentile(slideSteps, 0.5))}`);
  await p.close();

  const uhd = saver('UHD', '3840x2160', 2, 'redraw_speed = 2\nresize = true\nuse_effects = false');
  const q = await page(browser, 3840, 2160);
  const uhdSteps = (await play(q, uhd, 13)).map((step) => step[0]);
  console.log(`slide step for a 3840x2160 picture on a 3840x2160 screen, effects off: ${uhdSteps.length} steps, ` +
              `median ${ms(percentile(uhdSteps, 0.5))}, longest ${ms(Math.max(...uhdSteps))}`);
  await q.close();

  const r = await page(browser, 1920, 1080);
  const pid = server.process().pid;
  await r.evaluate(async (text) => {
    const bytes = Uint8Array.from(atob(text), (c) => c.charCodeAt(0));
    await window.preview.open(bytes);
    window.preview.start(3);
  }, hd);
  const before = browserCpuSeconds(pid);
  await r.waitForTimeout(30000);
  const after = browserCpuSeconds(pid);
  console.log(`CPU over 30 s of preview (1920x1080, a picture every 3 s with effects): ${((after - before) / 30 * 100).toFixed(1)} % of one core`);
} finally {
  await browser.close();
  await server.close();
}
