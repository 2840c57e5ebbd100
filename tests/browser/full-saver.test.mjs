// A whole saver made in the page from media of every kind the browser converts, checked
// with `kaleidra inspect`, opened again, and saved as a project that `kaleidra build`
// builds into the same saver. The downloads stay in KALEIDRA_BROWSER_OUT/full-saver/ for
// the Wine test (tests/e2e/test_studio.py), which shows the saver and runs the installer.

import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { folderFor, inspectJson, kaleidra, make, openStudio, run } from './harness.mjs';

const folder = folderFor('full-saver');
const media = path.join(folder, 'media');
fs.mkdirSync(media);
const downloads = path.join(folder, 'downloads');
fs.mkdirSync(downloads);

// The saver's texts and the two defaults the test sets; the Wine test reads them back.
const settings = {
  name: 'Studio Gallery',
  title: 'A gallery from the studio',
  about1: 'Photographs by Ann',
  about2: 'Winter 2026',
  readme: 'Made in the browser.\nTwo lines.',
  link: 'https://gallery.example.org/',
  background: '#203040',
  redraw_speed: 60,
  resize: false,
};

const pictures = [
  make.pngWithAlpha(path.join(media, 'alpha.png'), 320, 240),
  make.rotatedJpeg(path.join(media, 'rotated.jpg'), 300, 200),
  make.picture(path.join(media, 'swirl.webp'), 400, 300),
  make.picture(path.join(media, 'large.jpg'), 4000, 2500),
  make.picture(path.join(media, 'plain.jpg'), 640, 480),
];
const sounds = [make.tone(path.join(media, 'click.wav'), 0.3, 880), make.tone(path.join(media, 'bell.ogg'), 0.5, 660, 32000)];
const music = [make.midi(path.join(media, 'melody.mid'))];
const tracks = [make.tone(path.join(media, 'song.flac'), 2, 440, 44100, 2)];

let studio;
before(async () => {
  studio = await openStudio();
});
after(async () => {
  await studio.close();
});

let saver;
let installer;

test('the page builds a saver of converted media and downloads it and its installer', async () => {
  for (const [key, value] of Object.entries(settings)) await studio.set(key, value);
  await studio.add('pictures', pictures);
  await studio.add('sounds', sounds);
  await studio.add('music', music);
  assert.equal(await studio.add('tracks', tracks), 'ready', await studio.page.locator('#problems').textContent());

  assert.deepEqual(await studio.listNames('pictures'), pictures.map((file) => path.basename(file)));
  // Each picture has its thumbnail and its sizes before and after; each sound its length.
  assert.equal(await studio.page.locator('.media-list[data-list="pictures"] li.item canvas').count(), 5);
  const large = await studio.page.locator('li.item[data-path="pictures/large.jpg"] .facts').first().textContent();
  assert.match(large, /4000×2500 .*→ 3456×2160/);
  const bell = await studio.page.locator('li.item[data-path="sounds/bell.ogg"] .facts').first().textContent();
  assert.match(bell, /^0\.5 s /);

  assert.equal(await studio.page.locator('#download-scr').textContent(), 'Download Studio Gallery.scr');
  assert.equal(await studio.page.locator('#download-exe').textContent(), 'Download Studio Gallery.exe (installer)');
  saver = await studio.download('#download-scr', downloads);
  installer = await studio.download('#download-exe', downloads);
  assert.equal(path.basename(saver), 'Studio Gallery.scr');
  assert.equal(path.basename(installer), 'Studio Gallery.exe');
});

test('kaleidra inspect shows every item and setting of the download', () => {
  for (const file of [saver, installer]) {
    const inspected = inspectJson(file);
    assert.equal(inspected.installer, file === installer);
    assert.deepEqual(inspected.counts, { pictures: 5, sounds: 2, music: 1, tracks: 1 });
    assert.equal(inspected.name, settings.name);
    assert.equal(inspected.title, settings.title);
    assert.equal(inspected.about1, settings.about1);
    assert.equal(inspected.about2, settings.about2);
    assert.equal(inspected.readme.replace(/\r\n/g, '\n'), settings.readme);
    assert.equal(inspected.link, settings.link);
    assert.equal(inspected.background, settings.background);
    assert.equal(inspected.defaults.redraw_speed, 60);
    assert.equal(inspected.defaults.resize, 0);
    assert.equal(inspected.defaults.use_effects, 1);
  }
  // The media as the player gets them: JPEGs upright within the fit, PCM WAV clips at
  // their own rates, the MIDI piece as it was, an MP3 track.
  const extracted = path.join(folder, 'extracted');
  const result = kaleidra(['inspect', saver, '--extract', extracted, '--force']);
  assert.equal(result.code, 0, result.output);
  const sizes = fs.readdirSync(path.join(extracted, 'pictures')).sort()
    .map((name) => run('identify', ['-format', '%wx%h %m', path.join(extracted, 'pictures', name)]));
  assert.deepEqual(sizes, ['320x240 JPEG', '200x300 JPEG', '400x300 JPEG', '3456x2160 JPEG', '640x480 JPEG']);
  const rates = fs.readdirSync(path.join(extracted, 'sounds')).sort()
    .map((name) => run('soxi', ['-r', path.join(extracted, 'sounds', name)]).trim());
  assert.deepEqual(rates, ['22050', '32000']);
  const [piece] = fs.readdirSync(path.join(extracted, 'music'));
  assert.deepEqual(fs.readFileSync(path.join(extracted, 'music', piece)), fs.readFileSync(music[0]));
  const [track] = fs.readdirSync(path.join(extracted, 'tracks'));
  run('mpg123', ['-q', '-t', path.join(extracted, 'tracks', track)]);  // throws unless it decodes
});

test('the opened saver gives back its lists and settings, and its project builds the same saver', async () => {
  await studio.open(saver);
  assert.equal(await studio.settled(), 'ready', await studio.pageMessage());
  for (const [key, value] of Object.entries(settings)) {
    const input = studio.field(key);
    if (typeof value === 'boolean') assert.equal(await input.isChecked(), value, key);
    else assert.equal(await input.inputValue(), String(value), key);
  }
  assert.equal((await studio.listNames('pictures')).length, 5);
  assert.equal((await studio.listNames('sounds')).length, 2);
  assert.equal((await studio.listNames('music')).length, 1);
  assert.equal((await studio.listNames('tracks')).length, 1);

  const again = await studio.download('#download-scr', fs.mkdtempSync(path.join(folder, 'again-')));
  assert.ok(fs.readFileSync(again).equals(fs.readFileSync(saver)), 'the opened saver built again differs');

  const project = await studio.download('#save-project', folder);
  const unzipped = path.join(folder, 'project');
  fs.rmSync(unzipped, { recursive: true, force: true });
  run('python3', ['-m', 'zipfile', '-e', project, unzipped]);
  const rebuilt = path.join(folder, 'rebuilt.scr');
  const built = kaleidra(['build', unzipped, '-o', rebuilt]);
  assert.equal(built.code, 0, built.output);
  assert.ok(fs.readFileSync(rebuilt).equals(fs.readFileSync(saver)), 'kaleidra build of the saved project differs');
});

test('nothing was asked of the network', () => {
  assert.deepEqual(studio.outsideRequests(), []);
  assert.deepEqual(studio.errors, []);
});
