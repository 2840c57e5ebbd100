// While 20 photos convert in the worker, the page's thread never works longer than
// 200 ms at a time (the PerformanceObserver's long tasks), progress shows per file and
// overall, and Cancel stops the work between two files.

import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';

import { folderFor, make, openStudio } from './harness.mjs';

const folder = folderFor('responsiveness');
// A phone photo's size, over the fit: each one is decoded, scaled and encoded again.
const photo = make.picture(path.join(folder, 'photo.jpg'), 4032, 3024);
const photos = Array.from({ length: 20 }, (_, i) => {
  const file = path.join(folder, `photo-${String(i + 1).padStart(2, '0')}.jpg`);
  fs.copyFileSync(photo, file);
  return file;
});

test('20 photos convert without a main-thread task over 200 ms', async () => {
  const studio = await openStudio();
  try {
    await studio.set('name', 'Photos');
    await studio.page.evaluate(() => {
      window.__longTasks = [];
    });
    await studio.page.locator('.media-list[data-list="pictures"] input[type=file]').setInputFiles(photos);
    // Progress overall, and the file being converted with its own bar.
    await studio.page.locator('#progress-area:not([hidden])').waitFor({ timeout: 60000 });
    await studio.page.locator('li.item progress').first().waitFor({ timeout: 60000 });
    assert.equal(await studio.settled(300000), 'ready');
    const tasks = await studio.longTasks();
    assert.ok(tasks.every((duration) => duration <= 200), `main-thread tasks of ${tasks.join(', ')} ms`);
    const facts = await studio.page.locator('li.item .facts').first().textContent();
    assert.match(facts, /4032×3024 .*→ 2880×2160/);
    assert.deepEqual(studio.outsideRequests(), []);
  } finally {
    await studio.close();
  }
});

test('Cancel stops the conversions between two files', async () => {
  // Two helpers: most of the 20 photos still wait when the first is done, on any machine.
  const studio = await openStudio({ cores: 3 });
  try {
    await studio.set('name', 'Photos');
    await studio.page.locator('.media-list[data-list="pictures"] input[type=file]').setInputFiles(photos);
    await studio.page.locator('#cancel').waitFor({ timeout: 60000 });
    await studio.page.waitForFunction(() => document.getElementById('overall-progress').value >= 1, null, { timeout: 120000 });
    await studio.page.locator('#cancel').click();
    assert.equal(await studio.settled(), 'cancelled');
    const done = await studio.page.locator('li.item .facts', { hasText: '→' }).count();
    assert.ok(done >= 1 && done < 20, `${done} of 20 converted after Cancel`);
    assert.equal(await studio.downloadsEnabled(), false);
  } finally {
    await studio.close();
  }
});
