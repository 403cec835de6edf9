// The page of the web edition: the 80 x 25 screen painted from the program's
// console image and fitted to the window, the keyboard's keys, the key pad's
// and a tap on a row that stands for a key handed to the program, the
// player's file opened by the chooser or by a drop and run under its own
// name, and the files the program writes given back to the player: written
// beside the file where the browser can (the File System Access API),
// downloaded elsewhere. The program itself (createQuilon, from emscripten) is
// made afresh for every file; key names and codes are the program's business
// (console/web_keys.cpp), the page only passes the events on.
'use strict';
(() => {
  const columns = 80;
  const rows = 25;
  const cellCount = columns * rows;
  // The largest file the page opens: far beyond any saved-games file (nine
  // games of 1672 bytes), yet small enough to hold twice in memory, as the
  // file and as its backup. The program gets every byte of the file, so the
  // backup it writes is the whole file as chosen.
  const largestFile = 64 * 1024 * 1024;
  // The bits of a key's flags and of web_key's result, as the program
  // defines them (console/web_keys.h; put in here by build_page.mjs).
  const keyBits = @WEB_KEY_BITS@;
  // WebKit (Safari's engine) drops a download begun in the same task as the
  // one before it: the backup was lost. Each download waits this long after
  // the one before, more than WebKit needs, little enough not to be noticed.
  const downloadGapMs = 500;

  const $ = (id) => document.getElementById(id);
  const screen = $('screen');
  const cursorBox = $('cursor');
  const statusLine = $('status');
  const openButton = $('open');
  const savedPanel = $('saved');
  const changesPanel = $('changes');
  const changesList = $('changes-list');
  const giveButtons = $('give');
  const writeButton = $('write');
  const downloadButton = $('download');
  const chooser = $('chooser');
  const dropCover = $('drop');
  const room = $('room');
  const frame = $('frame');
  const pad = $('pad');
  const keyButtons = [...pad.querySelectorAll('button')];
  const drawnSheet = $('drawn').sheet;

  let run = null; // the file being edited, or the last one
  let nextProgram = null; // a program made ahead, ready for the next file

  // The figures the browser tests print: from choosing a file to its first
  // complete screen, and from a key press to the frame that shows it painted.
  const figures = { firstScreenMs: [], keyToPaintMs: [], keyFrames: [] };
  window.quilonFigures = figures;

  // The cells, in screen order, and what each one shows (character byte and
  // attribute byte, or -1 before it was first painted).
  const cells = [];
  const fragment = document.createDocumentFragment();
  for (let i = 0; i < cellCount; i++) {
    const cell = document.createElement('span');
    cells.push(cell);
    fragment.append(cell);
  }
  screen.insertBefore(fragment, cursorBox);
  const shown = new Int32Array(cellCount).fill(-1);
  const latest = new Uint8Array(cellCount * 2);
  let cursorAt = { column: 0, row: 0 };
  let tapRows = 0; // bit r - 1 set where screen row r stands for a key
  let shows = 0; // images the program has handed over
  let paintQueued = false;

  // From the program (web_cp437_unicode, web_palette_rgb), once.
  let glyphs = null;

  // ---- Box lines and blocks, drawn in whole pixels so neighbours join ----

  // The arms of each box character of code page 437, by byte: the weight
  // (0 none, 1 single, 2 double) of its line up, down, left and right.
  const boxArms = {
    0xb3: '1100', 0xb4: '1110', 0xb5: '1120', 0xb6: '2210', 0xb7: '0210', 0xb8: '0120',
    0xb9: '2220', 0xba: '2200', 0xbb: '0220', 0xbc: '2020', 0xbd: '2010', 0xbe: '1020',
    0xbf: '0110', 0xc0: '1001', 0xc1: '1011', 0xc2: '0111', 0xc3: '1101', 0xc4: '0011',
    0xc5: '1111', 0xc6: '1102', 0xc7: '2201', 0xc8: '2002', 0xc9: '0202', 0xca: '2022',
    0xcb: '0222', 0xcc: '2202', 0xcd: '0022', 0xce: '2222', 0xcf: '1022', 0xd0: '2011',
    0xd1: '0122', 0xd2: '0211', 0xd3: '2001', 0xd4: '1002', 0xd5: '0102', 0xd6: '0201',
    0xd7: '2211', 0xd8: '1122', 0xd9: '1010', 0xda: '0101',
  };
  // The blocks: the part of the cell each fills, as fractions [left, top, right, bottom].
  const blocks = {
    0xdb: [0, 0, 1, 1], 0xdc: [0, 0.5, 1, 1], 0xdd: [0, 0, 0.5, 1], 0xde: [0.5, 0, 1, 1],
    0xdf: [0, 0, 1, 0.5],
  };

  // The rectangles [x, y, width, height] of a box character in a cell of w x h.
  function boxRects(arms, w, h) {
    const [up, down, left, right] = [...arms].map(Number);
    const t = Math.max(1, Math.round(h / 10)); // line thickness
    const g = t; // a double line's two strokes stand g either side of the middle
    const cx = Math.floor(w / 2);
    const cy = Math.floor(h / 2);
    const start = (p) => p - Math.floor(t / 2); // first pixel of a stroke centred on p
    // How far past the middle a stroke of an arm reaches, so that it meets
    // the strokes of the arms across it: `near` is the arm across on the
    // stroke's own side, `far` the one on the other side.
    const reach = (weight, side, near, far, opposite) => {
      if (weight === 1) {
        if (near < 2 && far < 2) return 0;
        if (opposite > 0) return 0; // straight through a double line
        return near === 2 && far === 2 ? -g : g; // onto a double line, or round its corner
      }
      if (near === 1) return 0;
      if (near === 2) return -g;
      return far === 2 ? g : 0;
    };
    const rects = [];
    const strokes = (weight) => (weight === 2 ? [-1, 1] : weight === 1 ? [0] : []);
    // Vertical arms: up reaches down from the top edge, down up from the bottom.
    for (const [weight, fromTop, opposite] of [[up, true, down], [down, false, up]]) {
      for (const side of strokes(weight)) {
        const near = side < 0 ? left : right;
        const far = side < 0 ? right : left;
        const r = reach(weight, side, side === 0 ? left : near, side === 0 ? right : far, opposite);
        const x = start(cx + side * g);
        if (fromTop) rects.push([x, 0, t, start(cy + r) + t]);
        else rects.push([x, start(cy - r), t, h - start(cy - r)]);
      }
    }
    for (const [weight, fromLeft, opposite] of [[left, true, right], [right, false, left]]) {
      for (const side of strokes(weight)) {
        const near = side < 0 ? up : down;
        const far = side < 0 ? down : up;
        const r = reach(weight, side, side === 0 ? up : near, side === 0 ? down : far, opposite);
        const y = start(cy + side * g);
        if (fromLeft) rects.push([0, y, start(cx + r) + t, t]);
        else rects.push([start(cx - r), y, w - start(cx - r), t]);
      }
    }
    return rects;
  }

  function drawnRule(byte, rects) {
    const layers = rects.map(() => 'linear-gradient(currentColor, currentColor)').join(', ');
    const at = rects.map(([x, y]) => `${x}px ${y}px`).join(', ');
    const size = rects.map(([, , w, h]) => `${w}px ${h}px`).join(', ');
    return `#screen > span.d${byte.toString(16)} { background-image: ${layers}; ` +
      `background-position: ${at}; background-size: ${size}; }`;
  }

  // The rules that depend on the cell's size: made again whenever it changes.
  function setDrawnRules(w, h) {
    while (drawnSheet.cssRules.length > 0) drawnSheet.deleteRule(0);
    for (const [byte, arms] of Object.entries(boxArms)) {
      drawnSheet.insertRule(drawnRule(Number(byte), boxRects(arms, w, h)));
    }
    for (const [byte, [l, t, r, b]] of Object.entries(blocks)) {
      const x = Math.round(l * w);
      const y = Math.round(t * h);
      drawnSheet.insertRule(drawnRule(Number(byte),
        [[x, y, Math.round(r * w) - x, Math.round(b * h) - y]]));
    }
  }

  function setColourRules(palette) {
    // The text colour is also the colour of drawn lines and of the cursor.
    palette.forEach((rgb, colour) => {
      drawnSheet.insertRule(`.f${colour} { color: ${rgb}; }`);
      // Backgrounds are colours 0 to 7; the attribute's top bit (blink on
      // the PC) is never set by the program and is not shown.
      if (colour < 8) drawnSheet.insertRule(`.b${colour} { background-color: ${rgb}; }`);
    });
  }

  let palette = null;
  let cellSize = { w: 0, h: 0 };
  const cursorHeight = () => Math.max(2, Math.round(cellSize.h / 8));

  // The room the page leaves the screen: the style sheet gives #room all the
  // page does not need for the rest, whatever the screen's own size. The
  // frame goes to the room's first whole pixel down and across (the text
  // above may end between pixels), so that the cells start on whole pixels.
  function screenRoom() {
    const box = room.getBoundingClientRect();
    // The way to the next whole pixel; none where the place is one already,
    // to within rounding.
    const toWhole = (v) => Math.ceil(v - 0.001) - v;
    const dx = toWhole(box.left + window.scrollX);
    const dy = toWhole(box.top + window.scrollY);
    return {
      width: box.width - dx - (frame.offsetWidth - screen.offsetWidth),
      height: box.height - dy - (frame.offsetHeight - screen.offsetHeight),
      dx,
      dy,
    };
  }

  // The largest cell in whole pixels that lets the screen fit the room both
  // ways: twice as tall as wide, as the PC's text looks, where the width
  // binds; where the height binds, as tall as it allows and half as wide, so
  // the screen fills the room in one direction up to the last pixel row.
  // Whole pixels keep the drawn lines crisp and meeting. Below 4 x 8 text
  // cannot be read, and the page scrolls instead.
  function cellFor(space) {
    const byWidth = Math.floor(space.width / columns);
    const byHeight = Math.floor(space.height / rows);
    let w = byWidth;
    let h = 2 * byWidth;
    if (h > byHeight) {
      h = byHeight;
      w = Math.min(byWidth, Math.round(h / 2));
    }
    return { w: Math.max(4, w), h: Math.max(8, h) };
  }

  function fitScreen() {
    const space = screenRoom();
    const { w, h } = cellFor(space);
    // Centred across the room, on a whole pixel.
    const left = space.dx + Math.max(0, Math.floor((space.width - columns * w) / 2));
    frame.style.margin = `${space.dy}px 0 0 ${left}px`;
    if (w === cellSize.w && h === cellSize.h) return;
    cellSize = { w, h };
    screen.style.setProperty('--cw', `${w}px`);
    screen.style.setProperty('--ch', `${h}px`);
    // A monospaced glyph is about 0.6 of its size wide: it keeps to its cell.
    screen.style.setProperty('--fs', `${Math.min(Math.round(h * 0.8), Math.floor(w / 0.6))}px`);
    screen.style.setProperty('--cursor', `${cursorHeight()}px`);
    setDrawnRules(w, h);
    if (palette) setColourRules(palette);
    placeCursor();
  }
  // Fitted again at the next frame whenever the room changes size: the
  // window, or the page around it (a status line that wraps, the files given
  // back).
  let fitQueued = false;
  function queueFit() {
    if (fitQueued) return;
    fitQueued = true;
    requestAnimationFrame(() => {
      fitQueued = false;
      fitScreen();
    });
  }
  window.addEventListener('resize', queueFit);
  new ResizeObserver(queueFit).observe(room);
  fitScreen();

  // ---- Painting ----

  function classOf(ch, attr) {
    const drawn = boxArms[ch] || blocks[ch] ? ` x d${ch.toString(16)}` : '';
    return `f${attr & 15} b${(attr >> 4) & 7}${drawn}`;
  }

  function placeCursor() {
    const { column, row } = cursorAt;
    const on = column >= 1 && column <= columns && row >= 1 && row <= rows &&
      run !== null && !run.ended;
    cursorBox.classList.toggle('on', on);
    if (!on) return;
    const attr = latest[2 * ((row - 1) * columns + column - 1) + 1];
    cursorBox.className = `on f${attr & 15}`;
    // The PC's cursor: the bottom eighth of the cell, in the cell's text colour.
    cursorBox.style.transform =
      `translate(${(column - 1) * cellSize.w}px, ${row * cellSize.h - cursorHeight()}px)`;
  }

  function paint() {
    paintQueued = false;
    if (!glyphs) return;
    for (let i = 0; i < cellCount; i++) {
      const ch = latest[2 * i];
      const attr = latest[2 * i + 1];
      const both = ch | (attr << 8);
      if (shown[i] === both) continue;
      shown[i] = both;
      const cell = cells[i];
      cell.textContent = glyphs[ch];
      cell.className = classOf(ch, attr);
    }
    placeCursor();
    screen.dataset.frame = String(shows);
    const now = performance.now();
    if (run && run.firstScreen === null) {
      run.firstScreen = now - run.chosenAt;
      figures.firstScreenMs.push(run.firstScreen);
    }
    if (run) {
      for (const key of run.keysWaiting) {
        figures.keyToPaintMs.push(now - key.at);
        figures.keyFrames.push(frameCount - key.frame);
      }
      run.keysWaiting = [];
    }
  }

  // Animation frames counted, so a key's paint can be told to come in the
  // first frame after the key or later.
  let frameCount = 0;
  function countFrames() {
    frameCount++;
    requestAnimationFrame(countFrames);
  }
  requestAnimationFrame(countFrames);

  // The program's image: copied now, painted at the next animation frame.
  function show(image, column, row, taps) {
    latest.set(image);
    cursorAt = { column, row };
    tapRows = taps;
    shows++;
    screen.dataset.shows = String(shows);
    if (!paintQueued) {
      paintQueued = true;
      requestAnimationFrame(paint);
    }
  }

  let bellSound = null;
  function bell() {
    try {
      bellSound = bellSound || new AudioContext();
      const tone = bellSound.createOscillator();
      const level = bellSound.createGain();
      tone.frequency.value = 800;
      level.gain.value = 0.05;
      tone.connect(level).connect(bellSound.destination);
      tone.start();
      tone.stop(bellSound.currentTime + 0.12);
    } catch (e) {
      // A browser without sound keeps quiet.
    }
  }

  // ---- The program ----

  function setState(state) {
    document.body.dataset.state = state;
    keyButtons.forEach((b) => { b.disabled = state !== 'waiting' && state !== 'running'; });
    if (state === 'ended') tapRows = 0;
  }
  setState('idle');

  function makeProgram() {
    const hooks = { run: null };
    return createQuilon({
      quilonPage: {
        show,
        bell,
        fatal(format, numbers) {
          if (hooks.run) hooks.run.outcome = { format, numbers };
        },
        farewell(bytes) {
          if (hooks.run) hooks.run.farewell = [...bytes].map((b) => glyphs[b]).join('');
        },
        sleep(wake) {
          if (!hooks.run) return;
          hooks.run.wake = wake;
          setState('waiting');
        },
      },
      // The program's own lines: after a save, what it wrote and changed.
      print: (text) => { if (hooks.run) hooks.run.printed.push(text); },
      printErr: (text) => console.warn(text),
      onExit: (status) => { if (hooks.run) ended(hooks.run, status); },
      onAbort: (what) => { if (hooks.run) ended(hooks.run, -1, String(what)); },
    }).then((program) => {
      program.hooks = hooks;
      if (!glyphs) {
        glyphs = [];
        for (let b = 0; b < 256; b++) glyphs.push(String.fromCodePoint(program._web_cp437_unicode(b)));
        palette = [];
        for (let c = 0; c < 16; c++) {
          palette.push(`#${program._web_palette_rgb(c).toString(16).padStart(6, '0')}`);
        }
        setColourRules(palette);
      }
      return program;
    });
  }
  nextProgram = makeProgram();

  function isExit(error) {
    return error && (error.name === 'ExitStatus' || error === 'unwind');
  }

  function wakeProgram() {
    if (!run || !run.wake) return;
    const wake = run.wake;
    run.wake = null;
    setState('running');
    try {
      wake();
    } catch (error) {
      if (!isExit(error)) throw error;
    }
  }

  // A name as UTF-8 into the program's room of 64 bytes for it, NUL-ended.
  const encoder = new TextEncoder();
  function putText(program, at, text) {
    const { written } = encoder.encodeInto(text, program.HEAPU8.subarray(at, at + 63));
    program.HEAPU8[at + written] = 0;
  }

  // A key or a tap the program took: its frame is timed, and the program
  // runs on from its wait.
  function typed(result, at) {
    if ((result & keyBits.web_result_count) === 0) return;
    run.keysWaiting.push({ at, frame: frameCount });
    wakeProgram();
  }

  function sendKey(key, code, flags, at) {
    if (!run || run.ended) return 0;
    const program = run.program;
    putText(program, program._web_key_text(), key);
    putText(program, program._web_code_text(), code);
    const result = program._web_key(flags);
    typed(result, at);
    return result;
  }

  screen.addEventListener('keydown', (event) => {
    if (!run || run.ended) return;
    const flags = (event.shiftKey ? keyBits.web_flag_shift : 0) |
      (event.ctrlKey ? keyBits.web_flag_ctrl : 0) | (event.altKey ? keyBits.web_flag_alt : 0) |
      (event.metaKey ? keyBits.web_flag_meta : 0) |
      (event.getModifierState && event.getModifierState('AltGraph') ? keyBits.web_flag_alt_graph : 0) |
      (event.isComposing ? keyBits.web_flag_composing : 0);
    const result = sendKey(event.key, event.code, flags, event.timeStamp);
    if (result & keyBits.web_result_prevent) event.preventDefault();
  });

  // ---- Taps and clicks on the screen ----

  // The screen row (1 to 25) under a point, or 0 off the screen.
  function rowAt(y) {
    const top = screen.getBoundingClientRect().top;
    const row = Math.floor((y - top) / cellSize.h) + 1;
    return row >= 1 && row <= rows ? row : 0;
  }
  const takesTaps = (row) => row > 0 && (tapRows & (1 << (row - 1))) !== 0;

  // A tap or click on a row that stands for a key (a game's line on the
  // summary) types that key, as the keyboard would; anywhere else it only
  // gives the screen the focus. A press that moved, a drag that selects text
  // to copy, is no tap.
  let pressedAt = null;
  screen.addEventListener('pointerdown', (event) => {
    pressedAt = event.isPrimary ? { x: event.clientX, y: event.clientY } : null;
    screen.focus();
  });
  screen.addEventListener('click', (event) => {
    const from = pressedAt;
    pressedAt = null;
    if (!run || run.ended || event.button !== 0 || !from) return;
    if (Math.hypot(event.clientX - from.x, event.clientY - from.y) > 8) return;
    if (!window.getSelection().isCollapsed) return;
    const row = rowAt(event.clientY);
    if (takesTaps(row)) typed(run.program._web_tap(row), event.timeStamp);
  });
  screen.addEventListener('pointermove', (event) => {
    screen.classList.toggle('tappable', run !== null && !run.ended && takesTaps(rowAt(event.clientY)));
  });

  // ---- The key pad ----

  // Its keys keep the focus on the screen, so typing goes on there.
  pad.addEventListener('mousedown', (event) => {
    if (event.target.closest('button')) event.preventDefault();
  });
  keyButtons.forEach((button) => button.addEventListener('click', (event) => {
    sendKey(button.dataset.key, '', 0, event.timeStamp);
    screen.focus();
  }));

  function say(text, trouble = false) {
    statusLine.textContent = text;
    statusLine.classList.toggle('trouble', trouble);
  }

  // Starts the program on a file: all its bytes go into the program's own
  // folder under the file's own name, and it runs as `quilon NAME` there.
  let opening = false;
  async function openFile(file, handle, chosenAt) {
    if (opening) return;
    if (run && !run.ended) {
      say(`QUILON is editing ${run.name}: leave it first (ESC on the summary saves, ` +
        'F10 leaves without saving), then open another file.', true);
      return;
    }
    if (run && run.waitingFiles && !window.confirm(
      `The changes to ${run.name} have not been written or downloaded yet. ` +
      'Open another file and lose them?')) {
      return;
    }
    if (file.size > largestFile) {
      say(`${file.name} holds ${file.size.toLocaleString('en')} bytes, far more than any ` +
        'saved-games file (nine saved games of 1672 bytes, 15,048 bytes), so QUILON does not ' +
        'open it. Nothing was written.', true);
      return;
    }
    opening = true;
    let bytes;
    let program;
    try {
      bytes = new Uint8Array(await file.arrayBuffer());
      program = await (nextProgram || makeProgram());
    } catch (error) {
      nextProgram = null;
      say(`${file.name} could not be read: ${error.message}`, true);
      return;
    } finally {
      opening = false;
    }
    nextProgram = null;
    const folder = '/game';
    const path = `${folder}/${file.name}`;
    program.FS.mkdir(folder);
    program.FS.writeFile(path, bytes);
    // A time of 0 marks the file as loaded: anything else there afterwards,
    // or this file with another time, the program wrote.
    program.FS.utime(path, 0, 0);
    program.FS.chdir(folder);
    run = {
      program, name: file.name, size: file.size, handle, folder, chosenAt,
      wake: null, ended: false, status: null, outcome: null, farewell: null, firstScreen: null,
      keysWaiting: [], waitingFiles: null, giving: false, printed: [],
    };
    program.hooks.run = run;
    shown.fill(-1);
    openButton.hidden = true;
    savedPanel.hidden = true;
    writeButton.hidden = true;
    downloadButton.hidden = true;
    giveButtons.querySelectorAll('.again').forEach((b) => b.remove());
    say(`Editing ${file.name}: ESC on the summary saves the changes, F10 leaves without saving.`);
    setState('running');
    screen.focus();
    // After --, a name that begins with - or / is a name, not an option.
    try {
      program.callMain(['--', file.name]);
    } catch (error) {
      if (!isExit(error)) throw error;
    }
  }

  // ---- When the program has ended ----

  // What each fatal message of the program means, in words, found by the
  // format the program made it from (the web end hands it over with its
  // integer arguments, `numbers`), never by its text.
  const fatalWords = new Map([
    ['Unable to open %s', (r) => `QUILON could not open ${r.name}.`],
    ['Only %d reads came in size %d', (r, [count, size]) =>
      `${r.name} is not a whole saved-games file: it has ${r.size} bytes, room for ${count} of ` +
      `the nine saved games of ${size} bytes (${9 * size} bytes) such a file holds; it is ` +
      'another kind of file, or it was cut short.'],
    ['Game save file is empty', (r) =>
      `${r.name} holds no saved game: the names of all nine games begin with W, which is how ` +
      'the game marks a file with nothing saved in it.'],
    ['Invalid input supplied:  %s', (r) =>
      `QUILON cannot edit a file named ${r.name}: a name is at most 9 characters before its ` +
      'dot and 4 after it. Rename a copy of the file (SAVEGAME.WC2, say) and open that.'],
  ]);

  function whatStopped(r, abortText) {
    if (abortText !== undefined) return `QUILON stopped with an error (${abortText}).`;
    const words = r.outcome && fatalWords.get(r.outcome.format);
    if (words) return words(r, r.outcome.numbers);
    return r.farewell ? `QUILON stopped: ${r.farewell.trim()}.` : 'QUILON stopped with an error.';
  }

  // The files the program wrote, the file itself last: its backup, written
  // first, is given back first.
  function writtenFiles(r) {
    const FS = r.program.FS;
    const written = [];
    for (const name of FS.readdir(r.folder)) {
      const path = `${r.folder}/${name}`;
      if (name === '.' || name === '..' || !FS.isFile(FS.stat(path).mode)) continue;
      if (name !== r.name || FS.stat(path).mtime.getTime() !== 0) {
        written.push({ name, bytes: FS.readFile(path) });
      }
    }
    written.sort((a, b) => (a.name === r.name) - (b.name === r.name));
    return written;
  }

  function ended(r, status, abortText) {
    if (r.ended) return;
    r.ended = true;
    r.status = status;
    r.wake = null;
    setState('ended');
    placeCursor();
    screen.classList.remove('tappable');
    openButton.textContent = 'Open another file\u2026';
    openButton.hidden = false;
    nextProgram = makeProgram();
    if (status !== 0) {
      say(`${whatStopped(r, abortText)} Nothing was written.`, true);
      return;
    }
    const files = writtenFiles(r);
    if (files.length === 0) {
      say(`QUILON has ended without saving: nothing was written, ${r.name} is as it was.`);
      return;
    }
    offerFiles(r, files);
  }

  // What the save changed, field by field, as the program says it (the
  // lines the terminal program tells below the frame, the first of which
  // names the two files); nothing when it said nothing.
  function showChanges(r) {
    const lines = r.printed.slice(1);
    changesList.replaceChildren(...lines.map((line) => {
      const item = document.createElement('li');
      item.textContent = line;
      return item;
    }));
    changesPanel.hidden = lines.length === 0;
  }

  // The files given back, in words: the backup holds the file as opened.
  const names = (files) => files.map((f) => f.name).join(' and ');
  function inOrder(r, files) {
    return files.map((f) => (f.name === r.name ? `${f.name} (with your changes)`
      : `${f.name} (the backup: the file as you opened it)`)).join(' and then ');
  }

  // After a save: the files the program wrote, to be given back to the
  // player, the backup first. What the save changed, field by field, has
  // its place in #changes, above the buttons that give the files back.
  function offerFiles(r, files) {
    r.waitingFiles = files;
    showChanges(r);
    savedPanel.hidden = false;
    if (r.handle && window.showDirectoryPicker) {
      say(`QUILON has made ${inOrder(r, files)}; nothing is written yet. Write them into the ` +
        `folder ${r.name} came from (the browser asks you to choose that folder and to let ` +
        'the page change it), or download them.');
      writeButton.textContent = `Write ${names(files)} into the file's folder\u2026`;
      writeButton.hidden = false;
      downloadButton.textContent = 'Download them instead';
      downloadButton.hidden = false;
      writeButton.focus();
    } else {
      downloadAll(r);
    }
  }

  function download(file) {
    const url = URL.createObjectURL(new Blob([file.bytes], { type: 'application/octet-stream' }));
    const link = document.createElement('a');
    link.href = url;
    link.download = file.name;
    document.body.append(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(url), 60000);
  }

  // The downloads, one after the other, and only then the words of what the
  // browser was given; a button for each file fetches it again.
  async function downloadAll(r) {
    const files = r.waitingFiles;
    if (!files || r.giving) return;
    r.giving = true;
    writeButton.hidden = true;
    downloadButton.hidden = true;
    say(`Giving the browser ${names(files)} to download\u2026`);
    for (let i = 0; i < files.length; i++) {
      if (i > 0) await new Promise((done) => setTimeout(done, downloadGapMs));
      download(files[i]);
    }
    r.giving = false;
    r.waitingFiles = null;
    const dot = r.name.lastIndexOf('.');
    const renamed = dot > 0 ? `${r.name.slice(0, dot)}(1)${r.name.slice(dot)}` : `${r.name}(1)`;
    const backups = files.filter((f) => f.name !== r.name).map((f) => f.name);
    say(`Downloaded: the browser was given ${inOrder(r, files)}, into its downloads folder ` +
      `unless it asked you where. Put them into the game's folder, ${r.name} in place of the ` +
      `file you opened. The game reads only the name ${r.name}` +
      (backups.length ? `, and the backup belongs beside it as ${backups.join(' and ')}` : '') +
      ': a copy the browser renamed because its folder already held one of that name ' +
      `(${renamed}, say) must be renamed back.`);
    for (const file of files) {
      const again = document.createElement('button');
      again.type = 'button';
      again.className = 'again';
      again.textContent = `Download ${file.name} again`;
      again.addEventListener('click', () => download(file));
      giveButtons.append(again);
    }
  }

  // The entry of the folder for a name, found without regard to case as the
  // program finds its files (the first in byte order), or made new.
  async function entryFor(folder, name) {
    let found = null;
    for await (const [entryName, entry] of folder.entries()) {
      if (entry.kind === 'file' && entryName.toUpperCase() === name.toUpperCase() &&
        (found === null || entryName < found.name)) {
        found = entry;
      }
    }
    return found || folder.getFileHandle(name, { create: true });
  }

  async function writeInto(entry, bytes) {
    const stream = await entry.createWritable();
    await stream.write(bytes);
    await stream.close();
  }

  async function writeBeside(r) {
    const files = r.waitingFiles;
    let folder;
    try {
      folder = await window.showDirectoryPicker({ id: 'quilon', mode: 'readwrite', startIn: r.handle });
    } catch (error) {
      say('No folder was chosen, so nothing was written yet: write or download the files ' +
        'when you are ready.', error.name !== 'AbortError');
      return;
    }
    let original = null;
    try {
      original = await folder.getFileHandle(r.handle.name);
    } catch (error) {
      original = null;
    }
    if (!original || !(await original.isSameEntry(r.handle))) {
      say(`The folder ${folder.name} does not hold the ${r.name} you opened: choose the folder ` +
        'it is in. Nothing was written.', true);
      return;
    }
    const done = [];
    for (const file of files) {
      try {
        await writeInto(file.name === r.name ? original : await entryFor(folder, file.name), file.bytes);
        done.push(file.name);
      } catch (error) {
        const kept = done.length > 0
          ? `${done.join(' and ')} was written; ${r.name} is as it was.`
          : 'Nothing was written.';
        say(`Could not write ${file.name} into ${folder.name}: ${error.message} ${kept} ` +
          'Try again, or download the files.', true);
        return;
      }
    }
    r.waitingFiles = null;
    writeButton.hidden = true;
    downloadButton.hidden = true;
    say(`Written into the folder ${folder.name}: ${inOrder(r, files)}. The game finds them ` +
      'there as they are.');
    openButton.focus();
  }

  writeButton.addEventListener('click', () => {
    if (run && run.waitingFiles && !run.giving) writeBeside(run);
  });
  downloadButton.addEventListener('click', () => { if (run && run.waitingFiles) downloadAll(run); });

  window.addEventListener('beforeunload', (event) => {
    if (run && (!run.ended || run.waitingFiles)) {
      event.preventDefault();
      event.returnValue = '';
    }
  });

  // ---- Choosing a file ----

  openButton.addEventListener('click', async () => {
    if (!window.showOpenFilePicker) {
      chooser.click();
      return;
    }
    let handle;
    try {
      [handle] = await window.showOpenFilePicker({
        id: 'quilon',
        types: [{ description: 'Saved-games files', accept: { 'application/octet-stream': ['.wc2'] } }],
      });
    } catch (error) {
      if (error.name !== 'AbortError') say(`The file could not be opened: ${error.message}`, true);
      return;
    }
    const chosenAt = performance.now();
    openFile(await handle.getFile(), handle, chosenAt);
  });

  chooser.addEventListener('change', (event) => {
    const file = chooser.files[0];
    chooser.value = '';
    if (file) openFile(file, null, event.timeStamp);
  });

  const carriesFiles = (event) => [...(event.dataTransfer?.types || [])].includes('Files');
  document.addEventListener('dragenter', (event) => {
    if (!carriesFiles(event)) return;
    event.preventDefault();
    dropCover.hidden = false;
  });
  document.addEventListener('dragover', (event) => {
    if (!carriesFiles(event)) return;
    event.preventDefault();
    event.dataTransfer.dropEffect = 'copy';
  });
  document.addEventListener('dragleave', (event) => {
    if (event.relatedTarget === null) dropCover.hidden = true;
  });
  document.addEventListener('drop', async (event) => {
    if (!carriesFiles(event)) return;
    event.preventDefault();
    dropCover.hidden = true;
    const at = event.timeStamp;
    const item = [...event.dataTransfer.items].find((i) => i.kind === 'file');
    if (!item) return;
    // The handle must be asked for while the drop is being handled.
    const asking = item.getAsFileSystemHandle ? item.getAsFileSystemHandle() : null;
    const file = item.getAsFile();
    let handle = null;
    try {
      handle = asking ? await asking : null;
    } catch (error) {
      handle = null;
    }
    if (file) openFile(file, handle && handle.kind === 'file' ? handle : null, at);
  });
})();
