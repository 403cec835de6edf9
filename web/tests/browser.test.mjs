// The web edition in a real browser engine (QUILON_ENGINE: chromium, firefox
// or webkit; engines.mjs drives each): the engine opens quilon.html, loads a
// file through the file chooser, types keys, clicks and taps, and reads the
// screen back from the page, each cell's character and colours. Every screen
// must equal the scripted console's screen for the same keys and file
// (tools/print_screens), and every file the page gives back must equal, byte
// for byte, what the terminal program writes for the same keys (the native
// quilon, run in tmux). It prints the engine's figures: the time to the first
// screen, the time from a key to its frame painted, how much of the room the
// page leaves it the screen fills, and the size of quilon.html.
//
// Run by CTest in the web build (`cmake --workflow --preset web`), once for
// each engine, with QUILON_PAGE, QUILON_NATIVE, QUILON_MAKE_DEMO,
// QUILON_PRINT_SCREENS and QUILON_SHOTS (where the screenshots go) set.
// Where the engine or its driver is missing it is skipped (exit status 77),
// except under CI, where that is a failure.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { createServer } from 'node:http';
import { existsSync, mkdirSync, readFileSync, rmSync, truncateSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { gzipSync } from 'node:zlib';

import { engineNames, engineNeeds, startEngine } from './engines.mjs';
import {
  chooseFile, decodePng, downloadedNames, folderWith, keyPresses, privateFiles, putPrivateFile,
  readScreen, screenDifferences, scriptedScreens, settle, shows, temporaryFolder, terminalRun,
  waitForFiles,
} from './harness.mjs';

const env = (name) => process.env[name] || '';
const engineName = env('QUILON_ENGINE') || 'chromium';
const pagePath = env('QUILON_PAGE');
const shotsFolder = env('QUILON_SHOTS');
const tools = { quilon: env('QUILON_NATIVE'), makeDemo: env('QUILON_MAKE_DEMO'), printScreens: env('QUILON_PRINT_SCREENS') };

// What the run needs; missing pieces skip it, but not under CI.
async function prerequisites() {
  if (!engineNames.includes(engineName)) throw new Error(`QUILON_ENGINE is ${engineName}, none of ${engineNames.join(', ')}`);
  const { missing } = engineNeeds(engineName);
  const driverModule = engineName === 'webkit' ? 'selenium-webdriver' : 'puppeteer-core';
  try {
    await import(driverModule);
  } catch {
    missing.push(`${driverModule} (npm ci --prefix web)`);
  }
  if (spawnSync('tmux', ['-V']).status !== 0) missing.push('tmux');
  for (const [what, path] of [['quilon.html', pagePath], ...Object.entries(tools)]) {
    if (!path || !existsSync(path)) missing.push(`${what} (${path || 'not named'})`);
  }
  if (missing.length > 0) {
    const text = `The browser tests in ${engineName} need ${missing.join(', ')}.`;
    if (process.env.CI) throw new Error(`${text} Under CI they must run.`);
    console.log(`SKIPPED: ${text}`);
    process.exit(77);
  }
}

await prerequisites();
const pageUrl = `file://${pagePath}`;
const work = temporaryFolder();
const demoPath = join(work, 'SAVEGAME.WC2');
spawnSync(tools.makeDemo, [demoPath]);
const demo = readFileSync(demoPath);
const figures = { firstScreenMs: [], keyToPaintMs: [], keyFrames: [] };
const roomUse = [];
let pointerTypes = [];
let engine;

before(async () => {
  engine = await startEngine(engineName);
  console.log(`Engine: ${engineName}, ${engine.version}`);
});

after(async () => {
  await engine?.close();
  rmSync(work, { recursive: true, force: true });
  printFigures();
});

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
// scripted console's. `by` gives, for a press's index, another way to give
// that key: a function of the page that does it (a click, a tap, a chord).
async function typeSession(page, keys, reference, by = {}) {
  const presses = keyPresses(keys);
  assert.equal(reference.presses.length, presses.length, 'the scripted run read every key');
  await expectScreen(page, reference.presses[0], 'before the first key');
  for (let i = 0; i < presses.length; i++) {
    const before = await shows(page);
    if (by[i]) await by[i](page);
    else await page.press(presses[i].browser);
    await settle(page, before);
    const next = i + 1 < presses.length ? reference.presses[i + 1] : reference.end;
    await expectScreen(page, next, `after key ${i + 1} (${presses[i].name})`);
  }
}

// The page made no request of its own, refused none and reported no error.
async function onlyThePage(page, url) {
  const seen = await page.watched();
  const network = (list) => list.filter((r) => r !== url && !/^(data|blob):/.test(r));
  if (seen.requests) assert.deepEqual(network(seen.requests), [], 'the engine saw no request of the page\'s');
  assert.deepEqual(network(seen.resources), [], 'the page fetched nothing');
  assert.deepEqual(seen.refused, [], 'the policy refused nothing');
  assert.deepEqual(seen.errors, [], 'the page reported no error');
}

// Notes the download links the page follows, with what the status line said
// at that moment, so the order and the words are known in every engine.
async function noteDownloads(page) {
  await page.evaluate(() => {
    window.quilonTestDownloads = [];
    document.addEventListener('click', (event) => {
      if (event.target.download) {
        window.quilonTestDownloads.push([event.target.download, document.getElementById('status').textContent]);
      }
    }, true);
  });
}

const statusText = (page) => page.evaluate(() => document.getElementById('status').textContent);
// The changes the page lists after a save, one line each; none while the list is hidden.
const changesListed = (page) => page.evaluate(() => (document.getElementById('changes').hidden ? []
  : [...document.querySelectorAll('#changes-list li')].map((item) => item.textContent)));

// Through the summary, the pilot display with an edit, the key help, every
// data view moving between games, back to the summary and ESC, which saves.
const sessionKeys = '<Down><Enter><Right>++<Up>*<F1><Esc><F2><PgDn><Esc><F3>++-<PgUp><Esc>' +
  '<F4><PgDn><Esc><F5>3<Esc><Left><Down>+<Esc><Esc>';

// A save downloaded: the backup and then the file, both byte for byte the
// terminal program's, and the words said only once both were given over.
async function expectDownloads(page, terminal, name, backup) {
  const sizes = { [backup]: terminal.files[backup].length, [name]: terminal.files[name].length };
  const given = await waitForFiles(page.downloads, sizes);
  assert.deepEqual(given[backup], terminal.files[backup], 'the backup is the terminal program\'s');
  assert.deepEqual(given[name], terminal.files[name], 'the file is the terminal program\'s');
  await page.waitFor(() => /^Downloaded/.test(document.getElementById('status').textContent));
  const followed = await page.evaluate(() => window.quilonTestDownloads);
  assert.deepEqual(followed.map(([file]) => file), [backup, name], 'the backup comes first');
  for (const [file, said] of followed) {
    assert.doesNotMatch(said, /^Downloaded/, `the page claims nothing while ${file} is being given`);
  }
  if (page.downloadsBegun) assert.deepEqual(page.downloadsBegun, [backup, name]);
  assert.deepEqual(downloadedNames(page.downloads), [backup, name].sort(), 'nothing else was downloaded');
  const status = await statusText(page);
  assert.match(status, new RegExp(`given ${backup.replace('.', '\\.')} \\(the backup: the file as you opened it\\) and then ${name.replace('.', '\\.')} \\(with your changes\\)`));
  assert.match(status, new RegExp(`reads only the name ${name.replace('.', '\\.')}.*renamed back\\.$`));
}

describe('a session on the demo file, opened from disk in a browser without file access', () => {
  test('shows the scripted console\'s screens and downloads the backup and then the file', async () => {
    const reference = scriptedScreens(tools.printScreens, sessionKeys, 'SAVEGAME.WC2', demo);
    assert.equal(reference.status, 0, reference.stderr);
    const terminal = await terminalRun(tools.quilon, sessionKeys, 'SAVEGAME.WC2', demo, reference);
    assert.equal(terminal.status, 0);

    const page = await engine.openPage(pageUrl);
    // What the page did with each key: kept from the browser or not.
    await page.evaluate(() => {
      window.quilonTestPrevented = [];
      window.addEventListener('keydown', (e) => window.quilonTestPrevented.push([e.key, e.defaultPrevented]));
    });
    await noteDownloads(page);
    await chooseFile(page, demoPath);
    await typeSession(page, sessionKeys, reference);
    await expectDownloads(page, terminal, 'SAVEGAME.WC2', 'SAVEGAME.WBK');
    // What the save changed: the terminal program's own lines, from the same routine.
    assert.ok(terminal.changes.length > 0, 'the terminal program told what the save changed');
    assert.deepEqual(await changesListed(page), terminal.changes);

    const prevented = Object.fromEntries(await page.evaluate(() => window.quilonTestPrevented));
    for (const key of ['F1', 'F3', 'F5', 'Escape', 'ArrowDown', 'ArrowUp', 'PageDown', 'Enter', '+']) {
      assert.equal(prevented[key], true, `the browser does not act on ${key}`);
    }
    assert.equal(await page.evaluate(() => document.getElementById('open').hidden), false, 'another file can be opened');
    await onlyThePage(page, pageUrl);
    await keepFigures(page);
    await page.close();
  });
});

describe('a session served from a web host, in a browser with file access', () => {
  const noAccess = engineName !== 'chromium' && `${engineName} has no File System Access API: it downloads`;
  test('writes the backup beside the file and then the file itself', { skip: noAccess }, async () => {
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
    try {
      const page = await engine.openPage(url, { fileAccess: true });
      await putPrivateFile(page, 'Game1.wc2', demo);
      const before = await shows(page);
      await page.click('#open');
      await settle(page, before);
      await typeSession(page, keys, reference);
      await page.waitFor(() => !document.getElementById('write').hidden);
      assert.match(await statusText(page), /^QUILON has made GAME1\.WBK \(the backup: the file as you opened it\) and then Game1\.wc2 \(with your changes\); nothing is written yet/);
      await page.click('#write');
      await page.waitFor(() => /^Written into/.test(document.getElementById('status').textContent));
      const written = await privateFiles(page);
      assert.deepEqual(await page.evaluate(() => window.quilonTestWrites), ['GAME1.WBK', 'Game1.wc2'],
        'the backup is written first');
      assert.deepEqual(Buffer.from(written['GAME1.WBK']), terminal.files['GAME1.WBK']);
      assert.deepEqual(Buffer.from(written['Game1.wc2']), terminal.files['Game1.wc2']);
      assert.deepEqual(downloadedNames(page.downloads), [], 'nothing was downloaded');
      await onlyThePage(page, url);
      await keepFigures(page);
      await page.close();
    } finally {
      server.close();
    }
  });
});

describe('a file larger than any saved-games file', () => {
  test('a file of 2 MiB is given back whole as the backup', async () => {
    const big = Buffer.alloc(2 * 1024 * 1024);
    demo.copy(big);
    for (let i = demo.length; i < big.length; i++) big[i] = (i * 7) & 0xff;
    const keys = '<Enter>+<Esc><Esc>';
    const reference = scriptedScreens(tools.printScreens, keys, 'SAVEGAME.WC2', big);
    const terminal = await terminalRun(tools.quilon, keys, 'SAVEGAME.WC2', big, reference);
    assert.equal(terminal.status, 0);
    assert.deepEqual(terminal.files['SAVEGAME.WBK'], big, 'the terminal program backs up every byte');

    const folder = folderWith('SAVEGAME.WC2', big);
    try {
      const page = await engine.openPage(pageUrl);
      await noteDownloads(page);
      await chooseFile(page, join(folder, 'SAVEGAME.WC2'));
      await typeSession(page, keys, reference);
      await expectDownloads(page, terminal, 'SAVEGAME.WC2', 'SAVEGAME.WBK');
      await page.close();
    } finally {
      rmSync(folder, { recursive: true, force: true });
    }
  });

  test('a file beyond 64 MiB is refused before the program runs, and nothing is given back', async () => {
    const folder = temporaryFolder('quilon-huge-');
    try {
      const path = join(folder, 'SAVEGAME.WC2');
      writeFileSync(path, demo);
      truncateSync(path, 64 * 1024 * 1024 + 1); // sparse: nothing written past the demo
      const page = await engine.openPage(pageUrl);
      await page.chooseFile(path);
      await page.waitFor(() => document.getElementById('status').classList.contains('trouble'));
      assert.match(await statusText(page), /^SAVEGAME\.WC2 holds 67,108,865 bytes, far more than any saved-games file .* so QUILON does not open it\. Nothing was written\.$/);
      assert.equal(await page.evaluate(() => document.body.dataset.state), 'idle', 'the program was never started');
      assert.deepEqual(downloadedNames(page.downloads), []);
      await page.close();
    } finally {
      rmSync(folder, { recursive: true, force: true });
    }
  });
});

// Files the program refuses, and a save that cannot be made: the fatal
// message stays on the screen, a line says what happened, nothing is given back.
const allW = Buffer.from(demo);
for (let slot = 0; slot < 9; slot++) allW[slot * 1672 + 98] = 'W'.charCodeAt(0);

const refusals = [
  { what: 'a short file', name: 'SAVEGAME.WC2', bytes: demo.subarray(0, demo.length - 1), keys: '',
    says: /not a whole saved-games file: it has 15047 bytes, room for 8 of the nine saved games of 1672 bytes \(15048 bytes\)/ },
  { what: 'an empty file', name: 'SAVEGAME.WC2', bytes: Buffer.alloc(0), keys: '',
    says: /not a whole saved-games file: it has 0 bytes, room for 0 of the nine/ },
  { what: 'a file with no saved game', name: 'SAVEGAME.WC2', bytes: allW, keys: '',
    says: /holds no saved game/ },
  { what: 'a name too long to use', name: 'MYSAVEDGAMES.WC2', bytes: demo, keys: '',
    says: /cannot edit a file named MYSAVEDGAMES\.WC2: a name is at most 9 characters before its dot/ },
];

describe('fatal ends', () => {
  for (const refusal of refusals) {
    test(`${refusal.what} shows its message and gives nothing back`, async () => {
      const reference = scriptedScreens(tools.printScreens, refusal.keys, refusal.name, refusal.bytes);
      assert.equal(reference.status, 1);
      const folder = folderWith(refusal.name, refusal.bytes);
      try {
        const page = await engine.openPage(pageUrl);
        await chooseFile(page, join(folder, refusal.name));
        if (refusal.keys) await typeSession(page, refusal.keys, reference);
        await expectScreen(page, reference.end, 'at the end');
        assert.equal(await page.evaluate(() => document.body.dataset.state), 'ended');
        const status = await statusText(page);
        assert.match(status, refusal.says);
        assert.match(status, /Nothing was written\.$/);
        assert.deepEqual(downloadedNames(page.downloads), []);
        await onlyThePage(page, pageUrl);
        await page.close();
      } finally {
        rmSync(folder, { recursive: true, force: true });
      }
    });
  }
});

// A save the program refuses keeps the edits: the summary says why, the
// page stays with the program, and leaving with F10 gives nothing back.
describe('a save that cannot be made', () => {
  test('over the file\'s own backup, says why on the summary and gives nothing back', async () => {
    const keys = '<Enter>+<Esc><Esc><F10>y';
    const reference = scriptedScreens(tools.printScreens, keys, 'GAME1.WBK', demo);
    assert.equal(reference.status, 0);
    assert.match(reference.presses.at(-2).rows[21 + 2], /Unable to save changes: the file is its own backup/);
    const folder = folderWith('GAME1.WBK', demo);
    try {
      const page = await engine.openPage(pageUrl);
      await chooseFile(page, join(folder, 'GAME1.WBK'));
      await typeSession(page, keys, reference);
      await expectScreen(page, reference.end, 'at the end');
      assert.match(await statusText(page), /without saving: nothing was written/);
      assert.deepEqual(await changesListed(page), []);
      assert.deepEqual(downloadedNames(page.downloads), []);
      await onlyThePage(page, pageUrl);
      await page.close();
    } finally {
      rmSync(folder, { recursive: true, force: true });
    }
  });
});

// A pad key clicked, as a function typeSession takes.
const padKey = (key) => (page) => page.click(`#pad button[data-key="${key}"]`);

describe('leaving without saving', () => {
  test('F10 after a change, asked and answered, gives nothing back; so does F10 on a dropped file', async () => {
    // F1, the second ESC and F10 come from the key pad.
    const keys = '<Enter>+<F1><Esc><Esc><F10>xy';
    const reference = scriptedScreens(tools.printScreens, keys, 'SAVEGAME.WC2', demo);
    assert.equal(reference.status, 0);
    const page = await engine.openPage(pageUrl);
    await chooseFile(page, demoPath);
    await typeSession(page, keys, reference, { 2: padKey('F1'), 4: padKey('Escape'), 5: padKey('F10') });
    assert.match(await statusText(page), /without saving: nothing was written/);
    assert.deepEqual(downloadedNames(page.downloads), []);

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
    await typeSession(page, '<Up><F10>', again, { 0: (p) => p.chord('Alt', 'KeyX') });
    assert.deepEqual(downloadedNames(page.downloads), []);
    await onlyThePage(page, pageUrl);
    await keepFigures(page);
    await page.close();
  });
});

// The centre of a row of the screen, in the viewport, at a column from 1.
async function cellCentre(page, column, row) {
  return page.evaluate((c, r) => {
    const box = document.getElementById('screen').getBoundingClientRect();
    return [box.left + (c - 0.5) * box.width / 80, box.top + (r - 0.5) * box.height / 25];
  }, column, row);
}
const clickCell = (column, row) => async (page) => page.clickAt(...await cellCentre(page, column, row));
const tapCell = (column, row) => async (page) => page.tapAt(...await cellCentre(page, column, row));
// A tap that stands for no key, then the key it is given with: were the tap
// taken for a key, the screen after the key would not be the scripted one.
const idleTapThen = (column, row, then) => async (page) => {
  const at = await cellCentre(page, column, row);
  await page.tapAt(...at);
  await then(page);
};

describe('the key pad and taps on the screen', () => {
  test('each key of the pad types its key, a game\'s line on the summary its digit, and other taps nothing', async () => {
    // Game lines stand on screen rows 7 to 15 (game k on row k + 7).
    const keys = '1<Right>+*-/<Up><Left><Down><PgDn><PgUp><F1><Esc><F2><Esc><F3><Esc><F4><Esc><F5>' +
      '<Esc>5<Esc>7<Esc><Down><Up><Enter>0<Esc><F10>n<F10>y';
    const presses = keyPresses(keys);
    const reference = scriptedScreens(tools.printScreens, keys, 'SAVEGAME.WC2', demo);
    assert.equal(reference.status, 0, reference.stderr);
    // Every press from the pad, by the mouse, but for those given below.
    const by = Object.fromEntries(presses.map((press, i) => [i, padKey(press.browser)]));
    by[0] = tapCell(40, 1 + 7); // game 1's line, by touch where the engine has it
    // The summary's title takes no tap; game 7's line, clicked, opens game 7.
    by[23] = idleTapThen(30, 3, clickCell(20, 7 + 7));
    by[24] = idleTapThen(40, 1 + 7, padKey('Escape')); // the pilot display takes no tap
    const page = await engine.openPage(pageUrl, { touch: true });
    await chooseFile(page, demoPath);
    await page.evaluate(() => {
      window.quilonTestPointers = new Set();
      document.addEventListener('pointerdown', (e) => window.quilonTestPointers.add(e.pointerType), true);
    });
    await typeSession(page, keys, reference, by);
    pointerTypes = await page.evaluate(() => [...window.quilonTestPointers]);
    // WebKitGTK gives WebDriver's touch actions to the page as a mouse.
    if (engineName !== 'webkit') assert.ok(pointerTypes.includes('touch'), 'a tap came by touch');
    assert.ok(pointerTypes.includes('mouse'), 'clicks came by the mouse');
    assert.match(await statusText(page), /without saving: nothing was written/);
    assert.deepEqual(downloadedNames(page.downloads), []);
    await onlyThePage(page, pageUrl);
    await keepFigures(page);
    await page.close();
  });
});

// The frame's top line: every pixel of the line's middle row across the
// corner and the five cells after it is the line's white, so the drawn lines
// meet; and so is the left line's, down from the corner.
function expectLinesJoin(png, cell, what) {
  const pixels = decodePng(png);
  const middle = cell.y + Math.floor(cell.h / 2);
  const across = [];
  for (let x = cell.x + Math.floor(cell.w / 2) + 1; x < cell.x + 6 * cell.w; x++) across.push(pixels.at(x, middle));
  assert.ok(across.every((p) => p === 'ffffff'), `the top line is unbroken at ${cell.w} x ${cell.h} (${what})`);
  const down = [];
  for (let y = middle + 1; y < cell.y + cell.h; y++) down.push(pixels.at(cell.x + Math.floor(cell.w / 2), y));
  assert.ok(down.every((p) => p === 'ffffff'), `the left line leaves the corner unbroken (${what})`);
}

describe('the screen', () => {
  test('paints only the cells that change', async () => {
    const page = await engine.openPage(pageUrl, { viewport: { width: 1000, height: 700 } });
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
    await page.press('ArrowDown');
    await settle(page, beforeDown);
    const painted = await page.evaluate(() => window.quilonTestPainted.size);
    assert.ok(painted > 0 && painted <= 2 * 71, `${painted} cells painted for two lines of 71`);
    await page.close();
  });

  // A phone upright, a small laptop window, a full HD screen, a 4K screen.
  const sizes = [{ width: 360, height: 640, touch: true }, { width: 800, height: 600 }, { width: 1920, height: 1080 },
    { width: 3840, height: 2160 }];
  test('fits the window at every size in whole-pixel cells, as large as the room allows, and its lines join', async () => {
    if (shotsFolder) mkdirSync(shotsFolder, { recursive: true });
    for (const { width, height, touch = false } of sizes) {
      const page = await engine.openPage(pageUrl, { viewport: { width, height }, touch });
      await chooseFile(page, demoPath);
      // Fitted at the frame after the last change of the page around it.
      const fit = await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(() => {
        const screen = document.getElementById('screen');
        const cells = screen.querySelectorAll(':scope > span');
        const first = cells[0].getBoundingClientRect();
        const last = cells[1999].getBoundingClientRect();
        const frame = document.getElementById('frame').getBoundingClientRect();
        const room = document.getElementById('room').getBoundingClientRect();
        const screenBox = screen.getBoundingClientRect();
        done({
          w: first.width, h: first.height, x: first.left, y: first.top,
          right: last.right - first.left, bottom: last.bottom - first.top,
          // The room below and beside the frame's place (a whole pixel), less the frame.
          roomWidth: room.width - (Math.ceil(room.left - 0.001) - room.left) - (frame.width - screenBox.width),
          roomHeight: room.bottom - frame.top - (frame.height - screenBox.height),
          pageWidth: document.documentElement.scrollWidth,
          pageHeight: document.documentElement.scrollHeight,
        });
      }))));
      const what = `${width} x ${height}`;
      assert.ok([fit.w, fit.h, fit.x, fit.y].every(Number.isInteger), `whole-pixel cells on whole pixels at ${what}: ${JSON.stringify(fit)}`);
      assert.ok(fit.h === 2 * fit.w || (fit.h <= 2 * fit.w + 1 && fit.h >= 2 * fit.w - 1), `cells about twice as tall as wide at ${what}`);
      assert.equal(fit.right, 80 * fit.w);
      assert.equal(fit.bottom, 25 * fit.h);
      assert.ok(fit.right <= fit.roomWidth && fit.bottom <= fit.roomHeight, `the screen fits the room at ${what}: ${JSON.stringify(fit)}`);
      assert.ok(80 * (fit.w + 1) > fit.roomWidth || 25 * (fit.h + 1) > fit.roomHeight, `no larger cell fits at ${what}`);
      assert.ok(fit.pageWidth <= width, `nothing reaches past the window's width at ${what}`);
      assert.ok(fit.pageHeight <= height, `the page fits the window's height at ${what}`);
      roomUse.push({ what, cell: `${fit.w} x ${fit.h}`, width: fit.right / fit.roomWidth, height: fit.bottom / fit.roomHeight });
      const png = await page.screenshot();
      const { width: shotWidth, height: shotHeight } = decodePng(png);
      assert.deepEqual([shotWidth, shotHeight], [width, height], 'the screenshot is of the whole window');
      expectLinesJoin(png, fit, what);
      if (shotsFolder) writeFileSync(join(shotsFolder, `${engineName}-${width}x${height}.png`), png);
      await page.close();
    }
  });
});

function printFigures() {
  const html = readFileSync(pagePath);
  const sorted = (list) => [...list].sort((a, b) => a - b);
  const median = (list) => sorted(list)[Math.floor(list.length / 2)];
  const ms = (v) => (v === undefined ? '-' : `${v.toFixed(1)} ms`);
  const first = figures.firstScreenMs;
  const keys = figures.keyToPaintMs;
  const inFirstFrame = figures.keyFrames.filter((f) => f <= 1).length;
  const percent = (v) => `${(100 * v).toFixed(1)}%`;
  console.log(`Figures of the web edition in ${engineName} (${engine?.version}; measured, not asserted):`);
  console.log(`  choosing the file to the first complete screen: median ${ms(median(first))}, ` +
    `slowest ${ms(sorted(first).at(-1))} over ${first.length} runs (goal: under 100 ms)`);
  console.log(`  a key, pad key or tap to its frame painted: median ${ms(median(keys))}, slowest ` +
    `${ms(sorted(keys).at(-1))} over ${keys.length} keys; ${inFirstFrame} of them in the first ` +
    'animation frame after the key (goal: all)');
  console.log(`  the key pad's and the screen's taps and clicks came as pointer events of: ${pointerTypes.join(', ') || '-'}`);
  for (const use of roomUse) {
    console.log(`  at ${use.what}: cells of ${use.cell} px, the screen fills ${percent(use.width)} of the ` +
      `room's width and ${percent(use.height)} of its height (goal: 90% one way)`);
  }
  if (shotsFolder) console.log(`  screenshots: ${shotNames().join(', ')} in ${shotsFolder}`);
  console.log(`  quilon.html: ${html.length} bytes, ${gzipSync(html, { level: 9 }).length} bytes ` +
    'gzip -9 (goal: under 300 kB, under 120 kB compressed)');
}

function shotNames() {
  return roomUse.map((use) => `${engineName}-${use.what.replace(' x ', 'x')}.png`);
}
