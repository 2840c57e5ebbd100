// The studio preview in Debian's chromium: what its canvas shows against the frames the
// host's build of the same slide steps draws, the settings taking effect, the sound, the
// full screen and the page's smoothness. Run by CTest (tests/browser-preview/CMakeLists.txt).
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { alignment, buildSaver, fnv1a, openPanelPage, openPreviewPage, openSaver, pixelDifference, referenceFrames,
         run, scratchDir, showSaver, wavChannel } from './harness.mjs';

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

// The sound the preview plays, as a tap on its worklet's output records it, against the
// files: a clip's samples, a track's as `kaleidra decode` writes them, both with the
// context at the sound's own rate (so that Web Audio does not resample).
describe('the preview plays the saver\'s sound', () => {
  const dir = scratchDir('sound');
  const sounds = path.join(dir, 'media');
  fs.mkdirSync(sounds, { recursive: true });

  async function recordPlay(manifest, rate, seconds) {
    const saver = buildSaver(fs.mkdtempSync(path.join(dir, 'saver-')), manifest,
                             { 'pictures/one.jpg': ['-size', '64x48', 'xc:#808080', '-quality', '90'] });
    const { browser, page } = await openPreviewPage({ width: 320, height: 240, sampleRate: rate });
    try {
      await openSaver(page, saver);
      const recording = await page.evaluate(async ([frames]) => {
        window.preview.size(320, 240);
        const recorded = window.preview.record(frames);
        window.preview.start(5);
        const { left } = await recorded;
        return Array.from(left);
      }, [Math.round(seconds * rate)]);
      return new Float32Array(recording);
    } finally {
      await browser.close();
    }
  }

  test('a clip\'s samples are the WAV\'s', async () => {
    const clip = path.join(sounds, 'chirp.wav');
    run('sox', ['-n', '-r', '22050', '-b', '16', '-c', '1', clip, 'synth', '0.6', 'sine', '300-2400', 'vol', '0.7']);
    const expected = wavChannel(clip);
    const recorded = await recordPlay(`name = "Clip"
pictures = ["pictures/one.jpg"]
sounds = ["${clip}"]
[defaults]
redraw_speed = 3600
sound_pause = 1
use_effects = false
`, expected.rate, 2.5);
    const offset = alignment(recorded, expected.samples);
    assert.ok(offset >= 0, 'the clip was not heard');
    assert.ok(offset + expected.samples.length <= recorded.length, 'the clip came too late to be recorded whole');
    let worst = 0;
    for (let i = 0; i < expected.samples.length; ++i) worst = Math.max(worst, Math.abs(recorded[offset + i] - expected.samples[i]));
    assert.equal(worst, 0, `the clip's samples differ from the WAV's by up to ${worst}`);
  });

  test('a track\'s samples are those `kaleidra decode` writes', async () => {
    const tone = path.join(sounds, 'tone.wav'), track = path.join(sounds, 'tune.mp3');
    const decoded = path.join(sounds, 'tune-decoded.wav');
    run('sox', ['-n', '-r', '44100', '-b', '16', '-c', '2', tone, 'synth', '4', 'sine', '220-880', 'sine', '330', 'vol', '0.6']);
    run('lame', ['--quiet', '-b', '128', tone, track]);
    run(process.env.KALEIDRA_BUILDER, ['decode', track, decoded]);
    const expected = wavChannel(decoded);
    const recorded = await recordPlay(`name = "Track"
pictures = ["pictures/one.jpg"]
tracks = ["${track}"]
[defaults]
redraw_speed = 3600
use_effects = false
`, expected.rate, 4);
    const offset = alignment(recorded, expected.samples);
    assert.ok(offset >= 0, 'the track was not heard');
    const compared = Math.min(expected.samples.length, recorded.length - offset);
    assert.ok(compared >= expected.rate * 2, `only ${compared} samples of the track were recorded`);
    let worst = 0, at = -1;
    for (let i = 0; i < compared; ++i) {
      const difference = Math.abs(recorded[offset + i] - expected.samples[i]);
      if (difference > worst) { worst = difference; at = i; }
    }
    assert.ok(worst <= 1 / 32768, `the track's samples differ from the decoder's by up to ${worst} (sample ${at})`);
  });
});

describe('the preview panel', () => {
  let browser, page;
  before(async () => {
    ({ browser, page } = await openPanelPage());
    await showSaver(page, saver, 7);
  });
  after(async () => { await browser?.close(); });

  const waitSteps = (count) => page.evaluate((n) => window.panel.player.stepsDone(n), count);
  const lastStep = () => page.evaluate(() => window.steps[window.steps.length - 1]);

  test('effects turned off, then a shorter interval, take effect on the next pictures without a reload', async () => {
    await waitSteps(1);
    // Seed 7's first effect has pauses (the pixel test's host frames show 81).
    assert.ok((await lastStep()).puts > 1, 'the first picture came without its effect');
    await page.evaluate(() => window.panel.defaults({ use_effects: 0 }));
    await page.evaluate(() => window.panel.player.next());
    await waitSteps(2);
    assert.equal((await lastStep()).puts, 1, 'with effects off the picture still came piece by piece');
    const changed = await page.evaluate(async () => {
      await window.panel.defaults({ use_effects: 0, redraw_speed: 1 });
      return performance.now();
    });
    await waitSteps(4);
    const [third, fourth] = await page.evaluate(() => window.steps.slice(2, 4));
    assert.ok(third.at - changed < 2500, `the next picture came ${third.at - changed} ms after the interval became 1 s`);
    assert.ok(fourth.at - third.at > 800 && fourth.at - third.at < 2500,
              `pictures ${fourth.at - third.at} ms apart with an interval of 1 s`);
    assert.equal(fourth.puts, 1);
  });

  test('a key, a click or a move beyond the slack ends full screen', async () => {
    const full = () => page.evaluate(() => document.fullscreenElement !== null);
    const until = async (wanted) => {
      for (let i = 0; i < 100 && (await full()) !== wanted; ++i) await page.waitForTimeout(20);
      return full();
    };
    const enter = async () => {
      await page.click('.preview-full');
      assert.equal(await until(true), true, 'the panel did not go full screen');
      await page.waitForTimeout(100);
    };
    await enter();
    await page.keyboard.press('Space');
    assert.equal(await until(false), false, 'a key left the full screen on');

    await enter();
    await page.mouse.down();
    await page.mouse.up();
    assert.equal(await until(false), false, 'a click left the full screen on');

    // The pointer's place when the full screen began is where the button was clicked.
    const button = await page.locator('.preview-full').boundingBox();
    const x = button.x + button.width / 2, y = button.y + button.height / 2;
    await enter();
    await page.mouse.move(x + 1, y + 1);
    await page.mouse.move(x + 2, y + 2);
    await page.waitForTimeout(300);
    assert.equal(await full(), true, 'a move within the slack ended the full screen');
    await page.mouse.move(x + 300, y + 200);
    assert.equal(await until(false), false, 'a move beyond the slack left the full screen on');
  });

  test('no task of the page\'s longer than 50 ms during 20 s of effects at 1920 x 1080', async () => {
    const longest = await page.evaluate(async () => {
      const long = [];
      const observer = new PerformanceObserver((list) => { for (const entry of list.getEntries()) long.push(entry.duration); });
      observer.observe({ type: 'longtask', buffered: false });
      const before = window.steps.length;
      await window.panel.defaults({ use_effects: 1, redraw_speed: 1 });
      await new Promise((resolve) => setTimeout(resolve, 20000));
      observer.disconnect();
      return { long, steps: window.steps.length - before };
    });
    assert.ok(longest.steps >= 4, `only ${longest.steps} pictures in 20 s`);
    assert.deepEqual(longest.long.filter((duration) => duration > 50), []);
  });
});
