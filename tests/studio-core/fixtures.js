// Small media made for the studio core's tests: pictures through Debian's cjpeg (and
// exiftool for an orientation), clips and MIDI pieces written here, tracks through lame.
'use strict';
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');

// A PPM of `width` x `height` with a gradient, so the JPEG has something to code.
function ppm(width, height) {
  const header = Buffer.from(`P6\n${width} ${height}\n255\n`);
  const pixels = Buffer.alloc(width * height * 3);
  for (let y = 0; y < height; ++y)
    for (let x = 0; x < width; ++x) {
      const at = (y * width + x) * 3;
      pixels[at] = (x * 255) / width;
      pixels[at + 1] = (y * 255) / height;
      pixels[at + 2] = ((x + y) * 7) & 0xff;
    }
  return Buffer.concat([header, pixels]);
}

function jpeg(folder, name, width, height, extra = []) {
  const source = path.join(folder, `${name}.ppm`);
  const out = path.join(folder, name);
  fs.writeFileSync(source, ppm(width, height));
  execFileSync('cjpeg', ['-quality', '85', ...extra, '-outfile', out, source]);
  fs.unlinkSync(source);
  return out;
}

// A JPEG asking to be turned: EXIF orientation `orientation` (by default in whole blocks,
// which turn losslessly).
function turnedJpeg(folder, name, orientation, width = 64, height = 48) {
  const out = jpeg(folder, name, width, height);
  execFileSync('exiftool', ['-q', '-overwrite_original', '-n', `-Orientation=${orientation}`, out]);
  return out;
}

// A 16-bit PCM WAV of a tone.
function wav(seconds, rate = 22050, channels = 1) {
  const frames = Math.round(seconds * rate);
  const data = Buffer.alloc(frames * channels * 2);
  for (let i = 0; i < frames; ++i)
    for (let c = 0; c < channels; ++c)
      data.writeInt16LE(Math.round(Math.sin((i * 2 * Math.PI * 440) / rate) * 8000), (i * channels + c) * 2);
  const header = Buffer.alloc(44);
  header.write('RIFF', 0);
  header.writeUInt32LE(36 + data.length, 4);
  header.write('WAVEfmt ', 8);
  header.writeUInt32LE(16, 16);
  header.writeUInt16LE(1, 20);
  header.writeUInt16LE(channels, 22);
  header.writeUInt32LE(rate, 24);
  header.writeUInt32LE(rate * channels * 2, 28);
  header.writeUInt16LE(channels * 2, 32);
  header.writeUInt16LE(16, 34);
  header.write('data', 36);
  header.writeUInt32LE(data.length, 40);
  return Buffer.concat([header, data]);
}

// A format-0 MIDI file of three notes.
function midi() {
  const events = [];
  for (const note of [60, 64, 67]) events.push(0x00, 0x90, note, 0x60, 0x60, 0x80, note, 0x40);
  events.push(0x00, 0xff, 0x2f, 0x00);
  const track = Buffer.from(events);
  const length = Buffer.alloc(4);
  length.writeUInt32BE(track.length);
  return Buffer.concat([
    Buffer.from([0x4d, 0x54, 0x68, 0x64, 0, 0, 0, 6, 0, 0, 0, 1, 0, 0x60]),
    Buffer.from('MTrk'), length, track,
  ]);
}

// An MP3 with an ID3v2 tag (which the builder removes) from a WAV, through lame.
function mp3(folder, name) {
  const source = path.join(folder, `${name}.wav`);
  const out = path.join(folder, name);
  fs.writeFileSync(source, wav(1.5, 44100, 2));
  execFileSync('lame', ['--quiet', '-b', '128', '--tt', 'Meadow', '--add-id3v2', source, out]);
  fs.unlinkSync(source);
  return out;
}

module.exports = { jpeg, turnedJpeg, wav, midi, mp3 };
