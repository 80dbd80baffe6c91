'use strict';

// The treemap page (dirtally --html) in a real browser: Debian's chromium, headless, driven by
// playwright-core (no browser of its own downloaded). The page loads without any request leaving
// it, the boxes' areas follow the sizes, hovering names the path, a click zooms and the
// breadcrumb goes back, and the totals are those of `dirtally -sb`. A screenshot is kept in
// build/test-artifacts/.
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { runProgram, COMMAND } = require('./support/command.js');
const { skipUnlessInstalled, programPath } = require('./support/needed-tool.js');
const { toolEnv } = require('./support/tool-env.js');

/* global document -- in the callbacks that run in the page */
const skip = skipUnlessInstalled('chromium', 'chromium');
const ARTIFACTS = path.join(__dirname, '..', '..', 'build', 'test-artifacts');

async function dirtally(args) {
  const result = await runProgram(process.execPath, [COMMAND, ...args]);
  assert.equal(result.status, 0, result.stderr.toString());
  return result.stdout.toString();
}

describe('dirtally --html in chromium', { skip }, () => {
  let root;
  let pageFile;
  let browser;
  let page;
  const requests = [];
  const problems = [];

  before(async () => {
    root = fs.mkdtempSync(path.join(os.tmpdir(), 'dirtally-page-'));
    const file = (name, size) => fs.writeFileSync(path.join(root, name), Buffer.alloc(size, 0x63));
    fs.mkdirSync(path.join(root, 'photos'));
    fs.mkdirSync(path.join(root, 'src/lib'), { recursive: true });
    file('photos/a.jpg', 300_000);
    file('photos/b.jpg', 200_000);
    file('photos/c.png', 100_000);
    file('video.mp4', 400_000);
    file('notes.txt', 150_000);
    file('src/lib/core.js', 60_000);
    file('src/main.c', 40_000);
    file('<img src=x onerror=alert(1)>.txt', 50_000);
    pageFile = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'dirtally-page-file-')), 'page.html');
    await dirtally(['--html', pageFile, '--apparent-size', root]);

    const { chromium } = require('playwright-core');
    // The browser loads no add-on: it runs without the sanitizer runtimes, if any.
    browser = await chromium.launch({
      executablePath: programPath('chromium'),
      env: toolEnv(),
      args: process.getuid() === 0 ? ['--no-sandbox'] : [],
    });
    page = await browser.newPage({ viewport: { width: 1000, height: 700 } });
    page.on('request', (request) => requests.push(request.url()));
    page.on('pageerror', (error) => problems.push(String(error)));
    await page.goto(`file://${pageFile}`);
    await page.waitForSelector('#map > .box');
  });

  after(async () => {
    await browser?.close();
    fs.rmSync(root, { recursive: true, force: true });
    fs.rmSync(path.dirname(pageFile), { recursive: true, force: true });
  });

  it('loads with no request but its own and no script error', () => {
    assert.deepEqual(requests, [`file://${pageFile}`]);
    assert.deepEqual(problems, []);
  });

  it('gives each box an area in proportion to its size', async () => {
    const boxes = await page.$$eval('#map > .box', (elements) =>
      elements.map((element) => {
        const rect = element.getBoundingClientRect();
        return { path: element.dataset.path, size: Number(element.dataset.size), area: rect.width * rect.height };
      }),
    );
    assert.ok(boxes.length >= 5, JSON.stringify(boxes));
    const perByte = boxes.reduce((sum, box) => sum + box.area, 0) / boxes.reduce((sum, box) => sum + box.size, 0);
    for (const box of boxes) {
      assert.ok(
        Math.abs(box.area / (box.size * perByte) - 1) < 0.02,
        `${box.path}: ${box.area} px² for ${box.size} bytes`,
      );
    }
  });

  it('shows the total of dirtally -sb, names a box on hover, zooms on a click and goes back', async () => {
    const expected = (await dirtally(['-sb', root])).split('\t')[0];
    assert.match(await page.textContent('#total'), new RegExp(`\\(${expected} bytes\\)`));
    const photos = page.locator('#map > .box.dir', { has: page.locator('span', { hasText: 'photos' }) }).first();
    await photos.hover({ position: { x: 5, y: 5 } });
    assert.match(await page.textContent('#hover'), /photos: .*\(\d+ bytes\)/);
    await photos.click({ position: { x: 5, y: 5 } });
    const inPhotos = (await dirtally(['-sb', path.join(root, 'photos')])).split('\t')[0];
    await page.waitForFunction(() => document.querySelectorAll('#crumbs a').length === 2);
    assert.match(await page.textContent('#total'), new RegExp(`\\(${inPhotos} bytes\\)`));
    assert.deepEqual(
      await page.$$eval('#map > .box', (elements) => elements.map((e) => e.dataset.path.split('/').pop())),
      ['a.jpg', 'b.jpg', 'c.png'],
    );
    assert.match(await page.textContent('#largest'), /photos\/a\.jpg/);
    fs.mkdirSync(ARTIFACTS, { recursive: true });
    await page.screenshot({ path: path.join(ARTIFACTS, 'treemap-zoomed.png') });
    await page.click('#crumbs a >> nth=0');
    await page.waitForFunction(() => document.querySelectorAll('#crumbs a').length === 1);
    assert.match(await page.textContent('#total'), new RegExp(`\\(${expected} bytes\\)`));
    assert.ok(await page.locator('text=<img src=x onerror=alert(1)>.txt').count(), 'a name is text, never markup');
    await page.screenshot({ path: path.join(ARTIFACTS, 'treemap.png') });
  });

  it('draws every directory, none blank, when its boxes are more than the page draws', async () => {
    // 8 x 20 directories of 40 files: more boxes than are drawn at once.
    const wide = fs.mkdtempSync(path.join(os.tmpdir(), 'dirtally-page-wide-'));
    const widePage = path.join(wide, 'page.html');
    try {
      for (let top = 0; top < 8; top++) {
        for (let sub = 0; sub < 20; sub++) {
          const dir = path.join(wide, 'tree', `d${top}`, `s${sub}`);
          fs.mkdirSync(dir, { recursive: true });
          for (let f = 0; f < 40; f++) fs.writeFileSync(path.join(dir, `f${f}`), Buffer.alloc(1000 + f));
        }
      }
      await dirtally(['--html', widePage, '--apparent-size', path.join(wide, 'tree')]);
      const tab = await browser.newPage({ viewport: { width: 1000, height: 700 } });
      await tab.goto(`file://${widePage}`);
      await tab.waitForSelector('#map > .box');
      const { drawn, outer, blank } = await tab.$$eval('#map .box.dir', (elements) => ({
        drawn: document.querySelectorAll('#map .box').length,
        outer: document.querySelectorAll('#map > .box').length,
        blank: elements.filter((e) => !e.querySelector('.box') && e.style.background === '').map((e) => e.dataset.path),
      }));
      await tab.close();
      assert.ok(drawn < 8 * 20 * 41, `${drawn} boxes: the page's budget is spent`);
      assert.equal(outer, 8, 'every directory of the root has its box');
      assert.deepEqual(blank, [], 'every directory drawn shows its entries or is filled');
    } finally {
      fs.rmSync(wide, { recursive: true, force: true });
    }
  });
});
