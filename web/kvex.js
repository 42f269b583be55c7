// The demo's page: loads kvex2000.js/.wasm, preloads the data folder beside the
// page into the program's file system with a progress bar, shows the start
// screen (the sound setup, whose click lets the browser start sound), and
// runs the program with the switches chosen on the page or in the address
// (?w&l&f: the letters as on the command line). Keys go to the program; the
// run log is shown and offered as a file after the run.
'use strict';

(function() {
  const SETTINGS_KEY = 'Software\\Velmoria\\KVEX';
  const DATA_FILES = ['amg1.tga', 'biglogo.tga', 'logo.tga', 'credits2.tga', 'sleeping.mod'];
  const LOG_FILE = '/kvex2000.log';
  const KEYS = {Escape: 27, ' ': 32, Enter: 13};

  const $ = (id) => document.getElementById(id);
  const canvas = $('canvas');
  const screenElement = $('screen');
  const switchBoxes = Array.from(document.querySelectorAll('#switches input'));

  let running = false;
  let setupAnswer = null;  // resolves a setup that the program asks for itself

  // Switches from the address: every name in the query, '?w&l&f' or '?wlf'.
  const query = decodeURIComponent(location.search.replace(/^\?/, ''));
  const addressSwitches = query.split('&').map((part) => part.split('=')[0]).join(' ');
  for (const box of switchBoxes) box.checked = addressSwitches.includes(box.value);

  function commandLine() {
    return switchBoxes.filter((box) => box.checked).map((box) => box.value);
  }

  function setStatus(text) { $('status').textContent = text; }

  function showError(text) {
    const message = $('message');
    message.textContent = text;
    message.hidden = false;
  }

  const page = {
    canvas: canvas,
    context: canvas.getContext('2d', {alpha: false}),
    image: null,
    framesShown: 0,
    showError: showError,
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
    onRuntimeInitialized: function() { ready.runtime = true; maybeShowStart(); },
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

  $('fullscreen').addEventListener('click', () => {
    if (document.fullscreenElement) document.exitFullscreen().catch(() => {});
    else page.requestFullscreen();
  });

  document.addEventListener('keydown', (event) => {
    if (!running || event.ctrlKey || event.altKey || event.metaKey) return;
    let code = KEYS[event.key] || 0;
    if (!code && event.key.length === 1) {
      const upper = event.key.toUpperCase();
      if (upper >= 'A' && upper <= 'Z' || upper >= '0' && upper <= '9') code = upper.charCodeAt(0);
    }
    if (!code) return;
    event.preventDefault();
    Module._kvexKeyDown(code);
  });

  // Closing the page is the window's close request; the sound stops with the page.
  window.addEventListener('pagehide', () => { if (running) Module._kvexPageClosed(); });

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
      $('logFile').href = URL.createObjectURL(new Blob([text], {type: 'text/plain'}));
      $('logPanel').hidden = false;
      $('logPanel').scrollIntoView();
    }
    setStatus('The demo has ended (exit code ' + status + '). Reload the page to watch it again.');
  }

  // The data folder beside the page, with the progress of all files in bytes.
  // A file that cannot be fetched is left out: the program says what is missing.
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
    await Promise.all(DATA_FILES.map(async (name, i) => {
      try {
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
      } catch (e) {
        // left out
      }
    }));
    progress.value = 1;
    ready.data = true;
    maybeShowStart();
  }

  // Hooks for the page's tests: the clock held at a value (seconds), the demo
  // clock as the next frame reads it, and the frames shown so far.
  window.kvexTest = {
    holdClock: (seconds) => Module._kvexHoldClock(seconds),
    releaseClock: () => Module._kvexReleaseClock(),
    demoTime: () => Module._kvexDemoTime(),
    framesShown: () => page.framesShown,
    // the volume (0..64) and order of the playing module, -1 when none plays
    music: () => ({volume: Module._kvexMusicVolume(), order: Module._kvexMusicOrder()}),
    // null without an audio context, else its rate, state and the latest block's peak
    audio: () => Module.kvexAudio ? {rate: Module.kvexAudio.context.sampleRate,
                                     state: Module.kvexAudio.context.state, peak: Module.kvexAudio.peak} : null,
  };

  $('start').hidden = false;
  document.body.dataset.state = 'loading';
  preload();
  const script = document.createElement('script');
  script.src = 'kvex2000.js';
  document.body.appendChild(script);
})();
