// Bad input shows its message beside the file or field it is about, with the words of
// `kaleidra check` on the same project (saved from the page), keeps the downloads
// disabled, and nothing downloads; taking the bad thing away makes the saver buildable.

import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { folderFor, kaleidra, make, openStudio, run } from './harness.mjs';

const folder = folderFor('bad-input');
const good = make.picture(path.join(folder, 'good.jpg'), 160, 120);
const damagedMp3 = path.join(folder, 'broken.mp3');
fs.writeFileSync(damagedMp3, Buffer.concat([Buffer.from('ID3\x03\x00\x00\x00\x00\x00\x00'), Buffer.alloc(3000, 0x5a)]));
const notAPicture = path.join(folder, 'notes.jpg');
fs.writeFileSync(notAPicture, 'These are my notes, not a picture.\n');
const twelveBit = make.twelveBitJpeg(path.join(folder, 'twelve.jpg'));

// Each case: what the test does, and where its message must show.
const cases = [
  { what: 'a text file named .jpg', list: 'pictures', file: notAPicture, at: 'pictures/notes.jpg' },
  { what: 'a 12-bit JPEG', list: 'pictures', file: twelveBit, at: 'pictures/twelve.jpg' },
  { what: 'a damaged MP3', list: 'tracks', file: damagedMp3, at: 'tracks/broken.mp3' },
  { what: "a name with ':'", field: 'name', value: 'Bad: name', key: 'name' },
  { what: 'a text over 127 characters', field: 'about1', value: 'x'.repeat(128), key: 'about1' },
];

let studio;
let downloadsSeen = 0;
before(async () => {
  studio = await openStudio();
  studio.page.on('download', () => downloadsSeen++);
  await studio.set('name', 'Fine');
  await studio.add('pictures', [good]);
  assert.equal(await studio.settled(), 'ready');
});
after(async () => {
  await studio.close();
});

for (const c of cases) {
  test(`${c.what}: its message beside it, and no download`, async () => {
    let message;
    if (c.file) {
      await studio.add(c.list, [c.file]);
      assert.equal(await studio.settled(), 'problem');
      message = await studio.fileProblem(c.at);
    } else {
      await studio.set(c.field, c.value);
      assert.equal(await studio.settled(), 'problem');
      message = await studio.fieldProblem(c.key);
    }
    assert.notEqual(message, '', `no message beside ${c.at || c.key}`);
    assert.equal(await studio.downloadsEnabled(), false);
    // A click on a disabled button does nothing.
    await studio.page.locator('#download-scr').click({ force: true });

    // kaleidra check of the saved project says the same.
    const project = await studio.download('#save-project', folder);
    const unzipped = path.join(folder, `project-${cases.indexOf(c)}`);
    run('python3', ['-m', 'zipfile', '-e', project, unzipped]);
    const checked = kaleidra(['check', unzipped]);
    assert.equal(checked.code, 1, checked.output);
    const words = await studio.page.locator(c.file ? `li.item[data-path="${c.at}"] .problem` : `.field[data-key="${c.key}"] .problem`)
      .first().getAttribute('data-message');
    assert.ok(checked.output.includes(words), `${words}\nnot in\n${checked.output}`);

    // Undone, the saver can be made again.
    if (c.file) await studio.page.locator(`li.item[data-path="${c.at}"] button[aria-label^="Remove"]`).click();
    else await studio.field(c.field).fill(c.field === 'name' ? 'Fine' : '');
    assert.equal(await studio.settled(), 'ready');
    assert.equal(await studio.downloadsEnabled(), true);
  });
}

test('nothing downloaded but the projects, and nothing asked of the network', () => {
  assert.equal(downloadsSeen, cases.length);
  assert.deepEqual(studio.outsideRequests(), []);
});
