// The web edition in a real browser: headless Chromium, driven by
// puppeteer-core, opens quilon.html, loads a file through the file chooser (or
// the File System Access pickers), types keys and reads the screen back from
// the page, each cell's character and colours. Every screen must equal the
// scripted console's screen for the same keys and file (tools/print_screens),
// and every file the page gives back must equal, byte for byte, what the
// terminal program writes for the same keys (the native quilon, run in tmux).
// It prints the figures of the page: the time to the first screen, the time
// from a key to its frame painted, and the size of quilon.html.
//
// Run by CTest in the web build (`cmake --workflow --preset web`), which sets
// QUILON_PAGE, QUILON_NATIVE, QUILON_MAKE_DEMO and QUILON_PRINT_SCREENS. Where
// Chromium or puppeteer-core is missing it is skipped (exit status 77), except
// under CI, where that is a failure.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { createServer } from 'node:http';
import { existsSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { gzipSync, inflateSync } from 'node:zlib';

import {
  chooseFile, findChromium, folderWith, keyPresses, launch, openPage, privateFiles,
  putPrivateFile, readScreen, screenDifferences, scriptedScreens, settle, shows, temporaryFolder,
  terminalRun, waitForFiles,
} from './harness.mjs';

const env = (name) => process.env[name] || '';
const pagePath = env('QUILON_PAGE');
const tools = { quilon: env('QUILON_NATIVE'), makeDemo: env('QUILON_MAKE_DEMO'), printScreens: env('QUILON_PRINT_SCREENS') };

// What the run needs; missing pieces skip it, but not under CI.
async function prerequisites() {
  const missing = [];
  const chromium = findChromium();
  if (!chromium) missing.push('Chromium (apt-get install chromium, or set QUILON_CHROMIUM)');
  let puppeteer = null;
  try {
    puppeteer = (await import('puppeteer-core')).default;
  } catch {
    missing.push('puppeteer-core (npm ci --prefix web)');
  }
  if (spawnSync('tmux', ['-V']).status !== 0) missing.push('tmux');
  for (const [what, path] of [['quilon.html', pagePath], ...Object.entries(tools)]) {
    if (!path || !existsSync(path)) missing.push(`${what} (${path || 'not named'})`);
  }
  if (missing.length > 0) {
    const text = `The browser tests need ${missing.join(', ')}.`;
    if (process.env.CI) throw new Error(`${text} Under CI they must run.`);
    console.log(`SKIPPED: ${text}`);
    process.exit(77);
  }
  return { chromium, puppeteer };
}

const { chromium, puppeteer } = await prerequisites();
const pageUrl = `file://${pagePath}`;
const work = temporaryFolder();
const demoPath = join(work, 'SAVEGAME.WC2');
spawnSync(tools.makeDemo, [demoPath]);
const demo = readFileSync(demoPath);
const figures = { firstScreenMs: [], keyToPaintMs: [], keyFrames: [] };
let browser;
let profile;

before(async () => {
  ({ browser, profile } = await launch(puppeteer, chromium));
});

after(async () => {
  await browser?.close();
  rmSync(profile, { recursive: true, force: true, maxRetries: 10 });
  rmSync(work, { recursive: true, force: true });
  printFigures();
});

// A fresh folder for the page's downloads of one test.
function downloadFolder() {
  return temporaryFolder('quilon-downloads-');
}

async function keepFigures(page) {
  const f = await page.evaluate(() => window.quilonFigures);
  for (const key of Object.keys(figures)) figures[key].push(...f[key]);
}

// The page's screen must be the reference screen; says which one otherwise.
async function expectScreen(page, expected, what) {
  const differences = screenDifferences(await readScreen(page), expected);
  assert.deepEqual(differences, [], `the screen ${what} is not the scripted console's`);
}

// Types the keys one press at a time and holds each screen against the
// scripted console's; the buttons below the screen stand in for the presses
// listed in `byButton` (their indexes).
async function typeSession(page, keys, reference, { byButton = [], chords = {} } = {}) {
  const presses = keyPresses(keys);
  assert.equal(reference.presses.length, presses.length, 'the scripted run read every key');
  await expectScreen(page, reference.presses[0], 'before the first key');
  for (let i = 0; i < presses.length; i++) {
    const before = await shows(page);
    if (byButton.includes(i)) {
      await page.click(`#keys button[data-key="${presses[i].browser}"]`);
    } else if (chords[i]) {
      const [modifier, key] = chords[i];
      await page.keyboard.down(modifier);
      await page.keyboard.press(key);
      await page.keyboard.up(modifier);
    } else {
      await page.keyboard.press(presses[i].browser);
    }
    await settle(page, before);
    const next = i + 1 < presses.length ? reference.presses[i + 1] : reference.end;
    await expectScreen(page, next, `after key ${i + 1} (${presses[i].name})`);
  }
}

function onlyThePage(watched, url) {
  assert.deepEqual(watched.requests.filter((r) => r !== url), [], 'the page made no request of its own');
  assert.deepEqual(watched.errors, [], 'the page reported no error');
}

// Through the summary, the pilot display with an edit, the key help, every
// data view moving between games, back to the summary and ESC, which saves.
const sessionKeys = '<Down><Enter><Right>++<Up>*<F1><Esc><F2><PgDn><Esc><F3>++-<PgUp><Esc>' +
  '<F4><PgDn><Esc><F5>3<Esc><Left><Down>+<Esc><Esc>';

describe('a session on the demo file, opened from disk in a browser without file access', () => {
  test('shows the scripted console\'s screens and downloads the backup and then the file', async () => {
    const reference = scriptedScreens(tools.printScreens, sessionKeys, 'SAVEGAME.WC2', demo);
    assert.equal(reference.status, 0, reference.stderr);
    const terminal = await terminalRun(tools.quilon, sessionKeys, 'SAVEGAME.WC2', demo, reference);
    assert.equal(terminal.status, 0);

    const downloads = downloadFolder();
    const { page, watched, context } = await openPage(browser, pageUrl, { downloads });
    // What the page did with each key: kept from the browser or not.
    await page.evaluate(() => {
      window.quilonTestPrevented = [];
      window.addEventListener('keydown', (e) => window.quilonTestPrevented.push([e.key, e.defaultPrevented]));
    });
    await chooseFile(page, demoPath);
    await typeSession(page, sessionKeys, reference);

    const given = await waitForFiles(downloads, ['SAVEGAME.WBK', 'SAVEGAME.WC2']);
    assert.deepEqual(watched.downloadsBegun, ['SAVEGAME.WBK', 'SAVEGAME.WC2'], 'the backup comes first');
    assert.deepEqual(given['SAVEGAME.WBK'], demo, 'the backup is the file as loaded');
    assert.deepEqual(given['SAVEGAME.WBK'], terminal.files['SAVEGAME.WBK']);
    assert.deepEqual(given['SAVEGAME.WC2'], terminal.files['SAVEGAME.WC2'], 'the file is the terminal program\'s');
    assert.notDeepEqual(given['SAVEGAME.WC2'], demo);

    const prevented = Object.fromEntries(await page.evaluate(() => window.quilonTestPrevented));
    for (const key of ['F1', 'F3', 'F5', 'Escape', 'ArrowDown', 'ArrowUp', 'PageDown', 'Enter', '+']) {
      assert.equal(prevented[key], true, `the browser does not act on ${key}`);
    }
    const status = await page.$eval('#status', (s) => s.textContent);
    assert.match(status, /SAVEGAME\.WBK and then SAVEGAME\.WC2/);
    assert.equal(await page.$eval('#open', (b) => b.hidden), false, 'another file can be opened');
    onlyThePage(watched, pageUrl);
    await keepFigures(page);
    await context.close();
    rmSync(downloads, { recursive: true, force: true });
  });
});

describe('a session served from a web host, in a browser with file access', () => {
  test('writes the backup beside the file and then the file itself', async () => {
    const keys = '<Enter>++<Esc><Esc>';
    const reference = scriptedScreens(tools.printScreens, keys, 'Game1.wc2', demo);
    const terminal = await terminalRun(tools.quilon, keys, 'Game1.wc2', demo, reference);
    assert.equal(terminal.status, 0);
    assert.deepEqual(Object.keys(terminal.files).sort(), ['GAME1.WBK', 'Game1.wc2']);

    const html = readFileSync(pagePath);
    const server = createServer((request, response) => {
      response.writeHead(200, { 'content-type': 'text/html; charset=utf-8' });
      response.end(html);
    });
    await new Promise((done) => server.listen(0, '127.0.0.1', done));
    const url = `http://127.0.0.1:${server.address().port}/quilon.html`;
    const downloads = downloadFolder();
    try {
      const { page, watched, context } = await openPage(browser, url, { downloads, fileAccess: true });
      await putPrivateFile(page, 'Game1.wc2', demo);
      const before = await shows(page);
      await page.click('#open');
      await settle(page, before);
      await typeSession(page, keys, reference);
      await page.waitForSelector('#write:not([hidden])');
      await page.click('#write');
      await page.waitForFunction(() => /^Written into/.test(document.getElementById('status').textContent));
      const written = await privateFiles(page);
      assert.deepEqual(await page.evaluate(() => window.quilonTestWrites), ['GAME1.WBK', 'Game1.wc2'],
        'the backup is written first');
      assert.deepEqual(Buffer.from(written['GAME1.WBK']), terminal.files['GAME1.WBK']);
      assert.deepEqual(Buffer.from(written['Game1.wc2']), terminal.files['Game1.wc2']);
      assert.deepEqual(readdirSync(downloads), [], 'nothing was downloaded');
      onlyThePage(watched, url);
      await keepFigures(page);
      await context.close();
    } finally {
      server.close();
      rmSync(downloads, { recursive: true, force: true });
    }
  });
});

// Files the program refuses, and a save that cannot be made: the fatal
// message stays on the screen, a line says what happened, nothing is given back.
const allW = Buffer.from(demo);
for (let slot = 0; slot < 9; slot++) allW[slot * 1672 + 98] = 'W'.charCodeAt(0);

const refusals = [
  { what: 'a short file', name: 'SAVEGAME.WC2', bytes: demo.subarray(0, demo.length - 1), keys: '',
    says: /not a whole saved-games file: it has 15047 bytes, room for 8 of the nine/ },
  { what: 'an empty file', name: 'SAVEGAME.WC2', bytes: Buffer.alloc(0), keys: '',
    says: /not a whole saved-games file: it has 0 bytes, room for 0 of the nine/ },
  { what: 'a file with no saved game', name: 'SAVEGAME.WC2', bytes: allW, keys: '',
    says: /holds no saved game/ },
  { what: 'a name too long to use', name: 'MYSAVEDGAMES.WC2', bytes: demo, keys: '',
    says: /cannot edit a file named MYSAVEDGAMES\.WC2: a name is at most 9 characters before its dot/ },
  { what: 'a save over the file\'s own backup', name: 'GAME1.WBK', bytes: demo, keys: '<Enter>+<Esc><Esc>',
    says: /could not save GAME1\.WBK/ },
];

describe('fatal ends', () => {
  for (const refusal of refusals) {
    test(`${refusal.what} shows its message and gives nothing back`, async () => {
      const reference = scriptedScreens(tools.printScreens, refusal.keys, refusal.name, refusal.bytes);
      assert.equal(reference.status, 1);
      const folder = folderWith(refusal.name, refusal.bytes);
      const downloads = downloadFolder();
      const { page, watched, context } = await openPage(browser, pageUrl, { downloads });
      await chooseFile(page, join(folder, refusal.name));
      if (refusal.keys) await typeSession(page, refusal.keys, reference);
      await expectScreen(page, reference.end, 'at the end');
      assert.equal(await page.evaluate(() => document.body.dataset.state), 'ended');
      const status = await page.$eval('#status', (s) => s.textContent);
      assert.match(status, refusal.says);
      assert.match(status, /Nothing was written\.$/);
      assert.deepEqual(watched.downloadsBegun, []);
      onlyThePage(watched, pageUrl);
      await context.close();
      rmSync(folder, { recursive: true, force: true });
      rmSync(downloads, { recursive: true, force: true });
    });
  }
});

describe('leaving without saving', () => {
  test('F10 after a change, asked and answered, and the buttons, give nothing back; so does F10 on a dropped file', async () => {
    // F1, the second ESC and F10 come from the buttons below the screen.
    const keys = '<Enter>+<F1><Esc><Esc><F10>xy';
    const reference = scriptedScreens(tools.printScreens, keys, 'SAVEGAME.WC2', demo);
    assert.equal(reference.status, 0);
    const downloads = downloadFolder();
    const { page, watched, context } = await openPage(browser, pageUrl, { downloads });
    await chooseFile(page, demoPath);
    await typeSession(page, keys, reference, { byButton: [2, 4, 5] });
    assert.match(await page.$eval('#status', (s) => s.textContent), /without saving: nothing was written/);
    assert.deepEqual(watched.downloadsBegun, []);

    // Another file can be opened after the end, in a program of its own,
    // here dropped on the page; Alt+X acts as Up on the summary, as on the PC.
    const before = await shows(page);
    await page.evaluate((bytes) => {
      const carried = new DataTransfer();
      carried.items.add(new File([new Uint8Array(bytes)], 'SAVEGAME.WC2'));
      for (const type of ['dragenter', 'dragover', 'drop']) {
        document.body.dispatchEvent(new DragEvent(type, { dataTransfer: carried, bubbles: true, cancelable: true }));
      }
    }, [...demo]);
    await settle(page, before);
    const again = scriptedScreens(tools.printScreens, '<Up><F10>', 'SAVEGAME.WC2', demo);
    await typeSession(page, '<Up><F10>', again, { chords: { 0: ['Alt', 'KeyX'] } });
    assert.deepEqual(watched.downloadsBegun, []);
    onlyThePage(watched, pageUrl);
    await keepFigures(page);
    await context.close();
    rmSync(downloads, { recursive: true, force: true });
  });
});

describe('the screen', () => {
  test('paints only the cells that change, keeps its 80 x 25 shape in whole-pixel cells as the window changes, and its lines join', async () => {
    const downloads = downloadFolder();
    const { page, context } = await openPage(browser, pageUrl, { downloads, viewport: { width: 1000, height: 700 } });
    await chooseFile(page, demoPath);
    // Down moves the highlight: only the cells of the two game lines change,
    // and only those are painted again.
    await page.evaluate(() => {
      window.quilonTestPainted = new Set();
      new MutationObserver((changes) => {
        for (const change of changes) {
          const cell = change.target.nodeType === Node.TEXT_NODE ? change.target.parentNode : change.target;
          if (cell.parentNode?.id === 'screen' && cell.tagName === 'SPAN') window.quilonTestPainted.add(cell);
        }
      }).observe(document.getElementById('screen'), { subtree: true, childList: true, characterData: true, attributes: true });
    });
    const beforeDown = await shows(page);
    await page.keyboard.press('ArrowDown');
    await settle(page, beforeDown);
    const painted = await page.evaluate(() => window.quilonTestPainted.size);
    assert.ok(painted > 0 && painted <= 2 * 71, `${painted} cells painted for two lines of 71`);
    for (const viewport of [{ width: 1000, height: 700 }, { width: 1900, height: 1200 }, { width: 700, height: 500 }]) {
      await page.setViewport(viewport);
      await page.waitForFunction((w) => document.documentElement.clientWidth === w, {}, viewport.width);
      await new Promise((done) => setTimeout(done, 100)); // the resize is taken at the next frame
      const box = await page.$eval('#screen', (s) => {
        const cells = s.querySelectorAll(':scope > span');
        const first = cells[0].getBoundingClientRect();
        const last = cells[1999].getBoundingClientRect();
        return { w: first.width, h: first.height, right: last.right - first.left, bottom: last.bottom - first.top };
      });
      assert.equal(box.h, 2 * box.w);
      assert.equal(Number.isInteger(box.w), true);
      assert.equal(box.right, 80 * box.w);
      assert.equal(box.bottom, 25 * box.h);
      assert.ok(box.right <= viewport.width, `the screen fits a window ${viewport.width} wide`);

      // The frame's top line: every pixel of the line's middle row across the
      // corner and the five lines after it is the line's white, so the drawn
      // lines meet; and so is the left line's down from the corner.
      const line = await page.evaluate(() => {
        const cell = document.querySelector('#screen > span').getBoundingClientRect();
        return { x: cell.left, y: cell.top, w: cell.width, h: cell.height };
      });
      const shot = await page.screenshot({
        clip: { x: line.x, y: line.y, width: line.w * 6, height: line.h }, encoding: 'binary', type: 'png',
      });
      const pixels = decodePng(shot);
      const middle = Math.floor(line.h / 2);
      const across = [];
      for (let x = Math.floor(line.w / 2) + 1; x < pixels.width; x++) across.push(pixels.at(x, middle));
      assert.ok(across.every((p) => p === 'ffffff'), `the top line is unbroken at ${line.w} x ${line.h}`);
      const down = [];
      for (let y = middle + 1; y < pixels.height; y++) down.push(pixels.at(Math.floor(line.w / 2), y));
      assert.ok(down.every((p) => p === 'ffffff'), 'the left line leaves the corner unbroken');
    }
    await context.close();
    rmSync(downloads, { recursive: true, force: true });
  });
});

// A PNG of 8-bit RGB or RGBA, as Chromium writes its screenshots, decoded to
// look up pixels as hex colours.
function decodePng(png) {
  let at = 8;
  let width = 0;
  let height = 0;
  let channels = 0;
  const data = [];
  while (at < png.length) {
    const length = png.readUInt32BE(at);
    const type = png.toString('latin1', at + 4, at + 8);
    const body = png.subarray(at + 8, at + 8 + length);
    if (type === 'IHDR') {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      channels = { 2: 3, 6: 4 }[body[9]];
      assert.ok(body[8] === 8 && channels && body[12] === 0, 'an 8-bit RGB(A) PNG without interlace');
    } else if (type === 'IDAT') {
      data.push(body);
    }
    at += 12 + length;
  }
  const raw = inflateSync(Buffer.concat(data));
  const stride = width * channels;
  const out = Buffer.alloc(stride * height);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)];
    for (let x = 0; x < stride; x++) {
      const byte = raw[y * (stride + 1) + 1 + x];
      const left = x >= channels ? out[y * stride + x - channels] : 0;
      const up = y > 0 ? out[(y - 1) * stride + x] : 0;
      const upLeft = x >= channels && y > 0 ? out[(y - 1) * stride + x - channels] : 0;
      const paeth = () => {
        const p = left + up - upLeft;
        const [a, b, c] = [Math.abs(p - left), Math.abs(p - up), Math.abs(p - upLeft)];
        return a <= b && a <= c ? left : b <= c ? up : upLeft;
      };
      const predicted = [0, left, up, (left + up) >> 1, null][filter] ?? paeth();
      out[y * stride + x] = (byte + predicted) & 0xff;
    }
  }
  return {
    width,
    height,
    at(x, y) {
      const i = y * stride + x * channels;
      return out.subarray(i, i + 3).toString('hex');
    },
  };
}

function printFigures() {
  const html = readFileSync(pagePath);
  const sorted = (list) => [...list].sort((a, b) => a - b);
  const median = (list) => sorted(list)[Math.floor(list.length / 2)];
  const ms = (v) => (v === undefined ? '-' : `${v.toFixed(1)} ms`);
  const first = figures.firstScreenMs;
  const keys = figures.keyToPaintMs;
  const inFirstFrame = figures.keyFrames.filter((f) => f <= 1).length;
  console.log('Figures of the web edition (measured, not asserted):');
  console.log(`  choosing the file to the first complete screen: median ${ms(median(first))}, ` +
    `slowest ${ms(sorted(first).at(-1))} over ${first.length} runs (goal: under 100 ms)`);
  console.log(`  a key press to its frame painted: median ${ms(median(keys))}, slowest ` +
    `${ms(sorted(keys).at(-1))} over ${keys.length} keys; ${inFirstFrame} of them in the first ` +
    'animation frame after the key (goal: the same frame, under 16 ms)');
  console.log(`  quilon.html: ${html.length} bytes, ${gzipSync(html, { level: 9 }).length} bytes ` +
    'gzip -9 (goal: under 300 kB, under 120 kB compressed)');
}
