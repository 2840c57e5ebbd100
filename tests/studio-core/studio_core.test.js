// The studio's WebAssembly core in node against the command-line builder: the same bytes
// for media that need no conversion, the same words for bad input, the same extract.
// KALEIDRA_STUDIO_CORE names the module, KALEIDRA_BUILDER the installed `kaleidra`,
// KALEIDRA_PLAYER_TEMPLATE the player's image the module carries, which `kaleidra build`
// is given too (a relinked player differs in its link time stamp).
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync, spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const fixtures = require('./fixtures.js');

const corePath = process.env.KALEIDRA_STUDIO_CORE;
const builder = path.resolve(process.env.KALEIDRA_BUILDER);
const template = path.resolve(process.env.KALEIDRA_PLAYER_TEMPLATE);
const { loadStudioCore } = require(path.resolve(corePath));

const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'kaleidra-studio-core-'));
test.after(() => fs.rmSync(scratch, { recursive: true, force: true }));
let folders = 0;

// A project folder on disk holding `files` and the manifest, and the same as the module takes it.
function project(manifest, files) {
  const folder = path.join(scratch, `project-${++folders}`);
  fs.mkdirSync(folder);
  fs.writeFileSync(path.join(folder, 'saver.toml'), manifest);
  const inMemory = {};
  for (const [name, bytes] of Object.entries(files)) {
    fs.mkdirSync(path.dirname(path.join(folder, name)), { recursive: true });
    fs.writeFileSync(path.join(folder, name), bytes);
    inMemory[name] = new Uint8Array(bytes);
  }
  return { folder, project: { manifest, files: inMemory } };
}

function kaleidra(args, cwd) {
  return spawnSync(builder, args, { cwd, encoding: 'utf8' });
}

// Every file under `folder`, by its path inside it.
function readTree(folder, prefix = '') {
  const files = {};
  for (const entry of fs.readdirSync(folder, { withFileTypes: true })) {
    const full = path.join(folder, entry.name);
    if (entry.isDirectory()) Object.assign(files, readTree(full, `${prefix}${entry.name}/`));
    else files[`${prefix}${entry.name}`] = fs.readFileSync(full);
  }
  return files;
}

const media = path.join(scratch, 'media');
fs.mkdirSync(media);
const plainFiles = {
  'pictures/wide.jpg': fs.readFileSync(fixtures.jpeg(media, 'wide.jpg', 320, 200)),
  'pictures/gray.jpg': fs.readFileSync(fixtures.jpeg(media, 'gray.jpg', 120, 90, ['-grayscale'])),
  'pictures/turned.jpg': fs.readFileSync(fixtures.turnedJpeg(media, 'turned.jpg', 6)),
  'sounds/tone.wav': fixtures.wav(0.4),
  'sounds/stereo.wav': fixtures.wav(0.3, 11025, 2),
  'music/tune.mid': fixtures.midi(),
  'tracks/song.mp3': fs.readFileSync(fixtures.mp3(media, 'song.mp3')),
  'readme.txt': Buffer.from('Pictures of the meadow.\nEnjoy them.\n'),
};
const plainManifest = `name = "Meadow"
title = "The meadow in May"
about1 = "Photographs by Ana"
about2 = "Caf\u00e9 club, 2026"
readme = "readme.txt"
link = "https://example.org/meadow"
background = "#203040"
pictures = ["pictures/wide.jpg", "pictures/gray.jpg", "pictures/turned.jpg"]
sounds = ["sounds/*"]
music = ["music/tune.mid"]
tracks = ["tracks/song.mp3"]

[defaults]
redraw_speed = 7
shuffle = true
`;

test('the module says its version and the form fields from the builder tables', async () => {
  const core = await loadStudioCore();
  const version = execFileSync(builder, ['--version'], { encoding: 'utf8' }).trim();
  assert.equal(core.version, version);
  const fields = core.fields();
  assert.deepEqual(fields.defaults.map((row) => row.key),
                   ['redraw_speed', 'sound_pause', 'resize', 'shuffle', 'mute', 'mute_music', 'sound_shuffle', 'use_effects']);
  assert.equal(fields.texts.find((text) => text.key === 'name').maxBytes, 127);
  assert.deepEqual([fields.media.quality.min, fields.media.quality.max, fields.media.quality.default], [1, 100, 90]);
  assert.ok(fields.media.bitrate.choices.includes(192) && !fields.media.bitrate.choices.includes(100));
  assert.deepEqual(fields.lists, ['pictures', 'sounds', 'music', 'tracks']);
});

test('media that need no conversion: the same saver as kaleidra build, .scr and .exe', async () => {
  const core = await loadStudioCore();
  const { folder, project: plain } = project(plainManifest, plainFiles);
  const checked = core.check(plain);
  assert.deepEqual(checked.problems.filter((p) => p.severity === 'error'), []);
  assert.deepEqual(checked.items.map((item) => [item.list, item.path, item.action]), [
    ['pictures', 'pictures/wide.jpg', 'store'], ['pictures', 'pictures/gray.jpg', 'store'],
    ['pictures', 'pictures/turned.jpg', 'turn'], ['sounds', 'sounds/stereo.wav', 'store'],
    ['sounds', 'sounds/tone.wav', 'store'], ['music', 'music/tune.mid', 'store'],
    ['tracks', 'tracks/song.mp3', 'store'],
  ]);
  assert.equal(checked.name, 'Meadow');
  for (const form of ['scr', 'exe']) {
    const built = core.build(plain, {}, form);
    assert.equal(built.error, undefined);
    assert.equal(built.fileName, `Meadow.${form}`);
    const out = path.join(folder, `cli.${form}`);
    const cli = kaleidra(['build', '--player', template, 'saver.toml', '-o', out, '--json'], folder);
    assert.equal(cli.status, 0, cli.stderr);
    assert.ok(Buffer.from(built.bytes).equals(fs.readFileSync(out)), `${form}: the bytes differ from kaleidra build's`);
    // What was done with each file, in the builder's words.
    assert.deepEqual(checked.items.map((item) => [item.path, item.note, item.sizeAfter]),
                     JSON.parse(cli.stdout).files.map((file) => [file.path, file.action, file.size_after]));
  }
});

test('texts in each code page the module converts to: the same saver as kaleidra build', async (t) => {
  const core = await loadStudioCore();
  const texts = [[1250, 'Za\u017c\u00f3\u0142\u0107 g\u0119\u015bl\u0105'], [1251, '\u041f\u0440\u0438\u0432\u0435\u0442'],
                 [1253, '\u039a\u03b1\u03bb\u03b7\u03bc\u03ad\u03c1\u03b1'], [1254, '\u0130stanbul \u011f\u00fc\u015f'],
                 [1255, '\u05e9\u05dc\u05d5\u05dd'], [1256, '\u0645\u0631\u062d\u0628\u0627'],
                 [1257, '\u0104\u017euolas'], [1258, '\u0110\u01a1n \u01b0']];
  for (const [codePage, text] of texts)
    await t.test(String(codePage), () => {
      const manifest = `name = "M"\ncodepage = ${codePage}\ntitle = "${text}"\nabout1 = "${text}"\n`;
      const { folder, project: input } = project(manifest, {});
      assert.equal(kaleidra(['build', '--player', template, 'saver.toml', '-o', 'cli.scr', '-q'], folder).status, 0);
      const built = core.build(input, {}, 'scr');
      assert.ok(Buffer.from(built.bytes).equals(fs.readFileSync(path.join(folder, 'cli.scr'))));
    });
});

test('pictures asking to be turned: turned losslessly as kaleidra build turns them, or left to the browser', async (t) => {
  const core = await loadStudioCore();
  const cases = [];
  for (let orientation = 2; orientation <= 8; ++orientation) cases.push([orientation, 64, 48, 'turn']);
  // Partial blocks at an edge the turn would move: the builder decodes it, so the browser does.
  cases.push([6, 70, 50, 'convert'], [3, 70, 50, 'convert']);
  for (const [orientation, width, height, action] of cases)
    await t.test(`orientation ${orientation}, ${width}x${height}`, () => {
      const picture = fs.readFileSync(fixtures.turnedJpeg(media, `o${orientation}-${width}.jpg`, orientation, width, height));
      const { folder, project: input } = project('name = "T"\npictures = ["a.jpg"]\n', { 'a.jpg': picture });
      const item = core.check(input).items[0];
      assert.equal(item.action, action);
      if (action !== 'turn') return;
      assert.deepEqual([item.widthAfter, item.heightAfter], orientation >= 5 ? [48, 64] : [64, 48]);
      const cli = kaleidra(['build', '--player', template, 'saver.toml', '-o', 'cli.scr', '--json'], folder);
      assert.equal(cli.status, 0, cli.stderr);
      assert.equal(item.note, JSON.parse(cli.stdout).files[0].action);
      assert.ok(Buffer.from(core.build(input, {}, 'scr').bytes).equals(fs.readFileSync(path.join(folder, 'cli.scr'))));
    });
});

// Each case: a manifest and its files, whose problems the module must word as `kaleidra
// check` prints them (its lines before the summary).
const twelveBit = Buffer.from(plainFiles['pictures/wide.jpg']);
twelveBit[twelveBit.indexOf(Buffer.from([0xff, 0xc0])) + 4] = 12;  // the frame's sample precision
const damagedMp3 = Buffer.concat([plainFiles['tracks/song.mp3'].subarray(0, 10), Buffer.alloc(600, 0x55)]);
const badCases = [
  { name: 'TOML that does not parse', manifest: 'name = "Meadow\npictures = [\n', files: {} },
  { name: 'a name with a colon', manifest: 'name = "Meadow: May"\n', files: {} },
  { name: 'a title over 127 characters', manifest: `name = "Meadow"\ntitle = "${'x'.repeat(130)}"\n`, files: {} },
  { name: 'no name, an unknown key, a quality of 0', manifest: 'titel = "x"\nquality = 0\n', files: {} },
  { name: 'a bit rate that is none', manifest: 'name = "Meadow"\nbitrate = 100\n', files: {} },
  { name: 'a file that is not there', manifest: 'name = "M"\npictures = ["pictures/gone.jpg"]\n', files: {} },
  { name: 'a 12-bit JPEG', manifest: 'name = "M"\npictures = ["p/deep.jpg"]\n', files: { 'p/deep.jpg': twelveBit } },
  // The builder adds libsndfile's words, which the module (without libsndfile) cannot say.
  { name: 'a damaged MP3', manifest: 'name = "M"\ntracks = ["t/bad.mp3"]\n', files: { 't/bad.mp3': damagedMp3 },
    decoderWords: ' (and not a sound the builder reads: Format not recognised.)' },
  { name: 'a MIDI file that is text', manifest: 'name = "M"\nmusic = ["m.mid"]\n', files: { 'm.mid': Buffer.from('MThd?') } },
  { name: 'a colour that is none', manifest: 'name = "M"\nbackground = "blue"\nfit = "big"\n', files: {} },
  // The module's iconv writes '*' for what a code page lacks; it must still say so.
  { name: 'a text outside the code page',
    manifest: 'name = "M"\ncodepage = 1251\nabout1 = "Caf\u00e9 \u0416"\ntitle = "\u0416\u20ac\u00df"\n', files: {} },
];

test('bad input: the same problems, word for word, as kaleidra check', async (t) => {
  const core = await loadStudioCore();
  for (const bad of badCases)
    await t.test(bad.name, () => {
      const { folder, project: input } = project(bad.manifest, bad.files);
      const cli = kaleidra(['check', 'saver.toml'], folder);
      assert.equal(cli.status, 1, cli.stdout + cli.stderr);
      const lines = cli.stdout.trimEnd().split('\n');
      const problems = core.check(input).problems;
      assert.ok(problems.length > 0);
      assert.deepEqual(problems.map((p) => p.message + (bad.decoderWords || '')), lines.slice(0, -1));
      assert.ok(problems.every((p) => p.reason && p.message.includes(p.reason)));
      const built = core.build(input, {}, 'scr');
      assert.equal(built.bytes, undefined, 'a project with an error built a saver');
      assert.ok(built.problems.some((p) => p.severity === 'error'));
    });
});

test('open: what kaleidra inspect --extract writes, and that rebuilds the same saver', async () => {
  const core = await loadStudioCore();
  const { folder } = project(plainManifest, plainFiles);
  const saver = path.join(folder, 'Meadow.scr');
  assert.equal(kaleidra(['build', '--player', template, 'saver.toml', '-o', saver, '--quiet'], folder).status, 0);
  const extracted = path.join(scratch, 'extracted');
  const cli = kaleidra(['inspect', 'Meadow.scr', '--extract', extracted], folder);
  assert.equal(cli.status, 0, cli.stderr);
  const expected = readTree(extracted);

  const opened = core.open(new Uint8Array(fs.readFileSync(saver)), 'Meadow.scr');
  assert.equal(opened.error, undefined);
  assert.equal(opened.manifest, expected['saver.toml'].toString('utf8'));
  delete expected['saver.toml'];
  assert.deepEqual(Object.keys(opened.files).sort(), Object.keys(expected).sort());
  for (const [name, bytes] of Object.entries(expected))
    assert.ok(Buffer.from(opened.files[name]).equals(bytes), `${name} differs`);

  const rebuilt = core.build({ manifest: opened.manifest, files: opened.files }, {}, 'scr');
  assert.ok(Buffer.from(rebuilt.bytes).equals(fs.readFileSync(saver)), 'the opened project builds another saver');
  assert.match(core.open(new Uint8Array(Buffer.from('not a saver at all'))).error, /./);
});

test('fitSize: the builder fit and the player limit', async () => {
  const core = await loadStudioCore();
  const fit = { fitWidth: 3840, fitHeight: 2160 };
  const cases = [
    [[4032, 3024, fit], { width: 2880, height: 2160, scaled: true }],
    [[1920, 1080, fit], { width: 1920, height: 1080, scaled: false }],
    [[8000, 2000, fit], { width: 3840, height: 960, scaled: true }],
    [[1000, 800, { fitWidth: 500, fitHeight: 500 }], { width: 500, height: 400, scaled: true }],
    // fit = "none": only the player's 2^25 pixels bound it.
    [[10000, 10000, { fitWidth: 0, fitHeight: 0 }], { width: 5791, height: 5791, scaled: true }],
  ];
  for (const [args, expected] of cases) assert.deepEqual(core.fitSize(...args), expected, JSON.stringify(args));
});

test('conversions the browser hands over: pictures, clips and tracks the player takes', async () => {
  const core = await loadStudioCore();
  const width = 96, height = 64;
  const rgba = new Uint8Array(width * height * 4).map((_, i) => (i * 37) & 0xff);
  const picture = core.encodePicture(rgba, width, height, 80);
  assert.equal(picture.error, undefined);
  const decoded = path.join(scratch, 'encoded.jpg');
  fs.writeFileSync(decoded, picture.bytes);
  assert.match(execFileSync('djpeg', ['-pnm', decoded]).subarray(0, 16).toString('latin1'), /^P6\n96 64\n255\n/);
  assert.match(core.encodePicture(rgba, width + 1, height, 80).error, /not 97x64x4 bytes/);
  assert.match(core.encodePicture(rgba, width, height, 0).error, /quality/);

  const rate = 22050;
  const left = Float32Array.from({ length: rate / 2 }, (_, i) => Math.sin(i / 10));
  const clip = core.clipFromPcm([left, left], rate);
  assert.equal(clip.error, undefined);
  assert.equal(Buffer.from(clip.bytes).readUInt16LE(22), 2);
  assert.equal(Buffer.from(clip.bytes).readUInt32LE(40), left.length * 4);
  assert.match(core.clipFromPcm([left, left, left], rate).error, /one or two/);
  assert.match(core.clipFromPcm([new Float32Array(rate * 601)], rate).error, /long/);

  const track = core.trackFromPcm([left], rate, 128);
  assert.equal(track.error, undefined);
  assert.match(track.note, /128 kbit\/s, 44100 Hz from 22050 Hz/);
  const mp3 = path.join(scratch, 'encoded.mp3');
  fs.writeFileSync(mp3, track.bytes);
  const seconds = Number(execFileSync('mpg123', ['-q', '-s', mp3]).length) / 2 / 44100;
  assert.ok(Math.abs(seconds - 0.5) < 0.1, `the encoded track plays ${seconds} s`);
  assert.match(core.trackFromPcm([left], rate, 100).error, /bit rate/);

  // A PNG and an Ogg clip are the browser's to decode; built from what it handed over.
  const { project: mixed } = project('name = "Mixed"\npictures = ["a.png"]\nsounds = ["b.ogg"]\n',
                                     { 'a.png': Buffer.from('\x89PNG\r\n\x1a\n....'), 'b.ogg': Buffer.from('OggS....') });
  const pending = core.check(mixed);
  assert.deepEqual(pending.problems, []);
  assert.deepEqual(pending.items.map((item) => [item.action, item.prepared]), [['convert', false], ['convert', false]]);
  const unconverted = core.build(mixed, {}, 'scr');
  assert.equal(unconverted.bytes, undefined);
  assert.deepEqual(unconverted.problems.map((p) => p.file), ['a.png', 'b.ogg']);
  const prepared = { 'a.png': picture.bytes, 'b.ogg': clip.bytes };
  assert.deepEqual(core.check(mixed, prepared).items.map((item) => [item.action, item.prepared]),
                   [['convert', true], ['convert', true]]);
  const built = core.build(mixed, prepared, 'scr');
  const opened = core.open(built.bytes, 'Mixed.scr');
  assert.ok(Buffer.from(opened.files['pictures/0001.jpg']).equals(Buffer.from(picture.bytes)));
  assert.ok(Buffer.from(opened.files['sounds/0001.wav']).equals(Buffer.from(clip.bytes)));
  // What the browser hands over is checked as the builder checks its own conversions.
  const refused = core.build(mixed, { 'a.png': new Uint8Array(Buffer.from('GIF89a')), 'b.ogg': clip.bytes }, 'scr');
  assert.match(refused.problems[0].message, /^a\.png: .*refused by the player's converter/);
});

// The core keeps its verdicts between calls; each step changes one thing the verdict
// depends on, and the answer must be what a core with nothing kept says. `recalled`: the
// files not decided anew (a setting decides every file anew: each is kept under them all).
test('kept verdicts follow every change of a file, its conversion or a setting', async () => {
  const core = await loadStudioCore();
  const fresh = await loadStudioCore();
  const empty = { manifest: 'name = "Empty"\n', files: {} };
  const small = fs.readFileSync(fixtures.jpeg(media, 'small.jpg', 320, 200));
  const larger = fs.readFileSync(fixtures.jpeg(media, 'larger.jpg', 640, 400));
  const tagged = fs.readFileSync(fixtures.turnedJpeg(media, 'tagged.jpg', 1, 320, 200));
  const noteBytes = Buffer.from('hello, not a picture');
  const width = 64, height = 40;
  const encoded = core.encodePicture(new Uint8Array(width * height * 4).fill(90), width, height, 75);
  const other = core.encodePicture(new Uint8Array(width * height * 4).fill(200), width, height, 75);
  assert.match(encoded.seal, /^[0-9a-f]{32}$/);
  assert.notEqual(encoded.seal, other.seal);
  const manifest = (extra = '', list = '"pictures/a.jpg", "pictures/note.jpg"') =>
    `name = "Kept"\npictures = [${list}]\n${extra}`;
  const files = (picture) => ({ 'pictures/a.jpg': new Uint8Array(picture), 'pictures/note.jpg': new Uint8Array(noteBytes) });
  const steps = [
    { what: 'the first check', manifest: manifest(), files: files(small), recalled: 0 },
    { what: 'nothing changed', manifest: manifest(), files: files(small), recalled: 2 },
    { what: 'a text changed', manifest: manifest('title = "Other"\n'), files: files(small), recalled: 2 },
    { what: 'the file changed', manifest: manifest(), files: files(larger), recalled: 1 },
    { what: 'the same size, other bytes', manifest: manifest(), files: files(tagged), recalled: 1 },
    { what: 'the fit changed', manifest: manifest('fit = "320x150"\n'), files: files(tagged), recalled: 0 },
    { what: 'the quality changed', manifest: manifest('fit = "320x150"\nquality = 70\n'), files: files(tagged), recalled: 0 },
    { what: 'converted by the browser', manifest: manifest('fit = "320x150"\nquality = 70\n'), files: files(tagged),
      prepared: { 'pictures/a.jpg': encoded.bytes }, recalled: 1 },
    { what: 'converted again', manifest: manifest('fit = "320x150"\nquality = 70\n'), files: files(tagged),
      prepared: { 'pictures/a.jpg': other.bytes }, recalled: 1 },
    { what: 'the metadata kept', manifest: manifest('keep_metadata = true\n'), files: files(small), recalled: 0 },
    { what: 'the background changed', manifest: manifest('keep_metadata = true\nbackground = "#102030"\n'),
      files: files(small), recalled: 0 },
    { what: 'the settings as at first', manifest: manifest(), files: files(small), recalled: 0 },
    { what: 'a file renamed', manifest: manifest('', '"pictures/b.jpg", "pictures/note.jpg"'),
      files: { 'pictures/b.jpg': new Uint8Array(small), 'pictures/note.jpg': new Uint8Array(noteBytes) }, recalled: 1 },
    { what: 'back to the first', manifest: manifest(), files: files(small), recalled: 1 },
  ];
  for (const step of steps) {
    const kept = core.check({ manifest: step.manifest, files: step.files }, step.prepared);
    fresh.check(empty);  // a plan with no media leaves nothing kept
    const anew = fresh.check({ manifest: step.manifest, files: step.files }, step.prepared);
    assert.deepEqual(kept, anew, step.what);
    assert.equal(core.keptVerdicts().recalled, step.recalled, step.what);
  }
  assert.deepEqual(core.keptVerdicts(), { kept: 2, recalled: 1 });
  // What the steps went through, so that the table moves the verdicts at all.
  const seen = core.check({ manifest: manifest('fit = "320x150"\n'), files: files(small) });
  assert.equal(seen.items[0].action, 'convert');
  assert.match(seen.items[1].refusal, /^Not a JPEG file/);
  assert.equal(core.check({ manifest: manifest('fit = "320x150"\n'), files: files(small) }).items[1].refusal,
               seen.items[1].refusal);

  // A seal spares the decode only of the very bytes it was given for.
  const over = { manifest: manifest('fit = "32x20"\n', '"pictures/a.jpg"'), files: files(small) };
  const notJpeg = new Uint8Array(Buffer.from('GIF89a, not what was sealed'));
  const cases = [
    { what: 'sealed', prepared: encoded.bytes, seals: { 'pictures/a.jpg': encoded.seal }, refused: false },
    { what: 'unsealed', prepared: encoded.bytes, seals: {}, refused: false },
    { what: 'the seal of other bytes', prepared: notJpeg, seals: { 'pictures/a.jpg': encoded.seal }, refused: true },
    { what: 'the seal of another path', prepared: notJpeg, seals: { 'pictures/z.jpg': encoded.seal }, refused: true },
  ];
  for (const { what, prepared, seals, refused } of cases) {
    const checked = core.check(over, { 'pictures/a.jpg': prepared }, seals);
    assert.equal(checked.problems.some((p) => /refused by the player's converter/.test(p.message)), refused, what);
    const built = core.build(over, { 'pictures/a.jpg': prepared }, 'scr', seals);
    assert.equal(built.bytes === undefined, refused, what);
  }
});
