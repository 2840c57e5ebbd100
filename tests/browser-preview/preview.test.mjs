// The studio preview in Debian's chromium: what its canvas shows against the frames the
// host's build of the same slide steps draws, the settings taking effect, the sound, the
// full screen and the page's smoothness. Run by CTest (tests/browser-preview/CMakeLists.txt).
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { buildSaver, fnv1a, openPreviewPage, openSaver, pixelDifference, referenceFrames, scratchDir } from './harness.mjs';

const WIDTH = 640, HEIGHT = 480;

// Three pictures against a 640 x 480 screen: smaller (centred over the background),
// larger in both directions (cut off, or fitted when resized), and wider only.
const PICTURES = {
  'pictures/small.jpg': ['-size', '320x200', 'gradient:#ff2000-#0020ff', '-quality', '92'],
  'pictures/large.jpg': ['-size', '1280x960', '-seed', '3', 'plasma:fractal', '-quality', '92'],
  'pictures/wide.jpg': ['-size', '1280x360', 'pattern:checkerboard', '-fill', '#00a0ff', '-draw',
                        'circle 640,180 640,40', '-quality', '92'],
};
const MANIFEST = `name = "Preview"
title = "The preview's pictures"
background = "#204060"
pictures = ["pictures/small.jpg", "pictures/large.jpg", "pictures/wide.jpg"]

[defaults]
redraw_speed = 3600
resize = false
use_effects = true
`;

let saver;
before(() => { saver = buildSaver(scratchDir('pixels'), MANIFEST, PICTURES); });

// Steps the preview picture by picture ("next") and compares the canvas after each step
// with the host's; while a step runs, the canvas must be one of the host's frames at the
// pauses of that step's effect.
async function compareRun(page, seed, settings, steps) {
  const expected = referenceFrames(saver, WIDTH, HEIGHT, seed, steps, settings);
  await openSaver(page, saver);
  await page.evaluate(async ([values, width, height]) => {
    window.preview.size(width, height);
    await window.preview.settings(values, false);
  }, [settings, WIDTH, HEIGHT]);
  let midFrames = 0;
  for (let step = 1; step <= steps; ++step) {
    await page.evaluate(([s, seedValue]) => (s === 1 ? window.preview.start(seedValue) : window.preview.next()), [step, seed]);
    const pauses = new Set(expected.steps[step - 1].pauses);
    for (;;) {
      const shot = await page.evaluate(() => window.preview.snapshot().then((s) => ({ ...s, pixels: Array.from(s.pixels) })));
      if (shot.steps >= step && !shot.stepRunning) {
        const problem = pixelDifference(new Uint8Array(shot.pixels), expected.pixels(step), WIDTH);
        assert.equal(problem, null, `step ${step} (seed ${seed}, ${JSON.stringify(settings)}): ${problem}`);
        break;
      }
      if (shot.stepRunning) {
        ++midFrames;
        assert.ok(pauses.has(fnv1a(new Uint8Array(shot.pixels))),
                  `step ${step}: a frame during the effect that the host's effect never shows`);
      }
    }
  }
  return midFrames;
}

describe('the canvas shows the frames of the host\'s slide step', () => {
  let browser, page;
  before(async () => { ({ browser, page } = await openPreviewPage({ width: WIDTH, height: HEIGHT })); });
  after(async () => { await browser?.close(); });

  test('centred over the background and cut off (resize off), every effect\'s frames on the way', async () => {
    const mid = await compareRun(page, 7, { resize: 0 }, 3);
    assert.ok(mid > 0, 'no frame was taken while an effect ran');
  });

  test('resized to the screen', async () => {
    await compareRun(page, 11, { resize: 1 }, 3);
  });
});
