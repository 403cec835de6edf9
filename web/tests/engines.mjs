// The three browser engines the tests drive, behind one small interface:
// Chromium and Firefox (Gecko) through puppeteer-core, over the DevTools
// protocol and WebDriver BiDi; WebKitGTK, Safari's engine, through
// WebKitWebDriver and selenium-webdriver, in a display of its own made by
// xvfb-run. Each gives pages that evaluate a function in the page, press keys,
// click and tap by pointer events, choose a file in the page's chooser, take
// screenshots and take the page's downloads into a folder of the test's.
//
//   const engine = await startEngine('firefox');   // null when not installed
//   const page = await engine.openPage(url, { viewport: { width, height } });
import { spawn } from 'node:child_process';
import {
  accessSync, closeSync, constants, mkdirSync, mkdtempSync, openSync, readdirSync, readFileSync, rmSync, writeFileSync,
} from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { delimiter, join } from 'node:path';

export const engineNames = ['chromium', 'firefox', 'webkit'];

export function temporaryFolder(prefix = 'quilon-web-') {
  return mkdtempSync(join(tmpdir(), prefix));
}

const sleep = (ms) => new Promise((done) => setTimeout(done, ms));

function runnable(path) {
  try {
    accessSync(path, constants.X_OK);
    return true;
  } catch {
    return false;
  }
}

// A program named by the environment variable, or the first of the names
// found on PATH or as a path; null when none is there.
function findProgram(variable, names) {
  if (process.env[variable]) return runnable(process.env[variable]) ? process.env[variable] : null;
  for (const name of names) {
    if (name.startsWith('/')) {
      if (runnable(name)) return name;
      continue;
    }
    for (const folder of (process.env.PATH || '').split(delimiter)) {
      if (runnable(join(folder, name))) return join(folder, name);
    }
  }
  return null;
}

// What each engine needs on this machine, and the Debian package that has it.
export function engineNeeds(name) {
  if (name === 'chromium') {
    const chromium = findProgram('QUILON_CHROMIUM', ['chromium', 'chromium-browser', 'google-chrome', 'google-chrome-stable']);
    return { programs: { chromium }, missing: chromium ? [] : ['Chromium (apt-get install chromium, or set QUILON_CHROMIUM)'] };
  }
  if (name === 'firefox') {
    const firefox = findProgram('QUILON_FIREFOX', ['firefox-esr', 'firefox']);
    return { programs: { firefox }, missing: firefox ? [] : ['Firefox (apt-get install firefox-esr, or set QUILON_FIREFOX)'] };
  }
  const driver = findProgram('QUILON_WEBKIT_DRIVER', ['WebKitWebDriver']);
  const xvfbRun = findProgram('QUILON_XVFB_RUN', ['xvfb-run']);
  const missing = [];
  if (!driver) missing.push('WebKitWebDriver (apt-get install webkit2gtk-driver)');
  // xvfb-run needs xauth to hand the display to the driver.
  if (!xvfbRun || !findProgram('QUILON_XAUTH', ['xauth'])) missing.push('xvfb-run (apt-get install xvfb xauth)');
  return { programs: { driver, xvfbRun }, missing };
}

export async function startEngine(name) {
  const { programs, missing } = engineNeeds(name);
  if (missing.length > 0) return null;
  if (name === 'webkit') return startWebKit(programs);
  return startPuppeteer(name, programs);
}

// What the page itself notes for the checks, in every engine: requests the
// policy refused, and errors. Put in before the page's scripts run where the
// engine can (puppeteer), else at once after the page has loaded.
function watchPage() {
  window.quilonWatch = { refused: [], errors: [] };
  window.addEventListener('securitypolicyviolation', (e) => {
    window.quilonWatch.refused.push(`${e.violatedDirective} ${e.blockedURI}`);
  });
  window.addEventListener('error', (e) => window.quilonWatch.errors.push(String(e.message)));
  window.addEventListener('unhandledrejection', (e) => window.quilonWatch.errors.push(String(e.reason)));
}

// Everything the page asked of the network and every error, as the engine
// and the page saw them; `requests` is null where the engine reports none.
async function watched(page, engineRequests, engineErrors) {
  const own = await page.evaluate(() => ({
    ...window.quilonWatch,
    // The resource timing record lists every resource the page fetched.
    resources: performance.getEntriesByType('resource').map((entry) => entry.name),
  }));
  return { requests: engineRequests, errors: [...engineErrors, ...own.errors], refused: own.refused, resources: own.resources };
}

// ---- Chromium and Firefox, through puppeteer-core ----

async function startPuppeteer(name, programs) {
  const puppeteer = (await import('puppeteer-core')).default;
  const profile = temporaryFolder(`quilon-${name}-`);
  // Firefox downloads into one folder for the whole browser, emptied before
  // each page; Chromium into a folder of each page's own. Both are in the
  // profile's folder, removed with it.
  const firefoxDownloads = join(profile, 'downloads');
  let browser;
  if (name === 'chromium') {
    // These keep a headless Chromium from reaching out on its own; the
    // sandbox cannot run as root, and only then is it turned off.
    const args = ['--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync',
      `--user-data-dir=${join(profile, 'user')}`];
    if (process.getuid?.() === 0) args.push('--no-sandbox');
    browser = await puppeteer.launch({ executablePath: programs.chromium, headless: true, args });
  } else {
    mkdirSync(firefoxDownloads);
    browser = await puppeteer.launch({
      browser: 'firefox', executablePath: programs.firefox, headless: true,
      extraPrefsFirefox: {
        'browser.download.dir': firefoxDownloads,
        'browser.download.folderList': 2,
        'browser.download.useDownloadDir': true,
        'browser.download.always_ask_before_handling_new_types': false,
        'browser.download.alwaysOpenPanel': false,
        'browser.helperApps.neverAsk.saveToDisk': 'application/octet-stream',
        // Nothing of the browser's own reaches out while the tests run.
        'app.update.enabled': false,
        'browser.safebrowsing.downloads.enabled': false,
        'browser.safebrowsing.malware.enabled': false,
        'browser.safebrowsing.phishing.enabled': false,
        'network.captive-portal-service.enabled': false,
        'network.connectivity-service.enabled': false,
      },
    });
  }
  const version = await browser.version();

  async function openPage(url, { viewport = { width: 1200, height: 800 }, fileAccess = false, touch = false } = {}) {
    const context = await browser.createBrowserContext();
    const page = await context.newPage();
    await page.setViewport({ ...viewport, hasTouch: touch });
    const requests = [];
    const errors = [];
    page.on('request', (request) => requests.push(request.url()));
    page.on('pageerror', (error) => errors.push(error.message));
    page.on('console', (message) => {
      if (message.type() === 'error') errors.push(message.text());
    });
    let downloads;
    const downloadsBegun = [];
    if (name === 'chromium') {
      downloads = mkdtempSync(join(profile, 'downloads-'));
      const cdp = await page.createCDPSession();
      await cdp.send('Browser.setDownloadBehavior', {
        behavior: 'allow', downloadPath: downloads, browserContextId: context.id, eventsEnabled: true,
      });
      cdp.on('Browser.downloadWillBegin', (event) => downloadsBegun.push(event.suggestedFilename));
    } else {
      downloads = firefoxDownloads;
      emptyFolder(downloads);
    }
    // Without file access the page has no File System Access API, as in
    // Firefox and Safari; with it (Chromium only), its pickers are given the
    // origin's private folder, whose handles are real, since a headless
    // browser shows no picker.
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
    await page.evaluateOnNewDocument(watchPage);
    await page.goto(url);
    return {
      engine: name,
      puppeteer: page,
      downloads,
      downloadsBegun: name === 'chromium' ? downloadsBegun : null,
      watched: () => watched(page, requests, errors),
      evaluate: (fn, ...args) => page.evaluate(fn, ...args),
      waitFor: async (fn, arg, timeout = 10000) =>
        (await page.waitForFunction(fn, { timeout, polling: 'raf' }, arg)).jsonValue(),
      press: (key) => page.keyboard.press(key),
      async chord(modifier, code) {
        await page.keyboard.down(modifier);
        await page.keyboard.press(code);
        await page.keyboard.up(modifier);
      },
      click: (selector) => page.click(selector),
      clickAt: (x, y) => page.mouse.click(x, y),
      // A touch where the page was opened with touch, else the mouse.
      tapAt: (x, y) => (touch ? page.touchscreen.tap(x, y) : page.mouse.click(x, y)),
      async chooseFile(path) {
        const [chooser] = await Promise.all([page.waitForFileChooser(), page.click('#open')]);
        await chooser.accept([path]);
      },
      async resize(width, height) {
        await page.setViewport({ width, height, hasTouch: touch });
        await page.waitForFunction((w, h) => window.innerWidth === w && window.innerHeight === h, {}, width, height);
      },
      screenshot: async () => Buffer.from(await page.screenshot({ type: 'png' })),
      close: () => context.close(),
    };
  }

  return {
    name,
    version,
    openPage,
    async close() {
      await browser.close();
      rmSync(profile, { recursive: true, force: true, maxRetries: 10 });
    },
  };
}

// ---- WebKitGTK, through WebKitWebDriver ----

function freePort() {
  return new Promise((done, fail) => {
    const server = createServer();
    server.on('error', fail);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => done(port));
    });
  });
}

const webdriverKeys = {
  Enter: '\uE007', Escape: '\uE00C', Backspace: '\uE003', Tab: '\uE004', PageUp: '\uE00E',
  PageDown: '\uE00F', End: '\uE010', Home: '\uE011', ArrowLeft: '\uE012', ArrowUp: '\uE013',
  ArrowRight: '\uE014', ArrowDown: '\uE015', Insert: '\uE016', Delete: '\uE017', Alt: '\uE00A',
};
for (let n = 1; n <= 12; n++) webdriverKeys[`F${n}`] = String.fromCharCode(0xe030 + n);

async function startWebKit(programs) {
  const { Builder, By, Origin } = (await import('selenium-webdriver')).default;
  const { Pointer } = (await import('selenium-webdriver/lib/input.js')).default;
  const home = temporaryFolder('quilon-webkit-');
  // MiniBrowser downloads into the XDG downloads folder of its HOME.
  const downloads = join(home, 'Downloads');
  mkdirSync(join(home, '.config'), { recursive: true });
  mkdirSync(downloads);
  writeFileSync(join(home, '.config', 'user-dirs.dirs'), 'XDG_DOWNLOAD_DIR="$HOME/Downloads"\n');
  const port = await freePort();
  const pidFile = join(home, 'driver.pid');
  // The display is as large as the largest window the tests make; the driver
  // notes its process number so that it alone is ended at the close, and
  // xvfb-run then ends its display itself.
  // What the driver and the display say goes to a log, shown if no session starts.
  const log = openSync(join(home, 'driver.log'), 'w');
  const driverProcess = spawn(programs.xvfbRun, ['-a', '-s', '-screen 0 3900x2300x24', 'sh', '-c',
    'echo $$ > "$0"; exec "$1" --port="$2"', pidFile, programs.driver, String(port)],
  { stdio: ['ignore', log, log], env: { ...process.env, HOME: home, XDG_CONFIG_HOME: join(home, '.config') } });
  closeSync(log);
  const server = `http://127.0.0.1:${port}`;
  let driver = null;
  for (let attempt = 0; attempt < 200 && !driver; attempt++) {
    try {
      driver = await new Builder().usingServer(server).withCapabilities({
        browserName: 'MiniBrowser',
        'webkitgtk:browserOptions': { args: ['--automation'] },
      }).build();
    } catch (error) {
      if (attempt === 199 || driverProcess.exitCode !== null) {
        throw new Error(`WebKitWebDriver gave no session: ${error.message}\n${readFileSync(join(home, 'driver.log'), 'utf8')}`);
      }
      await sleep(50);
    }
  }
  const capabilities = await driver.getCapabilities();
  const version = `${capabilities.get('browserName')}/${capabilities.get('browserVersion')}`;
  const evaluate = (fn, ...args) => driver.executeScript(`return (${fn}).apply(null, arguments)`, ...args);

  // Sets the page's viewport, not the window's outer size, to width x height.
  async function resizeWindow(width, height) {
    for (let attempt = 0; attempt < 3; attempt++) {
      const inner = await evaluate(() => [window.innerWidth, window.innerHeight]);
      if (inner[0] === width && inner[1] === height) return;
      const outer = await driver.manage().window().getRect();
      await driver.manage().window().setRect({ width: outer.width + width - inner[0], height: outer.height + height - inner[1] });
      await sleep(100);
    }
    const inner = await evaluate(() => [window.innerWidth, window.innerHeight]);
    if (inner[0] !== width || inner[1] !== height) throw new Error(`WebKit's viewport stays ${inner.join(' x ')}`);
  }

  // MiniBrowser's toolbar keeps its window 447 pixels wide or wider: a
  // narrower viewport (a phone's) is a frame of that size, in a page of the
  // window, that the page is opened in.
  const narrowest = 480;
  const framePage = join(home, 'frame.html');
  let framed = false;
  async function resize(width, height) {
    await driver.switchTo().defaultContent();
    if (framed) {
      await resizeWindow(Math.max(width, narrowest) + 40, height + 40);
      await evaluate((w, h) => Object.assign(document.querySelector('iframe').style, { width: `${w}px`, height: `${h}px` }), width, height);
      await driver.switchTo().frame(0);
      await waitForSize(width, height);
      return;
    }
    await resizeWindow(width, height);
  }
  async function waitForSize(width, height) {
    for (let attempt = 0; attempt < 100; attempt++) {
      const inner = await evaluate(() => [window.innerWidth, window.innerHeight]);
      if (inner[0] === width && inner[1] === height) return;
      await sleep(10);
    }
    throw new Error(`the frame does not become ${width} x ${height}`);
  }

  async function openPage(url, { viewport = { width: 1200, height: 800 } } = {}) {
    // Each page in a window of its own, the one before closed without its
    // beforeunload question, so no page's state carries over.
    const before = await driver.getWindowHandle();
    await driver.switchTo().newWindow('window');
    const window = await driver.getWindowHandle();
    await driver.switchTo().window(before);
    await driver.close();
    await driver.switchTo().window(window);
    emptyFolder(downloads);
    framed = viewport.width < narrowest;
    if (framed) {
      writeFileSync(framePage, '<!DOCTYPE html><body style="margin:0"><iframe style="border:0;display:block" ' +
        `src="${url}"></iframe></body>`);
      await driver.get(`file://${framePage}`);
      await driver.switchTo().frame(0);
      await waitForSize(300, 150); // an iframe's own size, until the page is in it
      await driver.wait(async () => (await evaluate(() => document.readyState)) === 'complete', 10000);
    } else {
      await driver.get(url);
    }
    await evaluate(watchPage);
    await resize(viewport.width, viewport.height);
    const pointer = (type, x, y) => {
      const device = new Pointer(type, type === 'touch' ? Pointer.Type.TOUCH : Pointer.Type.MOUSE);
      return driver.actions({ async: true }).insert(device,
        device.move({ x: Math.round(x), y: Math.round(y), origin: Origin.VIEWPORT, duration: 0 }),
        device.press(), device.release()).perform();
    };
    return {
      engine: 'webkit',
      downloads,
      downloadsBegun: null,
      evaluate,
      // Classic WebDriver reports no requests and no errors of the page.
      watched: () => watched({ evaluate }, null, []),
      async waitFor(fn, arg, timeout = 10000) {
        const end = Date.now() + timeout;
        for (;;) {
          const value = await evaluate(fn, arg);
          if (value) return value;
          if (Date.now() > end) throw new Error(`waited in vain for ${fn}`);
          await sleep(10);
        }
      },
      press: (key) => driver.actions({ async: true }).sendKeys(webdriverKeys[key] || key).perform(),
      chord: (modifier, code) => driver.actions({ async: true }).keyDown(webdriverKeys[modifier])
        .sendKeys(code.replace(/^Key/, '').toLowerCase()).keyUp(webdriverKeys[modifier]).perform(),
      async click(selector) {
        const box = await evaluate((s) => {
          const r = document.querySelector(s).getBoundingClientRect();
          return [r.left + r.width / 2, r.top + r.height / 2];
        }, selector);
        await pointer('mouse', box[0], box[1]);
      },
      clickAt: (x, y) => pointer('mouse', x, y),
      // WebKitGTK takes touch actions, and gives them to the page as a mouse.
      tapAt: (x, y) => pointer('touch', x, y),
      // The chooser's input takes the file's path as WebDriver types it, as
      // a dialog would give it; the Open button only opens that dialog here.
      chooseFile: async (path) => driver.findElement(By.id('chooser')).sendKeys(path),
      resize,
      async screenshot() {
        if (!framed) return Buffer.from(await driver.takeScreenshot(), 'base64');
        await driver.switchTo().defaultContent();
        const shot = await driver.findElement(By.css('iframe')).takeScreenshot();
        await driver.switchTo().frame(0);
        return Buffer.from(shot, 'base64');
      },
      close: async () => {},
    };
  }

  return {
    name: 'webkit',
    version,
    openPage,
    async close() {
      try {
        await driver.quit();
      } finally {
        try {
          process.kill(Number(readFileSync(pidFile, 'utf8')), 'SIGTERM');
        } catch {
          // the driver has ended already
        }
        await new Promise((done) => (driverProcess.exitCode !== null ? done() : driverProcess.on('exit', done)));
        rmSync(home, { recursive: true, force: true, maxRetries: 10 });
      }
    },
  };
}

function emptyFolder(folder) {
  for (const name of readdirSync(folder)) rmSync(join(folder, name), { recursive: true, force: true });
}
