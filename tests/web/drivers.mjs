// One way to drive a page in three browser engines, so that each of the
// page's test cases is written once:
//   chromium  Debian's chromium, headless, over the DevTools protocol (Node's WebSocket)
//   firefox   Debian's firefox-esr, headless, over WebDriver BiDi (puppeteer-core,
//             installed from tests/web/package-lock.json; it downloads no browser)
//   webkit    Debian's WebKitWebDriver and its MiniBrowser, classic WebDriver over
//             HTTP, on an Xvfb screen started here
// launch(engine) gives a browser: its name and version, newPage() (a page of its own,
// with its own localStorage), close(), and `limits`: what the engine cannot do here,
// in words, for the cases to state. A page: navigate(url) (http: or file:), eval(js),
// click(selector), key(...), screenshotPng(), setWindowSize(), dispose(), and the
// console messages it gave: `messages` (every error and warning) and `errors` (those
// the page's own script caused).
import {spawn, execFileSync} from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import zlib from 'node:zlib';

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
export const ENGINES = ['chromium', 'firefox', 'webkit'];
// A host name that chromium is told leads to this machine (browser.plainHost).
const PLAIN_HOST = 'kvex-plain.test';

// The screen the browsers are given, and full screen takes.
const SCREEN = [1280, 1024];

function onPath(names, variable) {
  if (process.env[variable]) return process.env[variable];
  for (const dir of (process.env.PATH || '').split(':')) {
    for (const name of names) {
      const candidate = path.join(dir, name);
      if (fs.existsSync(candidate)) return candidate;
    }
  }
  throw new Error(`${names[0]} not found on PATH (or set ${variable})`);
}

function freePort() {
  return new Promise((resolve, reject) => {
    import('node:net').then(({default: net}) => {
      const server = net.createServer();
      server.once('error', reject);
      server.listen(0, '127.0.0.1', () => {
        const {port} = server.address();
        server.close(() => resolve(port));
      });
    });
  });
}

// A browser's own helpers may still write in its folder as it ends.
const removeTree = (dir) => fs.rmSync(dir, {recursive: true, force: true, maxRetries: 10, retryDelay: 100});

// Ends a child we started: politely, then for sure.
async function stop(child, ms = 3000) {
  if (!child || child.exitCode !== null || child.signalCode !== null) return;
  child.kill('SIGTERM');
  await Promise.race([new Promise((resolve) => child.once('exit', resolve)), sleep(ms)]);
  if (child.exitCode === null && child.signalCode === null) child.kill('SIGKILL');
}

// The RGBA bytes of a canvas of the page, read from a copy made for reading:
// reading the page's own canvas again and again makes chromium warn.
export const PIXELS = `((canvas) => {
  const copy = document.createElement('canvas');
  copy.width = canvas.width;
  copy.height = canvas.height;
  const context = copy.getContext('2d', {willReadFrequently: true});
  context.drawImage(canvas, 0, 0);
  return context.getImageData(0, 0, copy.width, copy.height).data; })`;

// What every engine's page shares: waiting, the start screen, frames, the canvas.
class Page {
  constructor(engine) {
    this.engine = engine;
    this.messages = [];  // every error and warning of the console: "level: text"
    this.errors = [];    // the page's own script's: exceptions, console.error and console.warn
    this.expected = [];  // patterns of messages a case asked for (a file it took away)
  }
  // Messages of the console that a case expects: they are no fault of the page.
  expect(pattern) { this.expected.push(pattern); }
  unexpected() { return this.messages.filter((m) => !this.expected.some((p) => p.test(m))); }
  note(level, text, byScript) {
    const message = `${level}: ${text}`;
    this.messages.push(message);
    if (byScript) this.errors.push(message);
  }
  async waitFor(expression, what, timeout = 20000) {
    const end = Date.now() + timeout;
    for (;;) {
      const value = await this.eval(expression).catch(() => false);
      if (value) return value;
      if (Date.now() > end) {
        throw new Error(`timed out waiting for ${what}` +
                        (this.messages.length ? ` (browser console: ${this.messages.join('; ')})` : ''));
      }
      await sleep(50);
    }
  }
  async open(url) {
    await this.navigate(url);
    await this.waitFor(`document.body && document.body.dataset.state === 'start'`, 'the start screen');
  }
  // The middle of an element, in the viewport, brought into view.
  centre(selector) {
    return this.eval(`(() => { const e = document.querySelector(${JSON.stringify(selector)});
                               e.scrollIntoView({block: 'nearest'});
                               const r = e.getBoundingClientRect();
                               return [Math.round(r.x + r.width / 2), Math.round(r.y + r.height / 2)]; })()`);
  }
  // The page as the viewer sees it, as RGB bytes.
  async screenRgb() { return decodePng(await this.screenshotPng()); }
  framesShown() { return this.eval('kvexTest.framesShown()'); }
  // With KVEX_WEB_SHOTS=DIR, a PNG of the page as DIR/ENGINE-NAME.png, to look at.
  async shot(name) {
    const dir = process.env.KVEX_WEB_SHOTS;
    if (!dir) return;
    fs.mkdirSync(dir, {recursive: true});
    fs.writeFileSync(path.join(dir, `${this.engine}-${name}.png`), await this.screenshotPng());
  }
  // Waits until n more frames have been shown.
  async frames(n) {
    const start = await this.framesShown();
    await this.waitFor(`kvexTest.framesShown() >= ${start + n}`, `${n} frames`);
  }
  // The frame the program last showed, as RGB bytes (before the display's scaling).
  async canvasRgb() {
    const b64 = await this.eval(`(() => {
      const c = kvexTest.frame();
      const d = ${PIXELS}(c);
      let s = '';
      for (let i = 0; i < d.length; i += 4) s += String.fromCharCode(d[i], d[i + 1], d[i + 2]);
      return [c.width, c.height, btoa(s)];
    })()`);
    return {width: b64[0], height: b64[1], rgb: Buffer.from(b64[2], 'base64')};
  }
}

// ---- chromium: the DevTools protocol -------------------------------------

class ChromiumPage extends Page {
  constructor(browser, sessionId) {
    super('chromium');
    this.browser = browser;
    this.sessionId = sessionId;
  }
  send(method, params) { return this.browser.send(method, params, this.sessionId); }
  event(m) {
    if (m.method === 'Runtime.exceptionThrown') {
      this.note('exception', m.params.exceptionDetails.exception?.description || m.params.exceptionDetails.text, true);
    } else if (m.method === 'Runtime.consoleAPICalled' && (m.params.type === 'error' || m.params.type === 'warning')) {
      this.note(`console.${m.params.type}`, m.params.args.map((a) => a.value ?? a.description).join(' '), true);
    } else if (m.method === 'Log.entryAdded' && (m.params.entry.level === 'error' || m.params.entry.level === 'warning')) {
      // The browser's own: failed loads, deprecations, interventions.
      const {level, source, text, url} = m.params.entry;
      this.note(`${source} ${level}`, text + (url ? ` ${url}` : ''), level === 'error');
    }
  }
  async navigate(url) { await this.send('Page.navigate', {url}); }
  async eval(expression) {
    const r = await this.send('Runtime.evaluate', {expression, awaitPromise: true, returnByValue: true});
    if (r.exceptionDetails) throw new Error(`${expression}: ${r.exceptionDetails.exception?.description}`);
    return r.result.value;
  }
  async click(selector) {
    const [x, y] = await this.centre(selector);
    for (const type of ['mousePressed', 'mouseReleased'])
      await this.send('Input.dispatchMouseEvent', {type, x, y, button: 'left', clickCount: 1});
  }
  async key(key, code, keyCode, modifiers = 0) {
    await this.send('Input.dispatchKeyEvent', {type: 'keyDown', key, code, windowsVirtualKeyCode: keyCode, modifiers});
    await this.send('Input.dispatchKeyEvent', {type: 'keyUp', key, code, windowsVirtualKeyCode: keyCode, modifiers});
  }
  async screenshotPng() {
    const {data} = await this.send('Page.captureScreenshot', {format: 'png'});
    return Buffer.from(data, 'base64');
  }
  async setWindowSize(width, height) {
    const {windowId} = await this.send('Browser.getWindowForTarget');
    await this.browser.send('Browser.setWindowBounds', {windowId, bounds: {width, height}});
  }
}

class ChromiumBrowser {
  constructor(socket, child, profile) {
    this.socket = socket;
    this.child = child;
    this.profile = profile;
    this.nextId = 1;
    this.pending = new Map();
    this.listeners = [];
    this.limits = {};
    socket.onmessage = (event) => {
      const message = JSON.parse(event.data);
      if (message.id && this.pending.has(message.id)) {
        const {resolve, reject} = this.pending.get(message.id);
        this.pending.delete(message.id);
        if (message.error) reject(new Error(message.error.message)); else resolve(message.result);
      } else if (message.method) {
        for (const listener of this.listeners) listener(message);
      }
    };
  }
  send(method, params = {}, sessionId = undefined) {
    const id = this.nextId++;
    this.socket.send(JSON.stringify({id, method, params, sessionId}));
    return new Promise((resolve, reject) => this.pending.set(id, {resolve, reject}));
  }
  // A fresh browser context (its own localStorage) with one page in it.
  async newPage() {
    const {browserContextId} = await this.send('Target.createBrowserContext');
    const {targetId} = await this.send('Target.createTarget', {url: 'about:blank', browserContextId});
    const {sessionId} = await this.send('Target.attachToTarget', {targetId, flatten: true});
    const page = new ChromiumPage(this, sessionId);
    this.listeners.push((m) => { if (m.sessionId === sessionId) page.event(m); });
    await page.send('Runtime.enable');
    await page.send('Log.enable');
    await page.send('Page.enable');
    page.dispose = async () => {
      await this.send('Target.closeTarget', {targetId}).catch(() => {});
      await this.send('Target.disposeBrowserContext', {browserContextId}).catch(() => {});
    };
    return page;
  }
  async close() {
    try { await this.send('Browser.close'); } catch (e) { /* gone already */ }
    await Promise.race([new Promise((resolve) => this.child.once('exit', resolve)), sleep(3000)]);
    await stop(this.child);
    removeTree(this.profile);
  }
}

async function launchChromium() {
  const binary = onPath(['chromium', 'chromium-browser'], 'KVEX_CHROMIUM');
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'kvex-chromium-'));
  const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
                '--disable-component-update', '--disable-sync', `--user-data-dir=${profile}`,
                '--remote-debugging-port=0', '--mute-audio', `--screen-info={${SCREEN.join('x')}}`,
                // a name for this machine that is no secure context, as a plain-http host is
                `--host-resolver-rules=MAP ${PLAIN_HOST} 127.0.0.1`, 'about:blank'];
  if (process.getuid?.() === 0) args.unshift('--no-sandbox');  // chromium will not start as root without it
  const child = spawn(binary, args, {stdio: ['ignore', 'ignore', 'pipe']});
  child.stderr.resume();
  const portFile = path.join(profile, 'DevToolsActivePort');
  let lines = [];
  for (let i = 0; i < 400 && lines.length < 2; ++i) {
    lines = fs.existsSync(portFile) ? fs.readFileSync(portFile, 'utf8').trim().split('\n') : [];
    if (lines.length < 2) await sleep(50);
  }
  if (lines.length < 2) {
    await stop(child);
    throw new Error('chromium did not start');
  }
  const socket = new WebSocket(`ws://127.0.0.1:${lines[0]}${lines[1]}`);
  await new Promise((resolve, reject) => { socket.onopen = resolve; socket.onerror = reject; });
  const browser = new ChromiumBrowser(socket, child, profile);
  browser.version = (await browser.send('Browser.getVersion')).product.replace(/^[^/]*\//, '');
  return browser;
}

// ---- firefox: WebDriver BiDi through puppeteer-core ------------------------

// puppeteer-core's names of the keys the cases press, by their code.
const PUPPETEER_KEYS = {Space: ' ', KeyS: 's', Escape: 'Escape', Enter: 'Enter'};

class FirefoxPage extends Page {
  constructor(context, page) {
    super('firefox');
    this.context = context;
    this.page = page;
    page.on('console', (m) => {
      if (m.type() === 'error' || m.type() === 'warn' || m.type() === 'warning')
        this.note(`console.${m.type()}`, m.text(), true);
    });
    // Uncaught exceptions and the engine's own errors (a refused style sheet, say).
    page.on('pageerror', (e) => this.note('error', e.message, true));
  }
  async navigate(url) { await this.page.goto(url, {waitUntil: 'load'}); }
  eval(expression) { return this.page.evaluate(expression); }
  async click(selector) {
    const [x, y] = await this.centre(selector);
    await this.page.mouse.click(x, y);
  }
  async key(key, code, keyCode, modifiers = 0) {
    const name = PUPPETEER_KEYS[code];
    if (!name) throw new Error(`no key for ${code} in the firefox driver`);
    const held = [[1, 'Alt'], [2, 'Control'], [4, 'Meta'], [8, 'Shift']].filter(([bit]) => modifiers & bit);
    for (const [, m] of held) await this.page.keyboard.down(m);
    await this.page.keyboard.press(name);
    for (const [, m] of held.reverse()) await this.page.keyboard.up(m);
  }
  async screenshotPng() { return Buffer.from(await this.page.screenshot({type: 'png'})); }
  // The window was opened at the screen's size (its viewport is that less the toolbars).
  async setWindowSize() {}
  async dispose() { await this.context.close().catch(() => {}); }
}

// A sound server of our own with a null sink: without any sound device
// firefox's audio contexts never leave "suspended".
async function startSoundServer(dir) {
  const socket = path.join(dir, 'native');
  const child = spawn('pulseaudio', ['-n', '--daemonize=no', '--exit-idle-time=-1', '--use-pid-file=no',
                                     '--disable-shm=yes', '--load=module-null-sink sink_name=kvex',
                                     `--load=module-native-protocol-unix socket=${socket} auth-anonymous=1`],
                      {env: {...process.env, HOME: dir, PULSE_RUNTIME_PATH: dir}, stdio: ['ignore', 'ignore', 'pipe']});
  let log = '';
  child.stderr.on('data', (d) => { log += d; });
  for (let i = 0; i < 100 && !fs.existsSync(socket) && child.exitCode === null; ++i) await sleep(50);
  if (!fs.existsSync(socket)) {
    await stop(child);
    throw new Error(`pulseaudio did not start: ${log.trim()}`);
  }
  return {child, server: `unix:${socket}`};
}

async function launchFirefox() {
  const binary = onPath(['firefox-esr', 'firefox'], 'KVEX_FIREFOX');
  let puppeteer;
  try {
    puppeteer = (await import('puppeteer-core')).default;
  } catch (e) {
    throw new Error(`puppeteer-core is not installed in tests/web (npm ci there): ${e.message}`);
  }
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'kvex-firefox-'));
  const sound = await startSoundServer(dir);
  let browser;
  try {
    browser = await puppeteer.launch({
      browser: 'firefox', executablePath: binary, headless: true, defaultViewport: null,
      args: [`--width=${SCREEN[0]}`, `--height=${SCREEN[1]}`],
      env: {...process.env, HOME: dir, PULSE_SERVER: sound.server,
            MOZ_HEADLESS_WIDTH: String(SCREEN[0]), MOZ_HEADLESS_HEIGHT: String(SCREEN[1])},
      extraPrefsFirefox: {'browser.shell.checkDefaultBrowser': false, 'app.update.enabled': false},
    });
  } catch (e) {
    await stop(sound.child);
    removeTree(dir);
    throw e;
  }
  const version = execFileSync(binary, ['--version'], {encoding: 'utf8'}).trim().replace(/^Mozilla Firefox\s*/, '');
  return {
    version,
    limits: {},
    async newPage() {
      const context = await browser.createBrowserContext();
      return new FirefoxPage(context, await context.newPage());
    },
    async close() {
      await browser.close().catch(() => {});
      await stop(sound.child);
      removeTree(dir);
    },
  };
}

// ---- webkit: classic WebDriver over HTTP -----------------------------------

const WEBDRIVER_KEYS = {Space: ' ', KeyS: 's', Escape: '\uE00C', Enter: '\uE007'};
const WEBDRIVER_MODIFIERS = [[1, '\uE00A'], [2, '\uE009'], [4, '\uE03D'], [8, '\uE008']];

// WebKitWebDriver passes on no console of the page, and MiniBrowser under
// automation writes none: the page's own console calls, uncaught exceptions,
// refused promises and failed loads of its elements are gathered in the page by
// this script, which the test's server puts first in the page's head.
export const CONSOLE_HOOK = `<script>(() => {
  const seen = window.__kvexConsole = [];
  const text = (args) => Array.from(args, (a) => a instanceof Error ? a.stack || String(a) : String(a)).join(' ');
  for (const level of ['error', 'warn']) {
    const own = console[level].bind(console);
    console[level] = (...args) => { seen.push(['console.' + level, text(args), true]); own(...args); };
  }
  addEventListener('error', (e) => {
    if (e.target && e.target !== window) seen.push(['error', 'could not load ' + (e.target.src || e.target.href), false]);
    else seen.push(['exception', e.message + ' ' + e.filename + ':' + e.lineno, true]);
  }, true);
  addEventListener('unhandledrejection', (e) => seen.push(['exception', 'unhandled rejection: ' + text([e.reason]), true]));
})();</script>`;

class WebKitPage extends Page {
  constructor(driver, session) {
    super('webkit');
    this.driver = driver;
    this.session = session;
  }
  call(method, where, body) { return this.driver.call(method, `/session/${this.session}${where}`, body); }
  // Moves what the hook gathered into the page's messages.
  async gather() {
    const seen = await this.call('POST', '/execute/sync', {
      script: 'const s = window.__kvexConsole || []; return s.splice(0, s.length);', args: []}).catch(() => []);
    for (const [level, text, byScript] of seen || []) this.note(level, text, byScript);
  }
  async navigate(url) {
    await this.gather();
    await this.call('POST', '/url', {url});
  }
  async eval(expression) {
    const r = await this.call('POST', '/execute/async', {
      script: `const done = arguments[arguments.length - 1];
               try {
                 Promise.resolve((0, eval)(${JSON.stringify(expression)}))
                   .then((value) => done({value}), (e) => done({error: String(e && e.stack || e)}));
               } catch (e) { done({error: String(e && e.stack || e)}); }`,
      args: []});
    if (r && r.error) throw new Error(`${expression}: ${r.error}`);
    await this.gather();
    return r ? r.value : undefined;
  }
  pointer(actions) {
    return this.call('POST', '/actions', {actions: [{type: 'pointer', id: 'mouse', parameters: {pointerType: 'mouse'},
                                                     actions}]});
  }
  async click(selector) {
    const [x, y] = await this.centre(selector);
    await this.pointer([{type: 'pointerMove', x, y, origin: 'viewport', duration: 0},
                        {type: 'pointerDown', button: 0}, {type: 'pointerUp', button: 0}]);
  }
  async key(key, code, keyCode, modifiers = 0) {
    const value = WEBDRIVER_KEYS[code];
    if (!value) throw new Error(`no key for ${code} in the webkit driver`);
    const held = WEBDRIVER_MODIFIERS.filter(([bit]) => modifiers & bit).map(([, m]) => m);
    const actions = [...held.map((m) => ({type: 'keyDown', value: m})), {type: 'keyDown', value},
                     {type: 'keyUp', value}, ...held.reverse().map((m) => ({type: 'keyUp', value: m}))];
    await this.call('POST', '/actions', {actions: [{type: 'key', id: 'keyboard', actions}]});
    await this.call('DELETE', '/actions');
  }
  async screenshotPng() { return Buffer.from(await this.call('GET', '/screenshot'), 'base64'); }
  async setWindowSize(width, height) { await this.call('POST', '/window/rect', {width, height}); }
  async dispose() {
    await this.gather();
    await this.call('DELETE', '').catch(() => {});
  }
}

async function launchWebKit() {
  const driverBinary = onPath(['WebKitWebDriver'], 'KVEX_WEBKITWEBDRIVER');
  const xvfb = onPath(['Xvfb'], 'KVEX_XVFB');
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'kvex-webkit-'));
  // Xvfb picks a free display and says which on the pipe.
  const screen = spawn(xvfb, ['-displayfd', '3', '-screen', '0', `${SCREEN.join('x')}x24`, '-nolisten', 'tcp'],
                       {stdio: ['ignore', 'ignore', 'ignore', 'pipe']});
  const display = await new Promise((resolve) => {
    let text = '';
    screen.stdio[3].on('data', (d) => {
      text += d;
      if (text.includes('\n')) resolve(text.trim());
    });
    screen.once('exit', () => resolve(null));
    setTimeout(() => resolve(null), 10000);
  });
  if (!display) {
    await stop(screen);
    throw new Error('Xvfb did not start');
  }
  const port = await freePort();
  const driver = spawn(driverBinary, [`--port=${port}`],
                       {env: {...process.env, DISPLAY: `:${display}`, HOME: dir}, stdio: ['ignore', 'ignore', 'pipe']});
  let log = '';
  driver.stderr.on('data', (d) => { log = (log + d).slice(-4000); });
  const closeAll = async () => {
    await stop(driver);
    await stop(screen);
    removeTree(dir);
  };
  const http = {
    async call(method, where, body) {
      const response = await fetch(`http://127.0.0.1:${port}${where}`, {
        method, headers: {'Content-Type': 'application/json; charset=utf-8'},
        body: body === undefined ? (method === 'POST' ? '{}' : undefined) : JSON.stringify(body)});
      const {value} = await response.json();
      if (!response.ok) throw new Error(`WebDriver ${method} ${where}: ${value?.error}: ${value?.message}`);
      return value;
    },
  };
  for (let i = 0; ; ++i) {
    try {
      await http.call('GET', '/status');
      break;
    } catch (e) {
      if (i > 100 || driver.exitCode !== null) {
        await closeAll();
        throw new Error(`WebKitWebDriver did not start: ${log.trim()}`);
      }
      await sleep(50);
    }
  }
  const capabilities = {capabilities: {alwaysMatch: {browserName: 'MiniBrowser'}}};
  let version = '';
  return {
    get version() { return version; },
    limits: {unsmoothedScaling: 'WebKitGTK here (drawing in software under Xvfb) shows a scaled canvas unsmoothed'},
    // A session of its own: a new MiniBrowser, with its own storage.
    async newPage() {
      const created = await http.call('POST', '/session', capabilities);
      version = created.capabilities.browserVersion;
      const page = new WebKitPage(http, created.sessionId);
      await page.setWindowSize(1024, 768);
      return page;
    },
    // The version is the one a session reports.
    async start() { await (await this.newPage()).dispose(); },
    close: closeAll,
  };
}

// Besides: `name` (the engine's), and `plainHost`, a host name that leads to
// this machine without being a secure context, where the engine can be given one.
export async function launch(engine) {
  let browser;
  if (engine === 'chromium') {
    browser = await launchChromium();
    browser.plainHost = PLAIN_HOST;
  } else if (engine === 'firefox') {
    browser = await launchFirefox();
  } else if (engine === 'webkit') {
    browser = await launchWebKit();
    await browser.start();
  } else {
    throw new Error(`no such engine: ${engine} (${ENGINES.join(', ')})`);
  }
  browser.name = engine;
  return browser;
}

// An 8-bit RGB or RGBA PNG without interlace (the browsers' screenshots) as RGB bytes.
export function decodePng(png) {
  let width = 0, height = 0, channels = 0;
  const idat = [];
  for (let at = 8; at < png.length;) {
    const length = png.readUInt32BE(at), type = png.toString('latin1', at + 4, at + 8);
    const body = png.subarray(at + 8, at + 8 + length);
    if (type === 'IHDR') {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      channels = {2: 3, 6: 4}[body[9]];
      if (body[8] !== 8 || !channels || body[12] !== 0) throw new Error('a PNG this test does not read');
    } else if (type === 'IDAT') {
      idat.push(body);
    }
    at += 12 + length;
  }
  const raw = zlib.inflateSync(Buffer.concat(idat));
  const stride = width * channels;
  const rows = Buffer.alloc(stride * height);
  for (let y = 0; y < height; ++y) {
    const filter = raw[y * (stride + 1)];
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let i = 0; i < stride; ++i) {
      const a = i >= channels ? rows[y * stride + i - channels] : 0;
      const b = y > 0 ? rows[(y - 1) * stride + i] : 0;
      const c = y > 0 && i >= channels ? rows[(y - 1) * stride + i - channels] : 0;
      const p = a + b - c, pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
      const predicted = [0, a, b, (a + b) >> 1, pa <= pb && pa <= pc ? a : pb <= pc ? b : c][filter];
      rows[y * stride + i] = (line[i] + predicted) & 0xff;
    }
  }
  const rgb = Buffer.alloc(width * height * 3);
  for (let i = 0, o = 0; i < rows.length; i += channels, o += 3) rows.copy(rgb, o, i, i + 3);
  return {width, height, rgb};
}
