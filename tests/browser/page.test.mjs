// The page as its users meet it: files and folders dropped on a list, reordered by
// dragging and by the keyboard, removed; every control labelled and reachable with the
// keyboard alone; readable at 200 % zoom; the system's dark scheme; and no request
// outside the file, from disk or from a static web server.

import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { test } from 'node:test';

import { folderFor, kaleidra, make, openStudio, pagePath, pageUrl, run } from './harness.mjs';

const folder = folderFor('page');
const pictures = ['one', 'two', 'three'].map((name, i) => make.picture(path.join(folder, `${name}.jpg`), 120 + i * 20, 90));

// Files dropped as a drop of the operating system's would bring them: a DataTransfer
// holding the File objects, on the list's section.
async function drop(studio, list, files) {
  const payload = files.map((file) => ({ name: path.basename(file), bytes: [...fs.readFileSync(file)] }));
  const transfer = await studio.page.evaluateHandle((items) => {
    const data = new DataTransfer();
    for (const item of items) data.items.add(new File([new Uint8Array(item.bytes)], item.name, { type: 'image/jpeg' }));
    return data;
  }, payload);
  await studio.page.locator(`.media-list[data-list="${list}"]`).dispatchEvent('drop', { dataTransfer: transfer });
  return studio.settled();
}

test('files dropped on a list go into it, and are moved by dragging and by the keyboard, and removed', async () => {
  const studio = await openStudio();
  try {
    await studio.set('name', 'Order');
    assert.equal(await drop(studio, 'pictures', pictures), 'ready');
    assert.deepEqual(await studio.listNames('pictures'), ['one.jpg', 'two.jpg', 'three.jpg']);

    const item = (name) => studio.page.locator(`li.item[data-path="pictures/${name}"]`);
    await item('three.jpg').focus();
    await studio.page.keyboard.press('Alt+ArrowUp');
    assert.deepEqual(await studio.listNames('pictures'), ['one.jpg', 'three.jpg', 'two.jpg']);
    // The moved item keeps the focus, so that it can move on.
    await studio.page.keyboard.press('Alt+ArrowUp');
    assert.deepEqual(await studio.listNames('pictures'), ['three.jpg', 'one.jpg', 'two.jpg']);

    await item('two.jpg').dragTo(item('three.jpg'));
    assert.deepEqual(await studio.listNames('pictures'), ['two.jpg', 'three.jpg', 'one.jpg']);

    await item('three.jpg').focus();
    await studio.page.keyboard.press('Delete');
    assert.deepEqual(await studio.listNames('pictures'), ['two.jpg', 'one.jpg']);
    assert.equal(await studio.settled(), 'ready');

    // The saver's pictures follow the list's order (their widths tell them apart).
    const downloads = path.join(folder, 'order');
    fs.mkdirSync(downloads, { recursive: true });
    const saver = await studio.download('#download-scr', downloads);
    const extracted = path.join(folder, 'order-extracted');
    assert.equal(kaleidra(['inspect', saver, '--extract', extracted, '--force']).code, 0);
    const widths = fs.readdirSync(path.join(extracted, 'pictures')).sort()
      .map((name) => run('identify', ['-format', '%w', path.join(extracted, 'pictures', name)]));
    assert.deepEqual(widths, ['140', '120']);
    assert.deepEqual(studio.outsideRequests(), []);
  } finally {
    await studio.close();
  }
});

test('every control has a label, and the keyboard alone reaches the downloads', async () => {
  const studio = await openStudio();
  try {
    const unlabelled = await studio.page.evaluate(() =>
      [...document.querySelectorAll('input:not([type=hidden]):not([hidden]), select, textarea, button')]
        .filter((control) => !control.hidden && !(control.labels && control.labels.length) &&
                             !control.getAttribute('aria-label') && !control.textContent.trim())
        .map((control) => control.outerHTML));
    assert.deepEqual(unlabelled, []);

    await studio.field('name').focus();
    await studio.page.keyboard.type('Keys');
    assert.equal(await studio.settled(), 'ready');
    const reached = [];
    for (let i = 0; i < 80 && !reached.includes('download-exe'); i++) {
      await studio.page.keyboard.press('Tab');
      reached.push(await studio.page.evaluate(() => document.activeElement.id || document.activeElement.className));
    }
    assert.ok(reached.includes('download-scr') && reached.includes('download-exe'), reached.join(' '));
  } finally {
    await studio.close();
  }
});

test('at 200 % zoom nothing needs scrolling sideways, and the dark scheme is followed', async () => {
  // 200 % of a 1280-pixel-wide window is a 640-pixel-wide page at twice the pixels.
  const studio = await openStudio({ colorScheme: 'dark', viewport: { width: 640, height: 900 } });
  try {
    const sizes = await studio.page.evaluate(() => ({ scroll: document.documentElement.scrollWidth,
                                                     width: window.innerWidth }));
    assert.ok(sizes.scroll <= sizes.width, `the page is ${sizes.scroll} pixels wide in a ${sizes.width}-pixel window`);
    const background = await studio.page.evaluate(() => getComputedStyle(document.body).backgroundColor);
    assert.equal(background, 'rgb(22, 24, 28)');
  } finally {
    await studio.close();
  }
});

test('the file names no outside address, and from a web server it asks for itself alone', async () => {
  const html = fs.readFileSync(pagePath, 'utf8');
  assert.equal(/(https?|wss?|ftp):\/\//i.exec(html), null);
  assert.ok(fs.statSync(pagePath).size <= 4 * 1024 * 1024);

  const asked = [];
  const server = http.createServer((request, response) => {
    asked.push(request.url);
    if (request.url === '/kaleidra-studio.html') {
      response.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
      response.end(fs.readFileSync(pagePath));
    } else {
      response.writeHead(404);
      response.end();
    }
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { chromium } = await import('playwright-core');
  const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: ['--no-sandbox'] });
  try {
    const page = await browser.newPage();
    const requests = [];
    page.context().on('request', (request) => requests.push(request.url()));
    const address = `http://127.0.0.1:${server.address().port}/kaleidra-studio.html`;
    await page.goto(address);
    await page.waitForFunction(() => ['ready', 'problem'].includes(document.body.dataset.state), null, { timeout: 60000 });
    assert.deepEqual(asked, ['/kaleidra-studio.html']);
    assert.deepEqual(requests.filter((url) => url !== address && !url.startsWith('blob:http://127.0.0.1')), []);
  } finally {
    await browser.close();
    server.close();
  }
  assert.ok(pageUrl.startsWith('file://'));
});
