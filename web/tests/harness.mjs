// What the browser tests and the picture share: finding Chromium and starting
// it headless, the page opened with its requests and downloads watched, the
// file chooser, key scripts typed as key presses, the screen read back cell
// by cell, and the reference runs: the scripted console's screens from
// print_screens and the terminal program's files from a run in tmux.
import { execFileSync, spawnSync } from 'node:child_process';
import { accessSync, constants, copyFileSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { delimiter, join } from 'node:path';

// The PC's VGA palette, as the page must paint it.
export const vga = [
  '#000000', '#0000aa', '#00aa00', '#00aaaa', '#aa0000', '#aa00aa', '#aa5500', '#aaaaaa',
  '#555555', '#5555ff', '#55ff55', '#55ffff', '#ff5555', '#ff55ff', '#ffff55', '#ffffff',
];

export function temporaryFolder(prefix = 'quilon-web-') {
  return mkdtempSync(join(tmpdir(), prefix));
}

// Chromium from QUILON_CHROMIUM, or the first of the usual names on PATH.
export function findChromium() {
  const runnable = (path) => {
    try {
      accessSync(path, constants.X_OK);
      return true;
    } catch {
      return false;
    }
  };
  if (process.env.QUILON_CHROMIUM) return runnable(process.env.QUILON_CHROMIUM) ? process.env.QUILON_CHROMIUM : null;
  for (const name of ['chromium', 'chromium-browser', 'google-chrome', 'google-chrome-stable']) {
    for (const folder of (process.env.PATH || '').split(delimiter)) {
      if (runnable(join(folder, name))) return join(folder, name);
    }
  }
  return null;
}

export async function launch(puppeteer, chromium) {
  const profile = temporaryFolder('quilon-chromium-');
  // These keep a headless Chromium from reaching out on its own; the
  // sandbox cannot run as root, and only then is it turned off.
  const args = ['--disable-gpu', '--disable-quic', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync',
    `--user-data-dir=${profile}`];
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  const browser = await puppeteer.launch({ executablePath: chromium, headless: true, args });
  return { browser, profile };
}

// Opens the page in a fresh browser context. `downloads` is the folder the
// page's downloads go to. Without `fileAccess` the page has no File System
// Access API (as in Firefox or Safari); with it, its pickers are given the
// origin's private folder, whose handles are real, since a headless browser
// shows no picker.
export async function openPage(browser, url, { downloads, fileAccess = false, viewport } = {}) {
  const context = await browser.createBrowserContext();
  const page = await context.newPage();
  await page.setViewport(viewport || { width: 1200, height: 800 });
  const watched = { requests: [], errors: [], downloadsBegun: [], writes: [] };
  page.on('request', (request) => watched.requests.push(request.url()));
  page.on('pageerror', (error) => watched.errors.push(error.message));
  page.on('console', (message) => {
    if (message.type() === 'error') watched.errors.push(message.text());
  });
  const cdp = await page.createCDPSession();
  await cdp.send('Browser.setDownloadBehavior', {
    behavior: 'allow', downloadPath: downloads, browserContextId: context.id, eventsEnabled: true,
  });
  cdp.on('Browser.downloadWillBegin', (event) => watched.downloadsBegun.push(event.suggestedFilename));
  await page.evaluateOnNewDocument((withAccess) => {
    if (!withAccess) {
      delete window.showOpenFilePicker;
      delete window.showDirectoryPicker;
      return;
    }
    const root = () => navigator.storage.getDirectory();
    window.showOpenFilePicker = async () => [await (await root()).getFileHandle(window.quilonTestPick)];
    window.showDirectoryPicker = async () => root();
    window.quilonTestWrites = [];
    const create = FileSystemFileHandle.prototype.createWritable;
    FileSystemFileHandle.prototype.createWritable = function (...args) {
      window.quilonTestWrites.push(this.name);
      return create.apply(this, args);
    };
  }, fileAccess);
  await page.goto(url);
  return { page, watched, context };
}

// Puts a file into the origin's private folder, for the File System Access runs.
export async function putPrivateFile(page, name, bytes) {
  await page.evaluate(async (fileName, data) => {
    const root = await navigator.storage.getDirectory();
    for await (const entryName of root.keys()) await root.removeEntry(entryName);
    const stream = await (await root.getFileHandle(fileName, { create: true })).createWritable();
    await stream.write(new Uint8Array(data));
    await stream.close();
    window.quilonTestPick = fileName;
    window.quilonTestWrites = [];
  }, name, [...bytes]);
}

export async function privateFiles(page) {
  return page.evaluate(async () => {
    const out = {};
    const root = await navigator.storage.getDirectory();
    for await (const [name, entry] of root.entries()) {
      out[name] = [...new Uint8Array(await (await entry.getFile()).arrayBuffer())];
    }
    return out;
  });
}

const screenState = () => {
  const screen = document.getElementById('screen');
  return {
    state: document.body.dataset.state,
    shows: Number(screen.dataset.shows || 0),
    frame: Number(screen.dataset.frame || 0),
  };
};

export async function shows(page) {
  return (await page.evaluate(screenState)).shows;
}

// Waits until the program has shown a newer image than `after`, waits for a
// key or has ended, and that image is painted.
export async function settle(page, after) {
  await page.waitForFunction((before) => {
    const screen = document.getElementById('screen');
    const shown = Number(screen.dataset.shows || 0);
    const state = document.body.dataset.state;
    return shown > before && Number(screen.dataset.frame || 0) === shown &&
      (state === 'waiting' || state === 'ended');
  }, { timeout: 10000 }, after);
}

export async function chooseFile(page, path) {
  const before = await shows(page);
  const [chooser] = await Promise.all([page.waitForFileChooser(), page.click('#open')]);
  await chooser.accept([path]);
  await settle(page, before);
}

// A key script ("<Down><Enter>+<Esc>") as key presses: each a name of the
// script and the key the browser's keyboard gives for it.
const scriptNames = {
  Enter: 'Enter', Esc: 'Escape', Bs: 'Backspace', Tab: 'Tab', Up: 'ArrowUp', Down: 'ArrowDown',
  Left: 'ArrowLeft', Right: 'ArrowRight', PgUp: 'PageUp', PgDn: 'PageDown', Home: 'Home',
  End: 'End', Ins: 'Insert', Del: 'Delete',
};
for (let n = 1; n <= 12; n++) scriptNames[`F${n}`] = `F${n}`;

export function keyPresses(script) {
  const presses = [];
  for (let i = 0; i < script.length; i++) {
    const close = script.indexOf('>', i);
    if (script[i] === '<' && close > 0 && scriptNames[script.slice(i + 1, close)]) {
      const name = script.slice(i + 1, close);
      presses.push({ name, browser: scriptNames[name] });
      i = close;
    } else {
      presses.push({ name: script[i], browser: script[i] });
    }
  }
  return presses;
}

// The screen as the page shows it: each cell's character and the colours it
// is painted in, as PC colour numbers (-1 for a colour not of the palette).
export async function readScreen(page) {
  return page.evaluate((palette) => {
    const hex = (css) => {
      const m = /rgba?\((\d+), (\d+), (\d+)/.exec(css);
      return m ? `#${[m[1], m[2], m[3]].map((v) => Number(v).toString(16).padStart(2, '0')).join('')}` : css;
    };
    const cells = [...document.querySelectorAll('#screen > span')];
    const rows = [];
    const fg = [];
    const bg = [];
    for (let r = 0; r < 25; r++) {
      rows.push(cells.slice(r * 80, r * 80 + 80).map((c) => c.textContent).join(''));
    }
    for (const cell of cells) {
      const style = getComputedStyle(cell);
      fg.push(palette.indexOf(hex(style.color)));
      bg.push(palette.indexOf(hex(style.backgroundColor)));
    }
    return { rows, fg, bg };
  }, vga);
}

// The differences between the page's screen and a screen of print_screens,
// in words; empty when they are the same, characters and colours.
export function screenDifferences(shown, expected) {
  const out = [];
  for (let r = 0; r < 25; r++) {
    if (shown.rows[r] !== expected.rows[r]) {
      out.push(`row ${r + 1}: shown   ${JSON.stringify(shown.rows[r])}`);
      out.push(`row ${r + 1}: wanted  ${JSON.stringify(expected.rows[r])}`);
    }
    for (let c = 0; c < 80 && out.length < 12; c++) {
      const attr = parseInt(expected.attrs[r].slice(2 * c, 2 * c + 2), 16);
      const at = r * 80 + c;
      if (shown.fg[at] !== (attr & 15) || shown.bg[at] !== ((attr >> 4) & 7)) {
        out.push(`cell ${c + 1},${r + 1}: colours ${shown.fg[at]} on ${shown.bg[at]}, wanted ` +
          `${attr & 15} on ${(attr >> 4) & 7}`);
      }
    }
  }
  return out;
}

// A folder holding a copy of the file under the name, for one reference run.
export function folderWith(name, bytes) {
  const folder = temporaryFolder('quilon-run-');
  writeFileSync(join(folder, name), bytes);
  return folder;
}

export function filesOf(folder, except = []) {
  const out = {};
  for (const name of readdirSync(folder)) {
    if (!except.includes(name)) out[name] = readFileSync(join(folder, name));
  }
  return out;
}

// The scripted console's screens for the keys, on a copy of the file: one per
// key press as the program reads it, then the screen it ended on.
export function scriptedScreens(printScreens, keys, name, bytes) {
  const folder = folderWith(name, bytes);
  const run = spawnSync(printScreens, [keys, name], { cwd: folder, encoding: 'utf8' });
  rmSync(folder, { recursive: true, force: true });
  const lines = run.stdout.split('\n').filter((l) => l.length > 0).map((l) => JSON.parse(l));
  return { status: run.status, presses: lines.filter((l) => 'press' in l), end: lines.find((l) => l.end), stderr: run.stderr };
}

const tmuxNames = {
  Enter: 'Enter', Esc: 'Escape', Bs: 'BSpace', Tab: 'Tab', Up: 'Up', Down: 'Down', Left: 'Left',
  Right: 'Right', PgUp: 'PPage', PgDn: 'NPage', Home: 'Home', End: 'End', Ins: 'IC', Del: 'DC',
};
for (let n = 1; n <= 12; n++) tmuxNames[`F${n}`] = `F${n}`;

const sleep = (ms) => new Promise((done) => setTimeout(done, ms));

async function poll(what, check, limitMs = 10000) {
  const end = Date.now() + limitMs;
  for (;;) {
    const value = check();
    if (value) return value;
    if (Date.now() > end) throw new Error(`waited in vain for ${what}`);
    await sleep(20);
  }
}

// The terminal program (the native quilon) in tmux at 80 x 25 with the same
// keys, each sent once the terminal shows the screen the scripted console
// showed before it, so no two keys run together; gives its exit status and the
// files in its folder afterwards.
export async function terminalRun(quilon, keys, name, bytes, screens) {
  const folder = folderWith(name, bytes);
  const work = temporaryFolder('quilon-tmux-');
  const socket = join(work, 'socket');
  writeFileSync(join(work, 'tmux.conf'), 'set -g status off\n');
  const tmux = (...args) => execFileSync('tmux', ['-S', socket, '-f', join(work, 'tmux.conf'), '-u', ...args],
    { encoding: 'utf8', env: { ...process.env, TMUX: '', SHELL: '/bin/sh' } });
  const status = join(work, 'status');
  const quote = (word) => `'${word.replaceAll("'", "'\\''")}'`;
  tmux('new-session', '-d', '-s', 't', '-x', '80', '-y', '25', '-c', folder,
    `env LANG=C.UTF-8 ${quote(quilon)} ${quote(name)}; echo $? > ${quote(status)}.new; ` +
    `mv ${quote(status)}.new ${quote(status)}; exec sleep 600`);
  try {
    const pane = () => tmux('capture-pane', '-p', '-t', 't').split('\n').slice(0, 25).map((r) => r.trimEnd());
    const presses = keyPresses(keys);
    for (let i = 0; i < presses.length; i++) {
      const wanted = screens.presses[i].rows.map((r) => r.trimEnd());
      await poll(`the terminal's screen before key ${i + 1}`, () => pane().join('\n') === wanted.join('\n'));
      const key = presses[i];
      if (tmuxNames[key.name] && key.name.length > 1) tmux('send-keys', '-t', 't', tmuxNames[key.name]);
      else tmux('send-keys', '-t', 't', '-l', key.name);
    }
    const exit = await poll('the terminal program to end', () => {
      try {
        return readFileSync(status, 'utf8');
      } catch {
        return null;
      }
    });
    return { status: Number(exit.trim()), files: filesOf(folder) };
  } finally {
    try {
      tmux('kill-server');
    } catch {
      // already gone
    }
    rmSync(folder, { recursive: true, force: true });
    rmSync(work, { recursive: true, force: true });
  }
}

export async function waitForFiles(folder, names) {
  return poll(`downloads ${names.join(', ')}`, () => {
    const there = readdirSync(folder);
    if (!names.every((n) => there.includes(n)) || there.some((n) => n.endsWith('.crdownload'))) return null;
    return Object.fromEntries(names.map((n) => [n, readFileSync(join(folder, n))]));
  });
}

export { copyFileSync, mkdirSync, readFileSync, rmSync };
