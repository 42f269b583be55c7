// The web version in Debian's headless chromium, driven through the DevTools
// protocol, with the page served on localhost by this script.
// usage: node --experimental-websocket tests/web/web_test.mjs SITE_DIR KVEX_RENDER [CASE...]
//   SITE_DIR     build-web/site (index.html, kvex2000.js/.wasm, data/)
//   KVEX_RENDER  the native kvex-render, whose frames the canvas must equal
// KVEX_WEB_PATH=/a/b/ serves the site under that path instead of at /, and
// nothing outside it: the page must ask for its files by relative addresses.
// Prints one line per case and "N passed, N failed"; exits 1 when any failed.
import {execFileSync} from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import {CONSOLE_HOOK, ENGINES, PIXELS, launch, sleep} from './drivers.mjs';

const [siteArg, kvexRender, ...wanted] = process.argv.slice(2);
const siteDir = siteArg && path.resolve(siteArg);
if (!siteArg || !kvexRender) {
  console.error('usage: web_test.mjs SITE_DIR KVEX_RENDER [CASE...]');
  process.exit(2);
}

const TYPES = {'.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.wasm': 'application/wasm'};

const sitePath = (process.env.KVEX_WEB_PATH || '/').replace(/\/*$/, '/');
if (!sitePath.startsWith('/')) {
  console.error('web_test.mjs: KVEX_WEB_PATH must start with /');
  process.exit(2);
}

// Serves siteDir at sitePath; names in `missing` answer 404 as if the file were
// not there. With `hook` (WebKit) the script that gathers the console goes
// first into every page served.
function serve(missing, hook = false) {
  const server = http.createServer((request, response) => {
    const whole = decodeURIComponent(new URL(request.url, 'http://localhost').pathname);
    const name = whole.startsWith(sitePath) ? whole.slice(sitePath.length - 1) : null;
    const file = name !== null && path.join(siteDir, path.normalize(name === '/' ? '/index.html' : name));
    if (!file || !file.startsWith(path.resolve(siteDir)) || missing.has(path.basename(file)) || !fs.existsSync(file) ||
        !fs.statSync(file).isFile()) {
      response.writeHead(404);
      response.end();
      return;
    }
    let body = fs.readFileSync(file);
    if (hook && file.endsWith('.html'))
      body = Buffer.from(body.toString('utf8').replace(/<head>/i, (head) => head + CONSOLE_HOOK));
    response.writeHead(200, {'Content-Type': TYPES[path.extname(file)] || 'application/octet-stream',
                             'Content-Length': body.length, 'Cache-Control': 'no-store',
                             // cross-origin isolation: the page's clock at its finest (the bench)
                             'Cross-Origin-Opener-Policy': 'same-origin',
                             'Cross-Origin-Embedder-Policy': 'require-corp'});
    response.end(body);
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

// kvex-render's frame of an effect at a demo clock reading, as RGB bytes.
function renderedFrame(effect, time, logo) {
  const out = path.join(os.tmpdir(), `kvex-web-${process.pid}-${effect}.ppm`);
  const args = ['frame', '--effect', String(effect), '--time', String(time), '--out', out];
  if (logo) args.push('--logo');
  execFileSync(kvexRender, args, {stdio: ['ignore', 'ignore', 'inherit']});
  const ppm = fs.readFileSync(out);
  fs.rmSync(out);
  const header = ppm.toString('latin1', 0, 32).match(/^P6\s+(\d+)\s+(\d+)\s+255\s/);
  if (!header) throw new Error('kvex-render wrote no P6 picture');
  return {width: Number(header[1]), height: Number(header[2]), rgb: ppm.subarray(header[0].length)};
}

// The music volume that kvex-render's credits frame at a demo clock reading sets.
function renderedVolume(time) {
  const out = path.join(os.tmpdir(), `kvex-web-${process.pid}-volume.ppm`);
  const text = execFileSync(kvexRender, ['frame', '--effect', '3', '--time', String(time), '--out', out],
                            {encoding: 'utf8'});
  fs.rmSync(out);
  return Number(text.match(/volume=(\d+)/)[1]);
}

function assert(condition, message) { if (!condition) throw new Error(message); }
function assertNoErrors(page) { assert(page.errors.length === 0, 'browser console: ' + page.errors.join('; ')); }

const SPACE = [' ', 'Space', 32];

// Space through the four effects of a run with f: the log on the page at its end (null without one).
async function spaceFourTimes(page) {
  for (let i = 0; i < 4; ++i) {
    await page.frames(5);
    await page.key(...SPACE);
  }
  await page.waitFor(`document.body.dataset.state === 'ended'`, 'the end of the run');
  return page.eval(`document.getElementById('logPanel').hidden ? null : document.getElementById('log').textContent`);
}

// Escape in full screen: chromium hands it to the page; firefox and WebKit
// take it to leave full screen and the page never sees it, so a viewer
// presses it again, as the case then does.
async function escapeFromFullScreen(page) {
  const state = await page.waitFor(`document.body.dataset.state === 'ended' && 'ended' ||
                                    !document.fullscreenElement && 'page'`, 'Escape to end the run or full screen');
  if (state === 'page' && await page.eval(`document.body.dataset.state !== 'ended'`)) {
    console.log(`  ${page.engine}: Escape left full screen, the run went on; a second Escape ends it`);
    await page.key('Escape', 'Escape', 27);
  }
}
const ALT_ENTER = ['Enter', 'Enter', 13, 1];
const FULL_SCREEN = `document.fullscreenElement === document.getElementById('screen')`;

// The display choices on the page's start screen: [aspect, scaling] of the
// checked inputs, and a choice clicked (the start screen shown or not).
const CHECKED = `[document.querySelector('#aspect input:checked')?.value,
                  document.querySelector('#scaling input:checked')?.value]`;
const choose = (page, aspect, scaling) => page.eval(`(() => {
  document.querySelector('#aspect input[value="${aspect}"]').click();
  document.querySelector('#scaling input[value="${scaling}"]').click(); })()`);

// The canvas in the screen element: [x, y, width, height] as shown, its own
// width and height, and its image-rendering.
const PLACEMENT = `(() => { const c = document.getElementById('canvas'), r = c.getBoundingClientRect();
  const s = document.getElementById('screen').getBoundingClientRect();
  return [[r.x - s.x, r.y - s.y, r.width, r.height], [c.width, c.height], getComputedStyle(c).imageRendering,
          [s.x, s.y, s.width, s.height]]; })()`;

// Pixels of the canvas that are not the frame's, enlarged by the whole
// factors of the canvas's size with nearest neighbour.
const ENLARGED_DIFFER = `(() => {
  const c = document.getElementById('canvas'), f = kvexTest.frame();
  const shown = ${PIXELS}(c), own = ${PIXELS}(f);
  let differ = 0;
  for (let y = 0; y < c.height; ++y) {
    for (let x = 0; x < c.width; ++x) {
      const a = (y * c.width + x) * 4;
      const b = (Math.floor(y * f.height / c.height) * f.width + Math.floor(x * f.width / c.width)) * 4;
      if (shown[a] !== own[b] || shown[a + 1] !== own[b + 1] || shown[a + 2] !== own[b + 2]) ++differ;
    }
  }
  return differ; })()`;

// How a screenshot shows the frame in the picture [x, y, width, height] of
// the screen element at [sx, sy, width, height]: the pixels lit in the bars
// around the picture, and inside it the mean difference per channel from the
// frame sampled at each pixel's centre (nearest neighbour: 0 for whole pixels).
function compareShown(shot, screen, picture, frame) {
  const [sx, sy, sw, sh] = screen.map(Math.round);
  const [x, y, w, h] = picture;
  let lit = 0, sum = 0;
  for (let py = 0; py < sh; ++py) {
    for (let px = 0; px < sw; ++px) {
      const at = ((sy + py) * shot.width + sx + px) * 3;
      const inside = px >= x && px < x + w && py >= y && py < y + h;
      if (!inside) {
        lit += shot.rgb[at] | shot.rgb[at + 1] | shot.rgb[at + 2] ? 1 : 0;
        continue;
      }
      const fx = Math.floor((px - x + 0.5) * frame.width / w), fy = Math.floor((py - y + 0.5) * frame.height / h);
      const f = (fy * frame.width + fx) * 3;
      for (let c = 0; c < 3; ++c) sum += Math.abs(shot.rgb[at + c] - frame.rgb[f + c]);
    }
  }
  return {litInBars: lit, meanDifference: sum / (w * h * 3)};
}

const CASES = {
  // Loads clean, the standard choice starts the run, frames appear and are not all black.
  async loads_and_shows_frames(browser, base) {
    const page = await browser.newPage();
    await page.open(`${base}/?w`);
    assert(await page.eval(`!document.getElementById('setup').hidden`), 'no sound setup on the start screen');
    await page.shot('start');
    await page.click('#setup button[data-choice="2"]');
    await page.waitFor(`document.body.dataset.state === 'running'`, 'the run');
    await page.frames(30);
    await sleep(1500);  // into the logo zoom's flight
    const frame = await page.canvasRgb();
    await page.shot('running');
    assert(frame.width === 320 && frame.height === 200, `canvas ${frame.width}x${frame.height}`);
    assert(frame.rgb.some((v) => v !== 0), 'the canvas stayed black');
    const stored = await page.eval(`localStorage.getItem('Software\\\\Velmoria\\\\KVEX')`);
    assert(stored && stored.includes('44100'), `settings in localStorage: ${stored}`);
    // The canvas is shown at 4:3, sharp: the frame enlarged by the smallest
    // whole factors that cover the picture, then scaled smoothly.
    const shape = await page.eval(`(() => { const c = document.getElementById('canvas');
      const r = c.getBoundingClientRect();
      return [r.width / r.height, getComputedStyle(c).imageRendering, c.width, c.height, r.width, r.height]; })()`);
    const [ratio, rendering, width, height, shownWidth, shownHeight] = shape;
    assert(Math.abs(ratio - 4 / 3) < 0.01 && rendering === 'auto' && width % 320 === 0 && height % 200 === 0 &&
           width >= shownWidth && width - 320 < shownWidth && height >= shownHeight && height - 200 < shownHeight,
           `canvas shown as ${shape}`);
    // The music plays through Web Audio at the standard rate.
    const audio = await page.waitFor(`(() => { const a = kvexTest.audio(); return a && a.peak > 0.01 && a; })()`,
                                     'music on the audio context');
    assert(audio.rate === 44100 && audio.state === 'running', `audio ${JSON.stringify(audio)}`);
    assertNoErrors(page);
    // Saved settings: the next visit starts without the setup, unless s asks for it.
    await page.open(`${base}/?w`);
    assert(await page.eval(`!document.getElementById('saved').hidden && document.getElementById('setup').hidden`),
           'saved settings still ask for the setup');
    await page.open(`${base}/?w&s`);
    assert(await page.eval(`!document.getElementById('setup').hidden`), 's does not ask for the setup');
    // Settings that do not read well ask for the setup again.
    await page.eval(`localStorage.setItem('Software\\\\Velmoria\\\\KVEX', 'sound=maybe')`);
    await page.open(`${base}/?w`);
    assert(await page.eval(`!document.getElementById('setup').hidden`), 'bad settings do not ask for the setup');
    assertNoErrors(page);
    await page.dispose();
  },

  // With the clock held, the canvas is kvex-render's frame, pixel for pixel.
  async held_clock_frames_equal_kvex_render(browser, base) {
    const page = await browser.newPage();
    await page.open(`${base}/?w`);
    let held = 1000;
    await page.eval(`kvexTest.holdClock(${held})`);
    await page.click('#setup button[data-choice="3"]');
    await page.waitFor(`document.body.dataset.state === 'running'`, 'the run');
    await page.frames(2);
    // [effect, timer seconds into it]; the logo lies over every effect after the first.
    // [effect, timer seconds into it, logo]: the end of the first effect lays the logo
    // over the frame, and S toggles it.
    const shots = [[0, 0.0, false], [0, 2.5, false], [0, 3.0, true], [1, 10.0, true], [1, 40.0, false],
                   [2, 30.0, true], [2, 95.0, true], [2, 125.0, true], [3, 0.0, true], [3, 10.0, true]];
    let effect = 0;
    let logo = false;
    let effectStart = held;
    for (const [e, seconds, withLogo] of shots) {
      while (effect < e) {
        await page.key(...SPACE);
        await page.frames(3);
        if (effect === 0) logo = true;  // the end of the logo zoom lays the logo over, whatever S said
        ++effect;
        effectStart = held;
      }
      if (logo !== withLogo) {
        await page.key('s', 'KeyS', 83);
        logo = withLogo;
      }
      held = effectStart + seconds;
      await page.eval(`kvexTest.holdClock(${held})`);
      await page.frames(3);
      const t = await page.eval('kvexTest.demoTime()');
      const shown = await page.canvasRgb();
      const expected = renderedFrame(e, t, withLogo);
      assert(shown.width === expected.width && shown.height === expected.height, 'frame size');
      let differ = 0;
      for (let i = 0; i < shown.rgb.length; i += 3)
        if (shown.rgb[i] !== expected.rgb[i] || shown.rgb[i + 1] !== expected.rgb[i + 1] ||
            shown.rgb[i + 2] !== expected.rgb[i + 2]) ++differ;
      assert(differ === 0, `effect ${e} at ${t}${withLogo ? ' with the logo' : ''}: ${differ} pixels differ from kvex-render`);
    }
    assertNoErrors(page);
    await page.dispose();
  },

  // Space four times with f ends the run; the log has four effect lines and is offered as a file.
  // The sound setup's high quality choice.
  async space_four_times_writes_log(browser, base) {
    const page = await browser.newPage();
    await page.open(`${base}/?w&f`);
    await page.click('#setup button[data-choice="1"]');
    await page.waitFor(`document.body.dataset.state === 'running'`, 'the run');
    // High quality: the audio context at 48 kHz, and so saved.
    const audio = await page.eval('kvexTest.audio()');
    assert(audio && audio.rate === 48000, `high quality audio: ${JSON.stringify(audio)}`);
    const stored = await page.eval(`localStorage.getItem('Software\\\\Velmoria\\\\KVEX')`);
    assert(stored && stored.includes('48000'), `settings in localStorage: ${stored}`);
    const log = await spaceFourTimes(page);
    assert(log, 'no run log on the page');
    const lines = log.trim().split('\n');
    assert(lines[0] === '%% Logfile of KVEX 2000 by Tamrel', `title line: ${lines[0]}`);
    assert(lines[1] === '%% Console: 320x200 with 32 bpp', `console line: ${lines[1]}`);
    const effects = lines.slice(2);
    assert(effects.length === 4 && effects.every((l, i) => new RegExp(`^%% Effect ${i + 1} running at \\d+\\.\\d{3} fps$`).test(l)),
           `effect lines: ${effects.join(' | ')}`);
    await page.shot('log');
    const file = await page.eval(`fetch(document.getElementById('logFile').href).then((r) => r.text())`);
    assert(file === log, 'the offered file is not the log');
    assertNoErrors(page);
    await page.dispose();
  },

  // With l the sequence starts again after the credits, the music from its start at full volume.
  async loop_starts_again(browser, base) {
    const page = await browser.newPage();
    await page.open(`${base}/?w&l&f`);
    let held = 500;
    await page.eval(`kvexTest.holdClock(${held})`);
    await page.click('#setup button[data-choice="2"]');
    await page.waitFor(`document.body.dataset.state === 'running'`, 'the run');
    for (let i = 0; i < 3; ++i) {
      await page.frames(3);
      await page.key(...SPACE);
    }
    await page.frames(3);
    // Late in the credits (demo time 2.1 at tempo 70) the music has faded.
    held += 2.1 * 1000 / 70;
    await page.eval(`kvexTest.holdClock(${held})`);
    await page.frames(3);
    const faded = await page.eval('kvexTest.music()');
    const expected = renderedVolume(await page.eval('kvexTest.demoTime()'));
    assert(faded.volume === expected && expected < 32, `volume late in the credits: ${faded.volume}, not ${expected}`);
    await page.waitFor(`kvexTest.music().order > 0`, 'the song past its first order', 30000);
    await page.key(...SPACE);
    await page.frames(3);
    const looped = await page.eval('kvexTest.music()');
    assert(looped.volume === 64 && looped.order === 0, `music after the loop: ${JSON.stringify(looped)}`);
    assert(await page.eval(`document.body.dataset.state === 'running'`), 'the loop ended the run');
    await page.waitFor(`kvexTest.audio().peak > 0.01`, 'the music after the loop');
    await page.key('Escape', 'Escape', 27);
    await page.waitFor(`document.body.dataset.state === 'ended'`, 'the end of the run');
    const log = await page.eval(`document.getElementById('log').textContent`);
    // With the clock held, only the credits ran for a time: effects of time 0.0 get no line.
    const effects = (log.match(/Effect (\d) running/g) || []).join(',');
    assert(effects === 'Effect 4 running', `log after a loop: ${log}`);
    assertNoErrors(page);
    await page.dispose();
  },

  // A page that cannot start says so in words within a second, and no promise
  // rejects uncaught: a file the server does not have, a script missing beside
  // the page opened from disk.
  async start_failures_said_in_words(browser, base, serveWith) {
    const copy = fs.mkdtempSync(path.join(os.tmpdir(), 'kvex-web-disk-'));
    const server = await serveWith(new Set(['kvex2000.wasm']));
    try {
      fs.cpSync(siteDir, copy, {recursive: true});
      // [what is missing, address, words the message holds]
      const cases = [['kvex2000.wasm on the server', `http://127.0.0.1:${server.address().port}${sitePath}?w`,
                      'the server answered 404 for kvex2000.wasm'],
                     ['kvex2000.wasm.js on disk', `file://${copy}/index.html?w`, 'did not load kvex2000.wasm.js'],
                     ['kvex2000.js on disk', `file://${copy}/index.html?w`, 'did not load kvex2000.js']];
      for (const [missing, address, words] of cases) {
        const away = path.join(copy, missing.split(' ')[0]);
        if (address.startsWith('file:')) fs.renameSync(away, away + '.away');
        const page = await browser.newPage();
        // The browser may say that it could not load the file taken away.
        page.expect(new RegExp(missing.split(' ')[0].replace(/\./g, '\\.')));
        const started = Date.now();
        await page.navigate(address);
        const text = await page.waitFor(`(() => { const m = document.getElementById('message');
                                          return !m.hidden && document.body.dataset.state === 'failed' &&
                                                 m.textContent; })()`, `the message without ${missing}`, 1000);
        assert(text.includes(words) && /reload|open index\.html/i.test(text) && Date.now() - started < 1000,
               `without ${missing}, after ${Date.now() - started} ms: ${text}`);
        assert(await page.eval(`document.getElementById('loading').hidden`), `without ${missing}: still loading`);
        await sleep(200);
        // uncaught: an exception or a refused promise (firefox calls them errors of the page)
        const thrown = page.messages.filter((m) => /^(exception|error): /.test(m) && !/^error: could not load /.test(m));
        assert(thrown.length === 0, `without ${missing}: ${thrown.join('; ')}`);
        await page.dispose();
        if (address.startsWith('file:')) fs.renameSync(away + '.away', away);
      }
    } finally {
      server.close();
      fs.rmSync(copy, {recursive: true, force: true});
    }
  },

  // On localhost (a secure context) the music plays through an AudioWorklet,
  // in time (few quanta ran dry); on a plain-http host, no secure context, the
  // ScriptProcessor plays it. Deprecation warnings are console_clean's to find.
  async audio_worklet_on_localhost(browser, base) {
    const cases = [[base, true, 'worklet']];
    if (browser.plainHost) {
      const url = new URL(base);
      url.hostname = browser.plainHost;
      cases.push([url.href.replace(/\/$/, ''), false, 'script']);
    } else {
      console.log(`  ${browser.name}: no plain-http host name can be given to it here: the ScriptProcessor is ` +
                  'checked in chromium');
    }
    for (const [where, secure, kind] of cases) {
      const page = await browser.newPage();
      // On the plain host chromium says that the ScriptProcessor is deprecated and that the server's
      // cross-origin isolation does not hold there: what that host gets.
      if (!secure) page.expect(new RegExp(browser.plainHost.replace(/\./g, '\\.')));
      await page.open(`${where}/?w&f`);
      assert(await page.eval('window.isSecureContext') === secure, `${where}: isSecureContext is not ${secure}`);
      await page.click('#setup button[data-choice="2"]');
      const audio = await page.waitFor(`(() => { const a = kvexTest.audio(); return a && a.peak > 0.01 && a; })()`,
                                       `${where}: music on the audio context`);
      assert(audio.kind === kind, `${where}: music through ${audio.kind}, not ${kind}`);
      await sleep(3000);
      const heard = await page.eval(`(() => { const a = kvexTest.audio(); return [a.underruns, a.time * a.rate / 128]; })()`);
      await page.key('Escape', 'Escape', 27);
      await page.waitFor(`document.body.dataset.state === 'ended'`, `${where}: the end of the run`);
      const sound = await page.eval(`document.getElementById('sound').textContent`);
      assert(sound.startsWith(`Sound: 44100 Hz through ${kind === 'worklet' ? 'an AudioWorklet' : 'a ScriptProcessor'}`),
             `${where}: sound line ${sound}`);
      if (secure) {
        const [underruns, quanta] = heard;
        assert(quanta > 500 && underruns < quanta / 10, `${where}: ${underruns} underruns in ${quanta} quanta`);
        assertNoErrors(page);
      }
      await page.dispose();
    }
  },

  // Escape read through the console ends the run in order, with the log.
  async escape_ends_in_order(browser, base) {
    const page = await browser.newPage();
    await page.open(`${base}/?w&f&t`);
    await page.click('#setup button[data-choice="3"]');
    await page.frames(5);
    assert(await page.eval('kvexTest.audio() === null'), 'no sound, yet an audio context');
    await page.key(...SPACE);
    await page.frames(5);
    await page.key('Escape', 'Escape', 27);
    await page.waitFor(`document.body.dataset.state === 'ended'`, 'the end of the run');
    const log = await page.eval(`document.getElementById('log').textContent`);
    assert((log.match(/Effect \d running/g) || []).length === 2, `log after Escape in the glow field: ${log}`);
    assert(log.includes('%% Console: 640x480 with 32 bpp'), `t: ${log}`);
    assertNoErrors(page);
    await page.dispose();
  },

  // Without w the click on the start screen takes the page's screen to full screen.
  async full_screen_without_w(browser, base) {
    const page = await browser.newPage();
    await page.open(`${base}/`);
    await page.click('#setup button[data-choice="3"]');
    await page.frames(10);
    assert(await page.eval(`document.fullscreenElement === document.getElementById('screen')`), 'not full screen');
    await page.shot('full_screen');
    await page.key('Escape', 'Escape', 27);
    await escapeFromFullScreen(page);
    await page.waitFor(`document.body.dataset.state === 'ended'`, 'the end of the run');
    assertNoErrors(page);
    await page.dispose();
  },

  // A missing data file: the program's message on the page.
  async missing_data_reported(browser, base, serveWith) {
    const cases = [['amg1.tga', 'could not load image'], ['biglogo.tga', 'could not load image'],
                   ['logo.tga', 'could not load image'], ['credits2.tga', 'could not load image'],
                   ['sleeping.mod', 'could not load module']];
    for (const [name, message] of cases) {
      const server = await serveWith(new Set([name]));
      const page = await browser.newPage();
      // The browser may say that it could not load the file taken away.
      page.expect(new RegExp(`/data/${name.replace('.', '\\.')}$`));
      await page.open(`http://127.0.0.1:${server.address().port}${sitePath}?w`);
      await page.click('#setup button[data-choice="2"]');
      const text = await page.waitFor(`(() => { const m = document.getElementById('message');
                                        return !m.hidden && m.textContent; })()`, 'the error message');
      if (name === 'biglogo.tga') await page.shot('missing_picture');
      assert(text === message, `without ${name}: ${text}`);
      // A reported error ends the run with exit code 1, as on the desktop.
      const status = await page.waitFor(`document.body.dataset.state === 'ended' &&
                                         document.getElementById('status').textContent`, 'the end of the run');
      assert(status.includes('(exit code 1)'), `without ${name}: ${status}`);
      await page.dispose();
      server.close();
    }
  },

  // Cancel in the sound setup ends the start-up with its message.
  async cancel_in_setup(browser, base) {
    const page = await browser.newPage();
    await page.open(`${base}/?w`);
    await page.click('#setup button[data-choice="4"]');
    const text = await page.waitFor(`(() => { const m = document.getElementById('message');
                                      return !m.hidden && m.textContent; })()`, 'the error message');
    assert(text === 'Tunra: abort', `message: ${text}`);
    assert(await page.eval(`localStorage.length === 0`), 'a cancelled setup saved settings');
    const status = await page.waitFor(`document.body.dataset.state === 'ended' &&
                                       document.getElementById('status').textContent`, 'the end of the run');
    assert(status.includes('(exit code 0)'), `a cancelled setup: ${status}`);
    assertNoErrors(page);
    await page.dispose();
  },

  // Alt+Enter enters and leaves full screen at any moment, as the button does,
  // and the program never sees it: the keys handed to it and the run log are
  // those of a run without it. The mouse pointer is hidden over the picture in
  // full screen only.
  async alt_enter_toggles_full_screen(browser, base) {
    const pointer = `[getComputedStyle(document.getElementById('canvas')).cursor,
                      getComputedStyle(document.getElementById('screen')).cursor].join(' ')`;
    const logs = [];
    for (const withAltEnter of [false, true]) {
      const page = await browser.newPage();
      await page.open(`${base}/?w&f`);
      let held = 1000;
      await page.eval(`kvexTest.holdClock(${held})`);
      if (withAltEnter) {
        // On the start screen, a choice focused: full screen and back, the choice not taken.
        await page.eval(`document.querySelector('#setup button[data-choice="2"]').focus()`);
        await page.key(...ALT_ENTER);
        await page.waitFor(FULL_SCREEN, 'full screen from the start screen');
        await page.key(...ALT_ENTER);
        await page.waitFor(`!document.fullscreenElement`, 'the page again');
        assert(await page.eval(`document.body.dataset.state === 'start'`), 'Alt+Enter took the focused choice');
      }
      await page.click('#setup button[data-choice="3"]');
      await page.waitFor(`document.body.dataset.state === 'running'`, 'the run');
      for (let effect = 0; effect < 4; ++effect) {
        await page.frames(3);
        if (withAltEnter && effect === 1) {
          assert(await page.eval(pointer) === 'auto auto', `pointer in the page: ${await page.eval(pointer)}`);
          await page.key(...ALT_ENTER);
          await page.waitFor(FULL_SCREEN, 'full screen during the run');
          await page.frames(3);
          assert(await page.eval(pointer) === 'none none', `pointer in full screen: ${await page.eval(pointer)}`);
          await page.shot('alt_enter');
          await page.key(...ALT_ENTER);
          await page.waitFor(`!document.fullscreenElement`, 'the page during the run');
          assert(await page.eval(pointer) === 'auto auto', `pointer back in the page: ${await page.eval(pointer)}`);
        }
        held += 1;
        await page.eval(`kvexTest.holdClock(${held})`);
        await page.frames(3);
        await page.key(...SPACE);
      }
      await page.waitFor(`document.body.dataset.state === 'ended'`, 'the end of the run');
      if (withAltEnter) {
        await page.key(...ALT_ENTER);
        await page.waitFor(FULL_SCREEN, 'full screen after the run');
        await page.key(...ALT_ENTER);
        await page.waitFor(`!document.fullscreenElement`, 'the page after the run');
      }
      const keys = await page.eval('kvexTest.keysSent().join()');
      assert(keys === '32,32,32,32', `keys handed to the program: ${keys}`);
      const log = await page.eval(`document.getElementById('log').textContent`);
      // Each effect ran one second of the held clock; the frames shown in it vary.
      logs.push(log.replace(/\d+\.\d{3} fps/g, 'N fps'));
      assertNoErrors(page);
      await page.dispose();
    }
    assert(logs[0].trim().split('\n').length === 6 && logs[0] === logs[1],
           `run log without Alt+Enter:\n${logs[0]}with it:\n${logs[1]}`);
  },

  // The aspect and scaling on the start screen: 4:3 and sharp at first, a
  // choice remembered on the next visit, bad stored values passed over, the
  // address's for one visit. Then for each choice, in the page and in full
  // screen, the canvas's place, size and rendering, and what the screen shows.
  async display_choices(browser, base) {
    const page = await browser.newPage();
    // A window as large as the screen (1280x1024, as the browser was started).
    await page.setWindowSize(1280, 1024);
    const stored = `[localStorage.getItem('KVEX 2000 aspect'), localStorage.getItem('KVEX 2000 scaling')].join()`;
    await page.open(`${base}/?w`);
    assert(await page.eval(CHECKED).then(String) === '4:3,sharp', `first choices: ${await page.eval(CHECKED)}`);
    assert(await page.eval(stored) === ',', `stored before any choice: ${await page.eval(stored)}`);
    await page.click('#aspect input[value="square"]');
    await page.click('#scaling input[value="integer"]');
    assert(await page.eval(stored) === 'square,integer', `stored: ${await page.eval(stored)}`);
    await page.open(`${base}/?w`);
    assert(await page.eval(CHECKED).then(String) === 'square,integer', `remembered: ${await page.eval(CHECKED)}`);
    let placed = await page.eval(PLACEMENT);
    assert(String(placed.slice(0, 3)) === '0,0,960,600,320,200,pixelated', `remembered choices shown as ${placed}`);

    // [stored aspect, stored scaling, address, choices shown]
    const visits = [['wide', 'smooth', '', '4:3,smooth'], ['square', 'sharp ', '', 'square,sharp'],
                    ['', 'integer', '', '4:3,integer'],
                    ['4:3', 'integer', '&aspect=square&scaling=smooth', 'square,smooth'],
                    ['square', 'smooth', '&aspect=wide&scaling=integer', 'square,integer']];
    for (const [aspect, scaling, address, shown] of visits) {
      await page.eval(`localStorage.setItem('KVEX 2000 aspect', '${aspect}');
                       localStorage.setItem('KVEX 2000 scaling', '${scaling}')`);
      await page.open(`${base}/?w${address}`);
      const checked = String(await page.eval(CHECKED));
      assert(checked === shown, `stored ${aspect}, ${scaling}, address ${address}: ${checked}`);
      assert(await page.eval(stored) === `${aspect},${scaling}`, `the visit ${address} changed what was stored`);
      const switches = await page.eval(`Array.from(document.querySelectorAll('#switches input:checked'))
                                          .map((b) => b.value).join()`);
      assert(switches === 'w', `switches from ?w${address}: ${switches}`);
      if (address.includes('wide'))
        assert(await page.eval(`document.getElementById('status').textContent.includes('aspect=wide')`),
               'the bad address choice is not reported');
    }

    // The run, its clock held in the rotozoom scene, and every choice shown.
    await page.eval(`localStorage.clear()`);
    await page.open(`${base}/?w`);
    await page.eval(`kvexTest.holdClock(1000)`);
    await page.click('#setup button[data-choice="3"]');
    await page.waitFor(`document.body.dataset.state === 'running'`, 'the run');
    for (let i = 0; i < 2; ++i) {
      await page.frames(3);
      await page.key(...SPACE);
    }
    await page.frames(3);
    await page.eval(`kvexTest.holdClock(1030)`);
    await page.frames(3);
    const frame = await page.canvasRgb();
    // [aspect, scaling, in the page, in full screen]: [x, y, width, height] as
    // shown and the canvas's own size. The page's screen is 960 pixels wide,
    // 4:3 or 16:10; the full screen 1280x1024. Sharp: whole factors that cover
    // the picture (1280/320 = 4, 960/200 = 4.8 -> 5). Integer at 4:3: 6/5 of
    // the horizontal factor, rounded, or the one below when too tall (3 -> 3.6
    // -> 4 rows too many in 720 -> 3; 4 -> 4.8 -> 5 fits in 1024).
    const table = [
      ['4:3', 'sharp', [0, 0, 960, 720, 960, 800], [0, 32, 1280, 960, 1280, 1000]],
      ['4:3', 'integer', [0, 60, 960, 600, 320, 200], [0, 12, 1280, 1000, 320, 200]],
      ['4:3', 'smooth', [0, 0, 960, 720, 320, 200], [0, 32, 1280, 960, 320, 200]],
      ['square', 'sharp', [0, 0, 960, 600, 960, 600], [0, 112, 1280, 800, 1280, 800]],
      ['square', 'integer', [0, 0, 960, 600, 320, 200], [0, 112, 1280, 800, 320, 200]],
      ['square', 'smooth', [0, 0, 960, 600, 320, 200], [0, 112, 1280, 800, 320, 200]],
    ];
    for (const fullScreen of [false, true]) {
      if (fullScreen) {
        await page.key(...ALT_ENTER);
        await page.waitFor(FULL_SCREEN, 'full screen');
        // The window may take its new size a moment after the page is told it is in full screen.
        const size = await page.waitFor(`innerWidth === 1280 && innerHeight === 1024 && '1280x1024'`, 'the screen size',
                                        2000).catch(() => page.eval(`[innerWidth, innerHeight].join('x')`));
        assert(size === '1280x1024', `full screen is ${size}, not the screen the browser was started with`);
      }
      const mean = {};
      for (const [aspect, scaling, inPage, inFullScreen] of table) {
        const expected = fullScreen ? inFullScreen : inPage;
        await choose(page, aspect, scaling);
        await page.frames(2);
        placed = await page.eval(PLACEMENT);
        const rendering = scaling === 'integer' ? 'pixelated' : 'auto';
        const where = `${aspect} ${scaling} ${fullScreen ? 'in full screen' : 'in the page'}`;
        assert(String(placed.slice(0, 3)) === String([...expected, rendering]), `${where}: canvas at ${placed}`);
        // The canvas holds the frame enlarged by its whole factors, pixel for pixel.
        const differ = await page.eval(ENLARGED_DIFFER);
        assert(differ === 0, `${where}: ${differ} pixels of the canvas are not the frame's`);
        const shown = compareShown(await page.screenRgb(), placed[3], expected.slice(0, 4), frame);
        await page.shot(`display_${fullScreen ? 'full_' : ''}${aspect.replace(':', '')}_${scaling}`);
        assert(shown.litInBars === 0, `${where}: ${shown.litInBars} pixels lit outside the picture`);
        mean[`${aspect} ${scaling}`] = shown.meanDifference;
      }
      // Whole pixels are the frame's own; sharp scaling stays nearer to them than smooth.
      const figures = JSON.stringify(mean);
      const unsmoothed = browser.limits.unsmoothedScaling;
      if (unsmoothed) console.log(`  ${page.engine}: ${unsmoothed}: sharp is checked to be no farther than smooth`);
      for (const aspect of ['4:3', 'square']) {
        assert(mean[`${aspect} integer`] === 0, `whole pixels differ from the frame: ${figures}`);
        const sharp = mean[`${aspect} sharp`], smooth = mean[`${aspect} smooth`];
        assert((unsmoothed ? sharp <= smooth : sharp < smooth) && smooth < 16, `sharp and smooth: ${figures}`);
      }
      console.log(`  mean differences ${fullScreen ? 'in full screen' : 'in the page'}: ${figures}`);
    }
    await page.key('Escape', 'Escape', 27);
    await escapeFromFullScreen(page);
    await page.waitFor(`document.body.dataset.state === 'ended'`, 'the end of the run');
    assertNoErrors(page);
    await page.dispose();
  },
};

// The page opened from disk, as a double click on the unpacked zip's index.html
// opens it: in chromium and firefox the setup, a run with sound and Space four
// times give the log on the page. WebKit may refuse what a page from disk
// loads: then the page says so in words within a second of its load.
CASES.opens_from_disk = async (browser) => {
  const url = `file://${siteDir}/index.html?w&f`;
  const page = await browser.newPage();
  if (page.engine === 'webkit') {
    await page.navigate(url);
    const shown = await page.waitFor(`document.body && (document.body.dataset.state === 'start' && 'the start screen' ||
                                      !document.getElementById('message').hidden &&
                                      document.getElementById('message').textContent)`,
                                     'the start screen or a message', 1000)
      ;
    console.log(`  webkit: from disk the page shows: ${shown}`);
    await page.dispose();
    return;
  }
  await page.navigate(url);
  await page.waitFor(`document.body && document.body.dataset.state === 'start'`, 'the start screen', 5000);
  assert(await page.eval(`!document.getElementById('setup').hidden`), 'no sound setup on the start screen');
  await page.click('#setup button[data-choice="2"]');
  await page.waitFor(`document.body.dataset.state === 'running'`, 'the run');
  const audio = await page.waitFor(`(() => { const a = kvexTest.audio(); return a && a.peak > 0.01 && a; })()`,
                                   'music on the audio context');
  // file: is a secure context: the worklet plays.
  assert(audio.kind === 'worklet' && audio.rate === 44100, `audio from disk: ${JSON.stringify(audio)}`);
  await page.frames(5);
  assert((await page.canvasRgb()).rgb.some((v) => v !== 0), 'the canvas stayed black');
  const log = await spaceFourTimes(page);
  const effects = (log || '').match(/^%% Effect \d running at \d+\.\d{3} fps$/gm) || [];
  assert(log && log.startsWith('%% Logfile of KVEX 2000 by Tamrel\n') && effects.length === 4,
         `the log on the page from disk: ${log}`);
  const sound = await page.eval(`document.getElementById('sound').textContent`);
  assert(/^Sound: 44100 Hz through an AudioWorklet, \d+ underruns?\.$/.test(sound), `sound line: ${sound}`);
  await page.shot('from_disk');
  assertNoErrors(page);
  await page.dispose();
};

// Figures, not checks: run by scripts/measure-web.sh, never by default.
const MEASURES = {
  // kvex-render bench --all in the browser, SIMD and plain renderers.
  async measure_bench(browser, base) {
    const page = await browser.newPage();
    for (const query of ['', '?scalar']) {
      await page.navigate(`${base}/bench.html${query}`);
      await page.waitFor(`document.body && document.body.dataset.state === 'done'`, 'the bench', 300000);
      const text = await page.eval(`document.getElementById('out').textContent`) +
                   `crossOriginIsolated=${await page.eval('crossOriginIsolated')}`;
      for (const line of text.trim().split('\n')) console.log(`browser${query ? '_scalar' : ''}: ${line}`);
    }
    await page.dispose();
  },
  // Milliseconds from the navigation to the start screen (the data and the
  // program loaded), served and, where the site has the scripts for it, from disk.
  async measure_start_up(browser, base) {
    const ways = [['served', `${base}/?w`]];
    if (fs.existsSync(path.join(siteDir, 'kvex2000.wasm.js')))
      ways.push(['disk', `file://${path.join(siteDir, 'index.html')}?w`]);
    for (const [way, address] of ways) {
      const times = [];
      for (let i = 0; i < 7; ++i) {
        const page = await browser.newPage();
        // the moment the page's state turns to 'start', since the navigation began
        await page.send('Page.addScriptToEvaluateOnNewDocument', {source: `
          new MutationObserver(() => {
            if (document.body && document.body.dataset.state === 'start' && !window.kvexStartedAt)
              window.kvexStartedAt = performance.now();
          }).observe(document, {subtree: true, attributes: true, attributeFilter: ['data-state']});`});
        await page.open(address);
        times.push(await page.eval('window.kvexStartedAt'));
        await page.dispose();
      }
      times.sort((a, b) => a - b);
      console.log(`start_up: way=${way} median_ms=${times[3].toFixed(1)} min_ms=${times[0].toFixed(1)}`);
    }
  },
  // The demo's run log with each effect shown for about three seconds.
  async measure_frame_rate(browser, base) {
    const page = await browser.newPage();
    await page.open(`${base}/?w&f`);
    await page.click('#setup button[data-choice="3"]');
    await page.waitFor(`document.body.dataset.state === 'running'`, 'the run');
    for (let i = 0; i < 4; ++i) {
      await sleep(3000);
      await page.key(...SPACE);
    }
    await page.waitFor(`document.body.dataset.state === 'ended'`, 'the end of the run');
    const log = await page.eval(`document.getElementById('log').textContent`);
    for (const line of log.trim().split('\n')) console.log(`browser_log: ${line}`);
    await page.dispose();
  },
};
Object.assign(CASES, MEASURES);

// The engines to run, one after another: KVEX_WEB_ENGINES=chromium,firefox,webkit (all by default).
const engines = (process.env.KVEX_WEB_ENGINES || ENGINES.join(',')).split(',').filter(Boolean);
for (const engine of engines) {
  if (!ENGINES.includes(engine)) {
    console.error(`web_test.mjs: no engine ${engine} (${ENGINES.join(', ')})`);
    process.exit(2);
  }
}
const names = wanted.length ? wanted : Object.keys(CASES).filter((name) => !(name in MEASURES));
const unknown = names.filter((name) => !CASES[name] && name !== 'console_clean');
if (unknown.length) {
  console.error(`web_test.mjs: no such case: ${unknown.join(', ')}`);
  process.exit(2);
}
async function runEngine(engine) {
  const hook = engine === 'webkit';
  const server = await serve(new Set(), hook);
  const serveWith = (missing) => serve(missing, hook);
  const base = `http://127.0.0.1:${server.address().port}${sitePath.slice(0, -1)}`;
  const started = Date.now();
  let browser;
  try {
    browser = await launch(engine);
  } catch (e) {
    server.close();
    console.log(`${engine}: FAILED to start: ${e.message}`);
    return true;
  }
  const title = `${{firefox: 'firefox-esr', webkit: 'webkitgtk'}[engine] || engine} ${browser.version}`;
  console.log(`${title}:`);
  // Every page of the run, for the console check at its end.
  const pages = [];
  const newPage = browser.newPage.bind(browser);
  browser.newPage = async () => {
    const page = await newPage();
    pages.push(page);
    return page;
  };
  let passed = 0, failed = 0;
  const result = (name, error, ms) => {
    if (error) {
      ++failed;
      console.log(`FAILED ${engine} ${name}: ${error.message}`);
    } else {
      ++passed;
      console.log(`ok ${engine} ${name} (${ms} ms)`);
    }
  };
  for (const name of names.filter((n) => n !== 'console_clean')) {
    const caseStarted = Date.now(), first = pages.length;
    try {
      await CASES[name](browser, base, serveWith);
      result(name, null, Date.now() - caseStarted);
    } catch (e) {
      result(name, e);
    }
    // A failed case leaves its pages open: closed here, for the next case.
    for (const page of pages.slice(first)) await page.dispose();
  }
  await browser.close();
  server.close();
  // The console of the whole run: no error and no warning (a deprecation
  // among them), but those a case asked for by taking a file away.
  if (!names.some((n) => n in MEASURES)) {
    const left = pages.flatMap((p) => p.unexpected()).map((m) => m.replace(/https?:\/\/127\.0\.0\.1:\d+/g, ''));
    const counted = new Map();
    for (const m of left) counted.set(m, (counted.get(m) || 0) + 1);
    const listed = [...counted].map(([m, n]) => (n > 1 ? `${n} x ${m}` : m)).join('; ');
    if (engine === 'webkit') console.log('  webkit: the console read by a script in the page (WebKitWebDriver passes on none)');
    result('console_clean', left.length ? new Error(`the console of the run holds: ${listed}`) : null,
           Date.now() - started);
  }
  console.log(`${title}: ${passed} passed, ${failed} failed (${((Date.now() - started) / 1000).toFixed(1)} s)`);
  return failed > 0;
}

// One engine after another: two at a time slowed WebKit's pages many times over.
let anyFailed = false;
for (const engine of engines) anyFailed = (await runEngine(engine)) || anyFailed;
process.exit(anyFailed ? 1 : 0);
