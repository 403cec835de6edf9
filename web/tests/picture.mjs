// The README's picture of the web edition: headless Chromium opens
// quilon.html from disk, loads the demo file through the file chooser, opens
// game 1 on the pilot display and takes the page as a PNG.
//
//   node picture.mjs OUT.png   (QUILON_PAGE and QUILON_MAKE_DEMO name the page
//   and the demo file maker; `cmake --build build-web --target web_picture`)
import { spawnSync } from 'node:child_process';
import { rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

import { startEngine } from './engines.mjs';
import { chooseFile, settle, shows, temporaryFolder } from './harness.mjs';

const out = process.argv[2];
if (!out || !process.env.QUILON_PAGE || !process.env.QUILON_MAKE_DEMO) {
  console.error('usage: QUILON_PAGE=... QUILON_MAKE_DEMO=... node picture.mjs OUT.png (with Chromium on PATH)');
  process.exit(2);
}
const engine = await startEngine('chromium');
if (!engine) {
  console.error('picture.mjs draws with Chromium, and none was found (apt-get install chromium, or set QUILON_CHROMIUM)');
  process.exit(2);
}
const work = temporaryFolder();
const demo = join(work, 'SAVEGAME.WC2');
spawnSync(process.env.QUILON_MAKE_DEMO, [demo]);
try {
  const page = await engine.openPage(`file://${process.env.QUILON_PAGE}`, { viewport: { width: 900, height: 660 } });
  await chooseFile(page, demo);
  const before = await shows(page);
  await page.press('1');
  await settle(page, before);
  writeFileSync(out, await page.screenshot());
} finally {
  await engine.close();
  rmSync(work, { recursive: true, force: true });
}
