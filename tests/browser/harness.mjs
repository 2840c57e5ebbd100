// The browser tests' harness: Debian's chromium driven headless by playwright-core, the
// studio page opened from disk with every request it makes written down, the media
// fixtures made with Debian's tools, and the builder run as its users run it.
//
// Environment (CTest sets it, tests/browser/CMakeLists.txt):
//   KALEIDRA_STUDIO_PAGE  the installed kaleidra-studio.html
//   KALEIDRA_BUILDER      the kaleidra to compare with
//   KALEIDRA_PLAYER       the player template the page's core carries (dist's)
//   KALEIDRA_BROWSER_OUT  a folder for the tests' files (the downloads the Wine test reads)

import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { pathToFileURL } from 'node:url';

import { chromium } from 'playwright-core';

export const pagePath = process.env.KALEIDRA_STUDIO_PAGE;
export const builder = process.env.KALEIDRA_BUILDER;
export const player = process.env.KALEIDRA_PLAYER;
export const outFolder = process.env.KALEIDRA_BROWSER_OUT || fs.mkdtempSync(path.join(os.tmpdir(), 'kaleidra-browser-'));
export const pageUrl = pageUrlOf(pagePath);

function pageUrlOf(file) {
  if (!file || !fs.existsSync(file)) throw new Error(`KALEIDRA_STUDIO_PAGE: ${file}: no such file (make builds it)`);
  return pathToFileURL(file).href;
}

// A folder of the test's own under the output folder, made anew.
export function folderFor(name) {
  const folder = path.join(outFolder, name);
  fs.rmSync(folder, { recursive: true, force: true });
  fs.mkdirSync(folder, { recursive: true });
  return folder;
}

export function run(program, args, options = {}) {
  return execFileSync(program, args, { encoding: options.encoding || 'utf8', stdio: ['ignore', 'pipe', 'pipe'], ...options });
}

// `kaleidra ARGS` -> { code, output } (standard output and error together).
export function kaleidra(args) {
  try {
    const output = execFileSync(builder, args, { encoding: 'utf8', env: { ...process.env, KALEIDRA_PLAYER: player },
                                                 stdio: ['ignore', 'pipe', 'pipe'] });
    return { code: 0, output };
  } catch (error) {
    return { code: error.status, output: `${error.stdout || ''}${error.stderr || ''}` };
  }
}

export function inspectJson(saver) {
  const inspected = kaleidra(['inspect', saver, '--json']);
  if (inspected.code !== 0) throw new Error(`kaleidra inspect ${saver}: ${inspected.output}`);
  return JSON.parse(inspected.output);
}

// --- fixtures ------------------------------------------------------------------------

// Media made at test time by Debian's tools, one function per kind the tests drop in.
export const make = {
  // A picture with detail everywhere (so that a scaled or turned copy differs from it).
  picture(file, width, height, extra = []) {
    run('convert', ['-size', `${width}x${height}`, 'gradient:#d03020-#2040c0', '-swirl', '120',
                    '-fill', '#f0e040', '-draw', `circle ${width / 2},${height / 2} ${width / 2},${height / 4}`,
                    ...extra, file]);
    return file;
  },
  pngWithAlpha(file, width, height) {
    run('convert', ['-size', `${width}x${height}`, 'xc:none', '-fill', '#e02020',
                    '-draw', `circle ${width / 2},${height / 2} ${width / 2},${height / 8}`, file]);
    return file;
  },
  rotatedJpeg(file, width, height) {
    make.picture(file, width, height);
    run('exiftool', ['-q', '-overwrite_original', '-n', '-Orientation=6', file]);
    return file;
  },
  // The same JPEG's frame header declaring 12-bit precision (SOF1), which the player's
  // converter refuses.
  twelveBitJpeg(file) {
    const bytes = fs.readFileSync(make.picture(`${file}.source.jpg`, 64, 48));
    for (let at = 2; at + 4 < bytes.length;) {
      const marker = bytes[at + 1];
      if (marker === 0xc0 || marker === 0xc1) {
        bytes[at + 1] = 0xc1;
        bytes[at + 4] = 12;
        break;
      }
      at += 2 + bytes.readUInt16BE(at + 2);
    }
    fs.writeFileSync(file, bytes);
    fs.rmSync(`${file}.source.jpg`);
    return file;
  },
  // A 16-bit PCM WAV (stored as it is), or another format by the file's suffix (converted).
  tone(file, seconds, frequency, rate = 22050, channels = 1) {
    run('sox', ['-q', '-n', '-r', String(rate), '-c', String(channels), '-b', '16', file, 'synth', String(seconds),
                'sine', String(frequency)]);
    return file;
  },
  mp3(file, seconds, frequency) {
    const wav = make.tone(`${file}.wav`, seconds, frequency, 44100);
    run('lame', ['--quiet', '-b', '128', wav, file]);
    fs.rmSync(wav);
    return file;
  },
  // One track: a note on, a note off a quarter later, the end of the track.
  midi(file) {
    fs.writeFileSync(file, Buffer.from('4d546864000000060000000100604d54726b0000000c00903c4060803c0000ff2f00', 'hex'));
    return file;
  },
};

// --- the page --------------------------------------------------------------------------

// A browser with the studio open. `requests` lists every URL the page and its worker
// asked for; `longTasks` the main-thread tasks over 50 ms the page's own observer saw.
// `cores`: the number of cores the page is told of (it starts a helper for each but one),
// for a test that needs files still waiting while others convert; the machine's own when
// left out.
export async function openStudio({ colorScheme = 'light', viewport = { width: 1280, height: 900 }, cores } = {}) {
  const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: ['--no-sandbox'] });
  const context = await browser.newContext({ acceptDownloads: true, colorScheme, viewport });
  const requests = [];
  context.on('request', (request) => requests.push(request.url()));
  await context.addInitScript(() => {
    window.__longTasks = [];
    new PerformanceObserver((list) => {
      for (const entry of list.getEntries()) window.__longTasks.push(entry.duration);
    }).observe({ type: 'longtask', buffered: true });
  });
  if (cores) {
    await context.addInitScript((count) => {
      Object.defineProperty(navigator, 'hardwareConcurrency', { get: () => count });
    }, cores);
  }
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (error) => errors.push(String(error)));
  page.on('console', (message) => {
    if (message.type() === 'error') errors.push(message.text());
  });
  await page.goto(pageUrl);
  try {
    await page.waitForFunction(() => ['ready', 'problem', 'failed'].includes(document.body.dataset.state), null,
                               { timeout: 60000 });
  } catch (error) {
    await browser.close();
    throw new Error(`the studio did not start within a minute: ${errors.join('; ') || error.message}`);
  }
  const studio = new Studio(browser, page, requests, errors);
  if ((await studio.state()) === 'failed') throw new Error(`the studio did not start: ${await studio.pageMessage()}`);
  return studio;
}

export class Studio {
  constructor(browser, page, requests, errors) {
    this.browser = browser;
    this.page = page;
    this.requests = requests;
    this.errors = errors;
  }

  async close() {
    await this.browser.close();
  }

  state() {
    return this.page.evaluate(() => document.body.dataset.state);
  }

  async pageMessage() {
    return this.page.locator('#page-message').textContent();
  }

  // Waits until the page has checked (and converted) everything after the last change.
  async settled(timeout = 120000) {
    await this.page.waitForTimeout(50);
    await this.page.waitForFunction(() => !['working', undefined].includes(document.body.dataset.state), null,
                                    { timeout });
    return this.state();
  }

  async add(list, files) {
    await this.page.locator(`.media-list[data-list="${list}"] input[type=file]`).setInputFiles(files);
    await this.page.waitForFunction(([key, count]) =>
      document.querySelectorAll(`.media-list[data-list="${key}"] li.item`).length >= count, [list, files.length]);
    return this.settled();
  }

  field(key) {
    return this.page.locator(`#field-${key}`);
  }

  async set(key, value) {
    const input = this.field(key);
    if (typeof value === 'boolean') await input.setChecked(value);
    else if ((await input.evaluate((element) => element.tagName)) === 'SELECT') await input.selectOption(String(value));
    else await input.fill(String(value));
    return this.settled();
  }

  // The problem beside a field, or beside the item of a file ('' when none).
  fieldProblem(key) {
    return this.page.locator(`.field[data-key="${key}"] .problem`).allTextContents().then((texts) => texts.join('\n'));
  }

  fileProblem(projectPath) {
    return this.page.locator(`li.item[data-path="${projectPath}"] .problem`).allTextContents()
      .then((texts) => texts.join('\n'));
  }

  listNames(list) {
    return this.page.locator(`.media-list[data-list="${list}"] li.item .name`).allTextContents();
  }

  async downloadsEnabled() {
    return !(await this.page.locator('#download-scr').isDisabled()) && !(await this.page.locator('#download-exe').isDisabled());
  }

  // Clicks a button that downloads and saves the file into `folder`; its path.
  async download(selector, folder) {
    const [download] = await Promise.all([this.page.waitForEvent('download', { timeout: 120000 }),
                                          this.page.locator(selector).click()]);
    const file = path.join(folder, download.suggestedFilename());
    await download.saveAs(file);
    return file;
  }

  async open(file) {
    await this.page.locator('#open-input').setInputFiles(file);
    return this.settled();
  }

  // Every request beyond the page's own file: the worker's blob: script is the page's
  // own text, not a request of the network, and is listed apart.
  outsideRequests() {
    return this.requests.filter((url) => url !== pageUrl && !url.startsWith('blob:null/'));
  }

  longTasks() {
    return this.page.evaluate(() => window.__longTasks.slice());
  }
}
