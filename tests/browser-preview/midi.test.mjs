// The preview's MIDI in Debian's chromium, which has no MIDI ports here: the page gets a
// stand-in of navigator.requestMIDIAccess (a recording output port, as the host's tests
// have stand-ins of Windows' calls). What the port is sent must be what the host's MIDI
// reader gives for the piece (`kaleidra midi-dump`), in order and at the same times; a
// stop silences the channels as the player's stop does; and without an output the panel
// says where the pieces play while pictures and tracks go on.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { describe, test } from 'node:test';

import { buildSaver, openPanelPage, run, scratchDir, showSaver } from './harness.mjs';

// A recording output port: each send with its timestamp and the page's clock then. The
// messages are copied as they are sent, since a caller may reuse its array.
const RECORDING_OUTPUT = `
  window.midiSent = [];
  window.midiClears = 0;
  window.midiRequests = 0;
  const output = {
    id: 'stand-in', name: 'Stand-in Synthesizer', manufacturer: 'Kaleidra tests', type: 'output',
    state: 'connected', connection: 'open',
    send(data, timestamp) { window.midiSent.push({ data: Array.from(data), at: timestamp ?? 0, now: performance.now() }); },
    clear() { window.midiClears += 1; },
  };
  Object.defineProperty(Navigator.prototype, 'requestMIDIAccess', { configurable: true,
    value: () => {
      window.midiRequests += 1;
      return Promise.resolve({ inputs: new Map(), outputs: new Map([[output.id, output]]), sysexEnabled: false });
    } });
`;
const REFUSED = `
  Object.defineProperty(Navigator.prototype, 'requestMIDIAccess', { configurable: true,
    value: () => Promise.reject(new DOMException('MIDI access refused', 'SecurityError')) });
`;

// A piece of two channels with every kind of channel message the stream carries, a tempo
// change halfway and enough notes to fill the player's four buffers several times over.
function pieceCsv() {
  const lines = ['0, 0, Header, 1, 1, 96', '1, 0, Start_track', '1, 0, Tempo, 500000', '1, 0, Program_c, 0, 19',
                 '1, 0, Program_c, 1, 33', '1, 0, Control_c, 0, 7, 100'];
  let tick = 0;
  for (let i = 0; i < 200; ++i) {
    if (i === 100) lines.push(`1, ${tick}, Tempo, 300000`);
    const channel = i % 2, note = 48 + (i * 5) % 36;
    lines.push(`1, ${tick}, Note_on_c, ${channel}, ${note}, ${60 + i % 40}`);
    if (i % 25 === 0) lines.push(`1, ${tick}, Pitch_bend_c, ${channel}, ${8192 + 40 * i}`);
    if (i % 30 === 0) lines.push(`1, ${tick}, Channel_aftertouch_c, ${channel}, ${i % 128}`);
    tick += 3;
    lines.push(`1, ${tick}, Note_off_c, ${channel}, ${note}, 0`);
    tick += i % 3;
  }
  lines.push(`1, ${tick + 1}, End_track`, '0, 0, End_of_file');
  return lines.join('\n') + '\n';
}

// The host reader's stream for the piece, as `kaleidra midi-dump` prints it, timed: each
// channel message with its time in ms from the start, from the deltas and the tempo records.
function readerEvents(midi) {
  const dump = run(process.env.KALEIDRA_BUILDER, ['midi-dump', midi]).toString();
  const division = Number.parseInt(/time division 0x([0-9A-F]{4})/.exec(dump)[1], 16);
  assert.equal(division & 0x8000, 0);
  let tempo = 500000, at = 0;
  const events = [];
  for (const line of dump.split('\n')) {
    const record = /^\s+delta (\d+) stream \d+ (.*)$/.exec(line);
    if (!record) continue;
    at += Number(record[1]) * tempo / 1000 / division;
    const tempoRecord = /^tempo (\d+)/.exec(record[2]);
    const event = /^event ([0-9A-F]{2}) ([0-9A-F]{2}) ([0-9A-F]{2})$/.exec(record[2]);
    if (tempoRecord) tempo = Number(tempoRecord[1]);
    else if (event) {
      const bytes = event.slice(1).map((hex) => Number.parseInt(hex, 16));
      const length = [0xC0, 0xD0].includes(bytes[0] & 0xF0) ? 2 : 3;
      events.push({ data: bytes.slice(0, length), at });
    }
  }
  return events;
}

const isSilence = (sent, controller) => sent.data.length === 3 && (sent.data[0] & 0xF0) === 0xB0 &&
  sent.data[1] === controller && sent.data[2] === 0;

const dir = scratchDir('midi');
const midi = path.join(dir, 'piece.mid');
fs.writeFileSync(path.join(dir, 'piece.csv'), pieceCsv());
run('csvmidi', [path.join(dir, 'piece.csv'), midi]);
const expected = readerEvents(midi);

function midiSaver(name, extra = '', media = {}) {
  return buildSaver(fs.mkdtempSync(path.join(dir, `${name}-`)), `name = "Music"
pictures = ["pictures/one.jpg", "pictures/two.jpg"]
music = ["${midi}"]
${extra}
[defaults]
redraw_speed = 1
use_effects = false
`, { 'pictures/one.jpg': ['-size', '64x48', 'xc:#806040', '-quality', '90'],
     'pictures/two.jpg': ['-size', '64x48', 'xc:#204080', '-quality', '90'], ...media });
}

const waitFor = async (page, predicate, argument, what, seconds = 30) => {
  for (let i = 0; i < seconds * 20; ++i) {
    if (await page.evaluate(predicate, argument)) return;
    await page.waitForTimeout(50);
  }
  assert.fail(`waited ${seconds} s for ${what}`);
};

describe('the preview plays the saver\'s MIDI pieces through the page\'s MIDI output', () => {
  test('the port is sent the reader\'s events in order and at their times, and the panel names it', async () => {
    assert.ok(expected.length > 400, `the piece has ${expected.length} channel events`);
    const { browser, page } = await openPanelPage({ initScript: RECORDING_OUTPUT });
    try {
      // The panel asks for MIDI once a saver with pieces is shown, and the preview already
      // under way takes the output.
      assert.equal(await page.evaluate(() => window.midiRequests), 0, 'asked for MIDI before a saver had pieces');
      await showSaver(page, midiSaver('timed'), 3);
      await waitFor(page, () => document.querySelector('.preview-status').textContent ===
                    'MIDI music plays through Stand-in Synthesizer.', undefined, 'the panel to name the output');
      assert.equal(await page.evaluate(() => window.midiRequests), 1);
      // The piece, then the close's silencing of all sixteen channels.
      await waitFor(page, (count) => window.midiSent.length >= count, expected.length + 16, 'the whole piece');
      const sent = await page.evaluate(() => window.midiSent.slice());
      const played = sent.slice(0, expected.length);
      const start = played[0].at;
      // The device stamps each message with its time, computed from the ticks and tempos in
      // doubles; moving the stamps from the worker's clock to the page's adds a constant and
      // rounding far below a microsecond, so the times must agree to 0.01 ms.
      let worst = 0, worstAt = -1;
      for (let i = 0; i < expected.length; ++i) {
        assert.deepEqual(played[i].data, expected[i].data, `message ${i}`);
        const error = Math.abs(played[i].at - start - expected[i].at);
        if (error > worst) { worst = error; worstAt = i; }
      }
      assert.ok(worst < 0.01, `message ${worstAt} is ${worst} ms away from the reader's time`);
      // Sent ahead of its time (the device's lead is 200 ms): on a machine loaded by other
      // builds a message may leave late, but most of them leave before they are due.
      const early = played.filter((message) => message.now <= message.at).length;
      assert.ok(early >= played.length * 0.8, `only ${early} of ${played.length} messages left before their time`);
      const closing = sent.slice(expected.length, expected.length + 16);
      assert.deepEqual(closing.map((message) => message.data), [...Array(16).keys()].map((c) => [0xB0 | c, 123, 0]));
      assert.ok(closing.every((message) => message.at >= played[played.length - 1].at - 0.01),
                'the channels went silent before the piece\'s last notes');
    } finally {
      await browser.close();
    }
  });

  test('a stop in the middle of the piece silences every channel after the notes already sent', async () => {
    const { browser, page } = await openPanelPage({ initScript: RECORDING_OUTPUT });
    try {
      await page.evaluate(() => window.panel.midiReady());
      await showSaver(page, midiSaver('stopped'), 3);
      await waitFor(page, () => window.midiSent.length >= 120, undefined, 'the piece to begin');
      // Closing the preview ends the saver's window: its MIDI player stops the stream.
      const stoppedAt = await page.evaluate(() => { window.panel.player.close(); return performance.now(); });
      await waitFor(page, () => window.midiSent.some((m) => m.data[0] === 0xBF && m.data[1] === 123), undefined,
                    'the stop');
      await page.waitForTimeout(600);
      const sent = await page.evaluate(() => window.midiSent.slice());
      const first = sent.findIndex((message) => isSilence(message, 123));
      const notes = sent.slice(0, first), after = sent.slice(first);
      assert.ok(first < expected.length, 'the piece played to its end before the stop');
      notes.forEach((message, i) => assert.deepEqual(message.data, expected[i].data, `message ${i}`));
      assert.ok(after.every((message) => isSilence(message, 123)), 'something but all-notes-off came after the stop');
      assert.ok(await page.evaluate(() => window.midiClears) >= 1, 'the output\'s pending messages were not dropped');
      // Every channel's notes go off no earlier than the last note that was sent ahead.
      const lastNote = Math.max(...notes.map((message) => message.at));
      for (let channel = 0; channel < 16; ++channel) {
        const off = after.filter((message) => message.data[0] === (0xB0 | channel));
        assert.ok(off.some((message) => Math.abs(message.at - stoppedAt) < 1000), `channel ${channel}: no silence at the stop`);
        assert.ok(off.some((message) => message.at >= lastNote), `channel ${channel}: a note sent ahead sounds after its silence`);
      }
    } finally {
      await browser.close();
    }
  });

  test('without an output the panel says where the pieces play, and pictures and tracks go on', async () => {
    const tone = path.join(dir, 'tone.wav'), track = path.join(dir, 'tune.mp3');
    run('sox', ['-n', '-r', '44100', '-b', '16', '-c', '2', tone, 'synth', '3', 'sine', '440', 'vol', '0.5']);
    run('lame', ['--quiet', '-b', '128', tone, track]);
    const { browser, page } = await openPanelPage({ initScript: REFUSED });
    try {
      assert.equal(await page.evaluate(() => window.panel.midiReady()), null);
      await showSaver(page, midiSaver('refused', `tracks = ["${track}"]`), 3);
      assert.equal(await page.textContent('.preview-status'),
                   'MIDI music plays on Windows and in kaleidra play; the preview leaves it out.');
      const heard = await page.evaluate(async () => {
        const recorded = await window.panel.player.record(48000 * 2);
        return recorded ? Math.max(...recorded.left.map(Math.abs)) : -1;
      });
      assert.ok(heard > 0.1, `the track was not heard (loudest sample ${heard})`);
      await page.evaluate(() => window.panel.player.stepsDone(3));
    } finally {
      await browser.close();
    }
  });
});
