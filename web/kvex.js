// The demo's page: loads kvex2000.js/.wasm, preloads the data folder beside the
// page into the program's file system with a progress bar, shows the start
// screen (the sound setup, whose click lets the browser start sound), and
// runs the program with the switches chosen on the page or in the address
// (?w&l&f: the letters as on the command line). Keys go to the program, but
// Alt+Enter, which is the page's: it enters and leaves full screen. The
// picture's aspect and scaling are the viewer's choice on the start screen
// (kept in localStorage; ?aspect=square&scaling=integer for one visit), and
// the page places the canvas as the program's own geometry gives
// (kvexPictureRect, the rules every display follows). The run log is shown
// and offered as a file after the run, with a line on the sound beside it.
// Opened from disk the page takes the wasm and the data from scripts beside
// them; what keeps it from starting is said on the page.
'use strict';

(function() {
  const SETTINGS_KEY = 'Software\\Velmoria\\KVEX';
  const DATA_FILES = ['amg1.tga', 'biglogo.tga', 'logo.tga', 'credits2.tga', 'sleeping.mod'];
  const LOG_FILE = '/kvex2000.log';
  const KEYS = {Escape: 27, ' ': 32, Enter: 13};
  // The display choices as the command line spells them; the first is the default.
  const DISPLAY = {
    aspect: {storageKey: 'KVEX 2000 aspect', choices: ['4:3', 'square']},
    scaling: {storageKey: 'KVEX 2000 scaling', choices: ['sharp', 'integer', 'smooth']},
  };

  const $ = (id) => document.getElementById(id);
  const canvas = $('canvas');
  const screenElement = $('screen');
  const switchBoxes = Array.from(document.querySelectorAll('#switches input'));

  let running = false;
  let setupAnswer = null;  // resolves a setup that the program asks for itself

  // The address: aspect=... and scaling=... are display choices; every other
  // name in the query holds switches, '?w&l&f' or '?wlf'.
  let query = location.search.replace(/^\?/, '');
  try {
    query = decodeURIComponent(query);
  } catch (e) {
    // a stray % is taken as it stands
  }
  const addressChoices = {};
  const switchNames = [];
  for (const part of query.split('&')) {
    const at = part.indexOf('=');
    const name = at < 0 ? part : part.slice(0, at);
    if (name in DISPLAY) addressChoices[name] = at < 0 ? '' : part.slice(at + 1);
    else switchNames.push(name);
  }
  const addressSwitches = switchNames.join(' ');
  for (const box of switchBoxes) box.checked = addressSwitches.includes(box.value);

  function readStored(key) {
    try {
      return localStorage.getItem(key);
    } catch (e) {
      return null;  // storage switched off
    }
  }

  function store(key, value) {
    try {
      localStorage.setItem(key, value);
    } catch (e) {
      // not kept: the choice holds for this visit
    }
  }

  // Each choice from the address, else as stored, else the default; a value
  // that is no choice is passed over (the address's one is reported).
  const display = {};
  const refused = [];
  for (const [name, what] of Object.entries(DISPLAY)) {
    const stored = readStored(what.storageKey);
    if (name in addressChoices && !what.choices.includes(addressChoices[name]))
      refused.push(`${name}=${addressChoices[name]} is not one of ${what.choices.join(', ')}`);
    display[name] = [addressChoices[name], stored].find((v) => what.choices.includes(v)) || what.choices[0];
  }

  function commandLine() {
    return switchBoxes.filter((box) => box.checked).map((box) => box.value);
  }

  function setStatus(text) { $('status').textContent = text; }

  function showError(text) {
    const message = $('message');
    message.textContent = text;
    message.hidden = false;
  }

  // The frame as the program last showed it, in a canvas of its own size; the
  // canvas on the page shows it enlarged by whole factors with nearest
  // neighbour (sharp scaling's first step), and the browser scales that to the
  // picture's size, with sharp pixels for integer scaling, smoothly otherwise.
  const frame = document.createElement('canvas');
  frame.width = canvas.width;
  frame.height = canvas.height;
  const frameContext = frame.getContext('2d', {alpha: false});
  const pictureContext = canvas.getContext('2d', {alpha: false});
  let frameImage = null;

  function drawPicture() {
    pictureContext.imageSmoothingEnabled = false;
    pictureContext.drawImage(frame, 0, 0, canvas.width, canvas.height);
  }

  // Calls into the program with texts as C strings. Not through ccall, which
  // while the program waits for the browser answers with a promise.
  function withCStrings(texts, use) {
    const encoded = texts.map((text) => new TextEncoder().encode(text + '\0'));
    const at = encoded.map((bytes) => Module._malloc(bytes.length));
    try {
      encoded.forEach((bytes, i) => Module.HEAPU8.set(bytes, at[i]));
      return use(...at);
    } finally {
      at.forEach((pointer) => Module._free(pointer));
    }
  }

  // The canvas's place, size and rendering in the screen element for the
  // display choices, in device pixels so that whole factors stay whole.
  function placePicture() {
    screenElement.dataset.aspect = display.aspect;
    if (!ready.runtime) return;  // the style's 4:3 until the program's geometry is there
    const ratio = window.devicePixelRatio || 1;
    const width = Math.round(screenElement.clientWidth * ratio);
    const height = Math.round(screenElement.clientHeight * ratio);
    const at = withCStrings([display.aspect, display.scaling], (aspect, scaling) =>
      Module._kvexPictureRect(width, height, frame.width, frame.height, aspect, scaling));
    if (!at) return;
    const [x, y, w, h, kx, ky] = Module.HEAP32.subarray(at >> 2, (at >> 2) + 6);
    const style = canvas.style;
    style.left = x / ratio + 'px';
    style.top = y / ratio + 'px';
    style.width = w / ratio + 'px';
    style.height = h / ratio + 'px';
    style.imageRendering = display.scaling === 'integer' ? 'pixelated' : 'auto';
    canvas.classList.add('placed');
    if (canvas.width !== frame.width * kx || canvas.height !== frame.height * ky) {
      canvas.width = frame.width * kx;
      canvas.height = frame.height * ky;
      drawPicture();
    }
  }

  const page = {
    framesShown: 0,
    keysSent: [],  // the key codes handed to the program, for the page's tests
    showError: showError,
    // A frame of the program's: RGBA bytes, width by height.
    showFrame: function(rgba, width, height) {
      if (frame.width !== width || frame.height !== height || !frameImage) {
        frame.width = width;
        frame.height = height;
        frameImage = frameContext.createImageData(width, height);
        placePicture();
      }
      frameImage.data.set(rgba);
      frameContext.putImageData(frameImage, 0, 0);
      drawPicture();
      page.framesShown++;
    },
    // In full screen the browser takes Escape for leaving it; the keyboard lock,
    // where there is one, hands Escape to the demo (holding it still leaves).
    requestFullscreen: function() {
      if (!screenElement.requestFullscreen) return;
      screenElement.requestFullscreen().then(function() {
        if (navigator.keyboard && navigator.keyboard.lock) return navigator.keyboard.lock(['Escape']);
      }).catch(function() {});
    },
    askSetup: function() {
      showStart('setup');
      return new Promise(function(resolve) { setupAnswer = resolve; });
    },
  };

  // The program's own output goes to the page's status line, not the console.
  window.Module = {
    kvexPage: page,
    canvas: canvas,
    print: function(text) { setStatus(text); },
    printErr: function(text) { setStatus(text); },
    onRuntimeInitialized: function() { ready.runtime = true; placePicture(); maybeShowStart(); },
    kvexRunEnded: runEnded,
  };

  const ready = {runtime: false, data: false};

  function showStart(which) {
    $('start').hidden = false;
    $('loading').hidden = true;
    $('setup').hidden = which !== 'setup';
    $('saved').hidden = which !== 'saved';
  }

  function maybeShowStart() {
    if (!ready.runtime || !ready.data) return;
    Module.FS.mkdir('/data');
    for (const [name, bytes] of loaded) Module.FS.writeFile('/data/' + name, bytes);
    const usable = Module.ccall('kvexSavedSettingsUsable', 'number', ['string'], [SETTINGS_KEY]);
    const setupBox = switchBoxes.find((box) => box.value === 's');
    showStart(usable && !setupBox.checked ? 'saved' : 'setup');
    document.body.dataset.state = 'start';
  }

  // The click on a choice: the setup's answer, and the start of the run.
  function start(choice) {
    if (setupAnswer) {
      const answer = setupAnswer;
      setupAnswer = null;
      $('start').hidden = true;
      answer(choice);
      return;
    }
    if (running) return;
    running = true;
    $('start').hidden = true;
    Module.kvexSetupChoice = choice;
    document.body.dataset.state = 'running';
    canvas.focus();
    Module.callMain(commandLine());
  }

  for (const button of document.querySelectorAll('#setup button'))
    button.addEventListener('click', () => start(Number(button.dataset.choice)));
  $('go').addEventListener('click', () => start(0));
  $('resetup').addEventListener('click', () => {
    switchBoxes.find((box) => box.value === 's').checked = true;
    showStart('setup');
  });

  // The display choices on the start screen; a change is kept for the next visit.
  for (const [name, what] of Object.entries(DISPLAY)) {
    for (const input of document.querySelectorAll(`#${name} input`)) {
      input.checked = input.value === display[name];
      input.addEventListener('change', () => {
        if (!input.checked) return;
        display[name] = input.value;
        store(what.storageKey, input.value);
        placePicture();
      });
    }
  }
  if (refused.length) setStatus('Address: ' + refused.join('; ') + '.');
  new ResizeObserver(placePicture).observe(screenElement);
  window.addEventListener('resize', placePicture);  // a new device pixel ratio too
  placePicture();

  function toggleFullscreen() {
    if (document.fullscreenElement) document.exitFullscreen().catch(() => {});
    else page.requestFullscreen();
  }

  $('fullscreen').addEventListener('click', toggleFullscreen);

  // Alt+Enter is the page's at any moment, before, during and after the run;
  // the program never sees it. Held down, it toggles once.
  document.addEventListener('keydown', (event) => {
    if (event.key !== 'Enter' || !event.altKey || event.ctrlKey || event.metaKey || event.shiftKey) return;
    event.preventDefault();
    event.stopImmediatePropagation();
    if (!event.repeat) toggleFullscreen();
  }, true);

  document.addEventListener('keydown', (event) => {
    if (!running || event.ctrlKey || event.altKey || event.metaKey) return;
    let code = KEYS[event.key] || 0;
    if (!code && event.key.length === 1) {
      const upper = event.key.toUpperCase();
      if (upper >= 'A' && upper <= 'Z' || upper >= '0' && upper <= '9') code = upper.charCodeAt(0);
    }
    if (!code) return;
    event.preventDefault();
    page.keysSent.push(code);
    Module._kvexKeyDown(code);
  });

  // Closing the page is the window's close request; the sound stops with the page.
  window.addEventListener('pagehide', () => { if (running) Module._kvexPageClosed(); });

  // The sound of the run, beside its log: the output and the times the music
  // did not reach it in time (each a gap of silence).
  function soundReport(report) {
    if (!report) return 'Sound: none.';
    const node = report.kind === 'worklet' ? 'an AudioWorklet' : 'a ScriptProcessor (no AudioWorklet here)';
    const underruns = report.underruns === 1 ? '1 underrun' : `${report.underruns} underruns`;
    return `Sound: ${report.rate} Hz through ${node}, ${underruns}.`;
  }

  function runEnded(status) {
    running = false;
    document.body.dataset.state = 'ended';
    if (document.fullscreenElement) document.exitFullscreen().catch(() => {});
    let text = null;
    try {
      text = Module.FS.readFile(LOG_FILE, {encoding: 'utf8'});
    } catch (e) {
      text = null;
    }
    if (text !== null) {
      $('log').textContent = text;
      $('sound').textContent = soundReport(Module.kvexAudioReport);
      $('logFile').href = URL.createObjectURL(new Blob([text], {type: 'text/plain'}));
      $('logPanel').hidden = false;
      $('logPanel').scrollIntoView();
    }
    setStatus('The demo has ended (exit code ' + status + '). Reload the page to watch it again.');
  }

  // What went wrong before the start screen, in words, instead of the loading bar.
  function loadFailed(text) {
    $('loading').hidden = true;
    showError(text);
    document.body.dataset.state = 'failed';
  }

  // Opened from disk (file:), the browser may refuse fetch() (chromium does)
  // but runs <script src>: the wasm and the data then come from scripts beside
  // them (NAME.js hands over NAME's bytes through kvexDiskFile).
  const fromDisk = location.protocol === 'file:';
  const DISK_ADVICE = 'Unpack the whole zip, keep its folder as it is and open index.html in it again; ' +
                      'or serve the folder from a web server (readme.txt says how) and open its address.';
  const diskFiles = new Map();
  window.kvexDiskFile = function(name, base64) {
    const text = atob(base64);
    const bytes = new Uint8Array(text.length);
    for (let i = 0; i < text.length; ++i) bytes[i] = text.charCodeAt(i);
    diskFiles.set(name, bytes);
  };

  function loadScript(src) {
    return new Promise((resolve, reject) => {
      const script = document.createElement('script');
      script.src = src;
      script.onload = resolve;
      script.onerror = () => reject(new Error(`the browser did not load ${src}`));
      document.body.appendChild(script);
    });
  }

  async function diskFile(name) {
    await loadScript(name + '.js');
    const bytes = diskFiles.get(name);
    diskFiles.delete(name);
    if (!bytes) throw new Error(`${name}.js did not hand over ${name}`);
    return bytes;
  }

  // The data folder beside the page, with the progress of all files in bytes
  // (from disk: in files). A file that cannot be had is left out: the program
  // says what is missing.
  const loaded = new Map();
  async function preload() {
    const progress = $('progress');
    const sizes = new Array(DATA_FILES.length).fill(0);
    const done = new Array(DATA_FILES.length).fill(0);
    const update = () => {
      const total = sizes.reduce((a, b) => a + b, 0);
      const got = done.reduce((a, b) => a + b, 0);
      progress.value = total > 0 ? got / total : 0;
    };
    const fromServer = async (name, i) => {
      const response = await fetch('data/' + name);
      if (!response.ok) return;
      sizes[i] = Number(response.headers.get('Content-Length')) || 0;
      const reader = response.body.getReader();
      const parts = [];
      for (;;) {
        const {done: end, value} = await reader.read();
        if (end) break;
        parts.push(value);
        done[i] += value.length;
        if (sizes[i] < done[i]) sizes[i] = done[i];
        update();
      }
      const bytes = new Uint8Array(done[i]);
      let at = 0;
      for (const part of parts) { bytes.set(part, at); at += part.length; }
      loaded.set(name, bytes);
    };
    const onDisk = async (name, i) => {
      sizes[i] = 1;
      loaded.set(name, await diskFile('data/' + name));
      done[i] = 1;
      update();
    };
    await Promise.all(DATA_FILES.map(async (name, i) => {
      try {
        await (fromDisk ? onDisk : fromServer)(name, i);
      } catch (e) {
        // left out
      }
    }));
    progress.value = 1;
    ready.data = true;
    maybeShowStart();
  }

  // The program's wasm, compiled as it streams in where the server names it
  // application/wasm; from disk, out of its script. A failure is said on the
  // page, with what to do.
  async function instantiate(imports) {
    let bytes;
    if (fromDisk) {
      bytes = await diskFile('kvex2000.wasm');
    } else {
      const response = await fetch('kvex2000.wasm');
      if (!response.ok) throw new Error(`the server answered ${response.status} for kvex2000.wasm`);
      const type = response.headers.get('Content-Type') || '';
      if (WebAssembly.instantiateStreaming && type.split(';')[0].trim() === 'application/wasm')
        return (await WebAssembly.instantiateStreaming(response, imports)).instance;
      bytes = await response.arrayBuffer();
    }
    return (await WebAssembly.instantiate(bytes, imports)).instance;
  }

  Module.instantiateWasm = function(imports, receive) {
    instantiate(imports).then((instance) => receive(instance), (e) => {
      loadFailed(fromDisk ? `The demo could not start from disk: ${e.message}. ${DISK_ADVICE}`
                          : `The demo could not start: ${e.message}. Reload the page; if that does not help, ` +
                            'the site does not serve the page\'s files as they came in the web zip.');
    });
    return {};
  };
  Module.onAbort = (what) => showError(`The demo stopped: ${what}`);

  // Hooks for the page's tests: the clock held at a value (seconds), the demo
  // clock as the next frame reads it, and the frames shown so far.
  window.kvexTest = {
    holdClock: (seconds) => Module._kvexHoldClock(seconds),
    releaseClock: () => Module._kvexReleaseClock(),
    demoTime: () => Module._kvexDemoTime(),
    framesShown: () => page.framesShown,
    keysSent: () => page.keysSent.slice(),
    // the frame as the program last showed it, before the display's scaling
    frame: () => frame,
    // the volume (0..64) and order of the playing module, -1 when none plays
    music: () => ({volume: Module._kvexMusicVolume(), order: Module._kvexMusicOrder()}),
    // null without an audio output, else its context's rate, state and time
    // (seconds played), the node that plays ('worklet' or 'script'), the
    // latest block's peak and the underruns
    audio: () => {
      const audio = Module.kvexAudio;
      return audio ? {rate: audio.context.sampleRate, state: audio.context.state, time: audio.context.currentTime,
                      kind: audio.kind, peak: audio.peak, underruns: audio.underruns} : null;
    },
  };

  $('start').hidden = false;
  document.body.dataset.state = 'loading';
  if (typeof WebAssembly !== 'object') {
    loadFailed('This browser runs no WebAssembly, which the demo needs: open the page in a current Firefox, ' +
               'Chrome, Chromium, Edge or Safari, with WebAssembly allowed.');
    return;
  }
  preload();
  loadScript('kvex2000.js').catch((e) => {
    loadFailed(`The demo could not start: ${e.message}. ` + (fromDisk ? DISK_ADVICE : 'Reload the page.'));
  });
})();
