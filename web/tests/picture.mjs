// The README's picture of the web edition: headless Chromium opens
// quilon.html from disk, loads the demo file through the file chooser, opens
// game 1 on the pilot display and takes the page as a PNG.
//
//   node picture.mjs OUT.png   (QUILON_PAGE and QUILON_MAKE_DEMO name the page
//   and the demo file maker; `cmake --build build-web --target web_picture`)
import { spawnSync } from 'node:child_process';
import { rmSync } from 'node:fs';
import { join } from 'node:path';

import { chooseFile, findChromium, launch, openPage, settle, shows, temporaryFolder } from './harness.mjs';

const out = process.argv[2];
const chromium = findChromium();
if (!out || !chromium || !process.env.QUILON_PAGE || !process.env.QUILON_MAKE_DEMO) {
  console.error('usage: QUILON_PAGE=... QUILON_MAKE_DEMO=... node picture.mjs OUT.png (with Chromium on PATH)');
  process.exit(2);
}
const puppeteer = (await import('puppeteer-core')).default;
const work = temporaryFolder();
const demo = join(work, 'SAVEGAME.WC2');
spawnSync(process.env.QUILON_MAKE_DEMO, [demo]);
const { browser, profile } = await launch(puppeteer, chromium);
try {
  const { page } = await openPage(browser, `file://${process.env.QUILON_PAGE}`,
    { downloads: work, viewport: { width: 900, height: 660 } });
  await chooseFile(page, demo);
  const before = await shows(page);
  await page.keyboard.press('1');
  await settle(page, before);
  await page.screenshot({ path: out });
} finally {
  await browser.close();
  rmSync(profile, { recursive: true, force: true, maxRetries: 10 });
  rmSync(work, { recursive: true, force: true });
}
