// What the browser tests and the picture share: the page opened in an engine
// (engines.mjs), the file chooser, key scripts typed as key presses, the
// screen read back cell by cell, and the reference runs: the scripted
// console's screens from print_screens and the terminal program's files from
// a run in tmux.
import { execFileSync, spawnSync } from 'node:child_process';
import { readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { inflateSync } from 'node:zlib';

import { temporaryFolder } from './engines.mjs';

export { temporaryFolder };

// The PC's VGA palette, as the page must paint it.
export const vga = [
  '#000000', '#0000aa', '#00aa00', '#00aaaa', '#aa0000', '#aa00aa', '#aa5500', '#aaaaaa',
  '#555555', '#5555ff', '#55ff55', '#55ffff', '#ff5555', '#ff55ff', '#ffff55', '#ffffff',
];

// Puts a file into the origin's private folder, for the File System Access
// runs (Chromium only: no other engine has the API).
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
  await page.waitFor((before) => {
    const screen = document.getElementById('screen');
    const shown = Number(screen.dataset.shows || 0);
    const state = document.body.dataset.state;
    return shown > before && Number(screen.dataset.frame || 0) === shown &&
      (state === 'waiting' || state === 'ended');
  }, after);
}

export async function chooseFile(page, path) {
  const before = await shows(page);
  await page.chooseFile(path);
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
// showed before it, so no two keys run together; gives its exit status, the
// files in its folder afterwards and the changes it told below the frame.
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
    // What the program told below the frame after a save: the line that
    // names the files, then the changes field by field.
    const all = tmux('capture-pane', '-p', '-S', '-', '-t', 't').split('\n').map((r) => r.trimEnd());
    const saved = all.findIndex((line) => line.startsWith('quilon: saved '));
    const changes = [];
    for (let i = saved + 1; saved >= 0 && i < all.length && all[i] !== ''; i++) changes.push(all[i]);
    return { status: Number(exit.trim()), files: filesOf(folder), changes };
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

// The files downloaded into the folder, once each of the names is there in
// full: an engine may make the file before it has written it (Firefox beside
// a .part file), so the sizes must also be the ones expected.
export async function waitForFiles(folder, sizes) {
  const names = Object.keys(sizes);
  return poll(`downloads ${names.join(', ')} in ${folder}`, () => {
    const there = readdirSync(folder);
    if (there.some((n) => /\.(crdownload|part|download)$/.test(n))) return null;
    if (!names.every((n) => there.includes(n))) return null;
    const files = Object.fromEntries(names.map((n) => [n, readFileSync(join(folder, n))]));
    return names.every((n) => files[n].length === sizes[n]) ? files : null;
  });
}

// The files in the downloads folder, the engine's own hidden ones aside.
export function downloadedNames(folder) {
  return readdirSync(folder).filter((n) => !n.startsWith('.')).sort();
}

// A PNG of 8-bit RGB or RGBA, as the engines write their screenshots, decoded to
// look up pixels as hex colours.
export function decodePng(png) {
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
      if (!(body[8] === 8 && channels && body[12] === 0)) throw new Error('not an 8-bit RGB(A) PNG without interlace');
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

export { readFileSync, rmSync };
