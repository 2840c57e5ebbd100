// Media the player takes as they are (a JPEG within the fit without an orientation, PCM
// WAV, MIDI, MP3) give the same saver in the page as `kaleidra build` gives from the same
// files and settings, byte for byte, for the saver and its installer.

import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { folderFor, kaleidra, make, openStudio, run } from './harness.mjs';

const folder = folderFor('same-bytes');
const saverFolder = path.join(folder, 'saver');
for (const list of ['pictures', 'sounds', 'music', 'tracks']) fs.mkdirSync(path.join(saverFolder, list), { recursive: true });
const files = {
  pictures: [make.picture(path.join(saverFolder, 'pictures/dawn.jpg'), 320, 240),
             make.picture(path.join(saverFolder, 'pictures/dusk.jpg'), 200, 160, ['-quality', '80'])],
  sounds: [make.tone(path.join(saverFolder, 'sounds/chime.wav'), 0.4, 990)],
  music: [make.midi(path.join(saverFolder, 'music/tune.mid'))],
  tracks: [make.mp3(path.join(saverFolder, 'tracks/theme.mp3'), 1, 330)],
};
fs.writeFileSync(path.join(saverFolder, 'readme.txt'), 'Hello from the command line.\n');
fs.writeFileSync(path.join(saverFolder, 'saver.toml'), `name = "Same Bytes"
title = "The same bytes"
about1 = "One"
background = "#102030"
readme = "readme.txt"
pictures = ["pictures/dawn.jpg", "pictures/dusk.jpg"]
sounds = ["sounds/chime.wav"]
music = ["music/tune.mid"]
tracks = ["tracks/theme.mp3"]
[defaults]
sound_pause = 30
shuffle = true
`);

let studio;
before(async () => {
  studio = await openStudio();
});
after(async () => {
  await studio.close();
});

test('the no-conversion set gives the bytes kaleidra build writes', async () => {
  for (const [key, value] of Object.entries({ name: 'Same Bytes', title: 'The same bytes', about1: 'One',
                                              background: '#102030', readme: 'Hello from the command line.\n',
                                              sound_pause: 30, shuffle: true }))
    await studio.set(key, value);
  for (const [list, paths] of Object.entries(files)) await studio.add(list, paths);
  assert.equal(await studio.settled(), 'ready');
  const actions = await studio.page.evaluate(() => [...document.querySelectorAll('li.item .note')].map((note) => note.textContent));
  assert.ok(actions.every((note) => !/convert/i.test(note)), actions.join('\n'));

  const downloads = path.join(folder, 'downloads');
  fs.mkdirSync(downloads);
  for (const suffix of ['scr', 'exe']) {
    const fromPage = await studio.download(`#download-${suffix}`, downloads);
    const fromBuilder = path.join(folder, `builder.${suffix}`);
    const built = kaleidra(['build', saverFolder, '-o', fromBuilder]);
    assert.equal(built.code, 0, built.output);
    assert.ok(fs.readFileSync(fromPage).equals(fs.readFileSync(fromBuilder)), `${suffix}: the page's bytes differ`);
  }
  assert.deepEqual(studio.outsideRequests(), []);
});

// The same saver folder opened as a deflated .zip (as other tools write them) and as a
// folder (the folder picker's stand-in, the input that uploads a folder) builds the same.
test('the saver folder opened as a zip or as a folder gives the same saver', async () => {
  const zip = path.join(folder, 'deflated.zip');
  run('python3', ['-c', `import os, sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as z:
    for top, _, names in os.walk(sys.argv[2]):
        for name in names:
            full = os.path.join(top, name)
            z.write(full, os.path.join("Same Bytes", os.path.relpath(full, sys.argv[2])))`, zip, saverFolder]);
  const builderSaver = fs.readFileSync(path.join(folder, 'builder.scr'));
  for (const [how, open] of [['zip', () => studio.open(zip)],
                             ['folder', async () => {
                               await studio.page.locator('#open-folder-input').setInputFiles(saverFolder);
                               return studio.settled();
                             }]]) {
    await studio.set('name', 'Something else');
    assert.equal(await open(), 'ready', `${how}: ${await studio.pageMessage()}`);
    assert.equal(await studio.field('name').inputValue(), 'Same Bytes', how);
    assert.deepEqual(await studio.listNames('pictures'), ['dawn.jpg', 'dusk.jpg'], how);
    const downloads = fs.mkdtempSync(path.join(folder, `${how}-`));
    const fromPage = await studio.download('#download-scr', downloads);
    assert.ok(fs.readFileSync(fromPage).equals(builderSaver), `${how}: the page's bytes differ`);
  }
  assert.deepEqual(studio.outsideRequests(), []);
});

// A few kilobytes that inflate to megabytes: a file of a zip that unpacks past the size
// its directory entry states is refused as soon as it passes it, in words, and the project
// open before stays.
test('a zip whose file unpacks past its stated size is refused', async () => {
  const zip = path.join(folder, 'swollen.zip');
  run('python3', ['-c', `import struct, sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("saver.toml", "#" * (16 << 20))
archive = bytearray(open(sys.argv[1], "rb").read())
struct.pack_into("<I", archive, archive.find(b"PK\\x03\\x04") + 22, 100)
struct.pack_into("<I", archive, archive.rfind(b"PK\\x01\\x02") + 24, 100)
open(sys.argv[1], "wb").write(archive)`, zip]);
  assert.ok(fs.statSync(zip).size < 100000);
  await studio.set('name', 'Kept');
  assert.equal(await studio.settled(), 'ready');
  assert.equal(await studio.open(zip), 'open-failed');
  assert.match(await studio.pageMessage(), /saver\.toml: .*unpacks to more than its stated 100 bytes/);
  assert.equal(await studio.field('name').inputValue(), 'Kept');
});
