// Kaleidra Studio against the native builder on the same phone photos, in the same run:
// COUNT photos of 4032 x 3024 (bench/pictures/run_build_photos.py makes them: a quarter
// held upright by EXIF orientation 6) prepared in Chromium, from the files' arrival to
// the downloads' readiness and then the saver's download, and `kaleidra build` of the
// same photos with the default fit; the peak resident memory of the page's renderer
// process (the page and its workers); the studio file's size by part.
//
//   node bench/studio/photos.mjs [COUNT] [ROUNDS]      # 100, 3; after `make` and `make test`'s npm ci

import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { createRequire } from 'node:module';

const repo = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const { chromium } = createRequire(path.join(repo, 'tests/browser/package.json'))('playwright-core');
const count = Number(process.argv[2] || 100);
const rounds = Number(process.argv[3] || 3);
const builder = path.join(repo, 'dist/bin/kaleidra');
const player = path.join(repo, 'dist/share/kaleidra/player.exe');
const studio = path.join(repo, 'dist/share/kaleidra/studio/kaleidra-studio.html');

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'kaleidra-studio-bench.'));
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
try {
  execFileSync('python3', ['-c', 'import sys; sys.path.insert(0, sys.argv[1]); from pathlib import Path; ' +
                                 'from run_build_photos import make_photos; make_photos(Path(sys.argv[2]), int(sys.argv[3]))',
                           path.join(repo, 'bench/pictures'), work, String(count)]);
  const photos = fs.readdirSync(work).filter((name) => name.startsWith('IMG_')).sort().map((name) => path.join(work, name));
  const megabytes = photos.reduce((sum, file) => sum + fs.statSync(file).size, 0) / 1e6;
  console.log(`${count} photos of 4032x3024, ${megabytes.toFixed(1)} MB; ${os.cpus().length} cores, ${os.cpus()[0].model}`);

  // The studio file's parts: the page (HTML, CSS, its scripts), the worker's script, the
  // core's module and the WebAssembly inside it (base64), of which the player template.
  // Sizes in bytes of UTF-8 (the page holds a few characters beyond ASCII).
  const html = fs.readFileSync(studio, 'latin1');
  const workerStart = html.indexOf('<script type="text/plain" id="worker-source">');
  const workerEnd = html.indexOf('</script>', workerStart);
  const wasm = /"data:application\/octet-stream;base64,([A-Za-z0-9+/=]+)"/.exec(html) ||
               /base64,([A-Za-z0-9+/=]{100000,})/.exec(html);
  const wasmBase64 = wasm ? wasm[1].length : 0;
  const workerText = workerEnd - workerStart;
  const core = fs.statSync(path.join(repo, 'build/web/tools/studio/core/kaleidra-studio-core.js')).size;
  console.log(`studio file ${html.length} bytes: page ${html.length - workerText}, worker's own script ` +
              `${workerText - core}, core module ${core} (its WebAssembly ${wasmBase64} as base64, ` +
              `${Math.round(wasmBase64 * 3 / 4)} bytes; the player template inside it ${fs.statSync(player).size})`);

  const manifest = path.join(work, 'saver.toml');
  fs.writeFileSync(manifest, 'name = "Photos"\npictures = ["IMG_*.jpg"]\n');
  const native = [];
  const page = [];
  const download = [];
  let peak = 0;
  for (let round = 0; round < rounds; round++) {
    let start = performance.now();
    execFileSync(builder, ['build', manifest, '-o', path.join(work, 'native.scr'), '--player', player]);
    native.push((performance.now() - start) / 1000);

    const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: ['--no-sandbox'] });
    const tab = await (await browser.newContext({ acceptDownloads: true })).newPage();
    tab.on('crash', () => console.log('  the page crashed'));
    tab.on('console', (message) => console.log(`  page: ${message.text()}`));
    await tab.goto(pathToFileURL(studio).href);
    await tab.waitForFunction(() => document.body.dataset.state === 'problem' || document.body.dataset.state === 'ready');
    await tab.locator('#field-name').fill('Photos');
    await tab.waitForFunction(() => document.body.dataset.state !== 'working');
    const cdp = await browser.newBrowserCDPSession();
    const { processInfo } = await cdp.send('SystemInfo.getProcessInfo');
    const renderers = processInfo.filter((info) => info.type === 'renderer').map((info) => info.id);
    start = performance.now();
    await tab.locator('.media-list[data-list="pictures"] input[type=file]').setInputFiles(photos);
    await tab.waitForTimeout(300);
    await tab.waitForFunction(() => document.body.dataset.state !== 'working', null, { timeout: 1800000, polling: 100 });
    page.push((performance.now() - start) / 1000);
    if ((await tab.evaluate(() => document.body.dataset.state)) !== 'ready') throw new Error('the page did not get ready');
    console.log(`  round ${round + 1}: native ${native[round].toFixed(2)} s, studio ${page[round].toFixed(2)} s`);
    start = performance.now();
    const [saver] = await Promise.all([tab.waitForEvent('download', { timeout: 600000 }), tab.locator('#download-scr').click()]);
    await saver.saveAs(path.join(work, 'studio.scr'));
    download.push((performance.now() - start) / 1000);
    for (const pid of renderers) {
      const status = fs.readFileSync(`/proc/${pid}/status`, 'utf8');
      peak = Math.max(peak, Number(/VmHWM:\s+(\d+) kB/.exec(status)[1]) / 1024);
    }
    await browser.close();
  }
  const studioSize = fs.statSync(path.join(work, 'studio.scr')).size;
  const nativeSize = fs.statSync(path.join(work, 'native.scr')).size;
  console.log(`kaleidra build: ${median(native).toFixed(2)} s median of ${rounds} (${native.map((t) => t.toFixed(2)).join(', ')}), saver ${(nativeSize / 1e6).toFixed(1)} MB`);
  console.log(`studio, photos in to downloads ready: ${median(page).toFixed(2)} s median (${page.map((t) => t.toFixed(2)).join(', ')}); ` +
              `the download ${median(download).toFixed(2)} s; saver ${(studioSize / 1e6).toFixed(1)} MB`);
  console.log(`studio / native: ${(median(page) / median(native)).toFixed(2)}x (with the download ${((median(page) + median(download)) / median(native)).toFixed(2)}x)`);
  console.log(`peak resident memory of the page's renderer process: ${peak.toFixed(0)} MB`);
} finally {
  fs.rmSync(work, { recursive: true, force: true });
}
