// The music's way out of the page, linked into kvex2000.js ahead of the
// program (--pre-js): an audio context at the settings' rate and a node that
// plays what the program renders (_kvexRenderAudio, on the page's thread
// between frames, as libopenmpt gives it: no resampling here).
//
// In a secure context (https, localhost, a page opened from disk) the node is
// an AudioWorkletNode. Its processor, on the audio thread, plays blocks from a
// queue and reports the frames played; the page answers each report by
// rendering blocks until the queue holds `lead` frames again, about a tenth of
// a second, as the ScriptProcessor's buffer held before. A quantum the queue
// could not fill is an underrun: played as silence where frames were missing,
// and counted. The processor's module is loaded from its source: a Blob URL of
// it, or on a page opened from disk a data: URL (chromium refuses a file:
// page's Blob URLs to a worklet, as "not allowed to load local resource").
//
// Elsewhere (plain http, or no audioWorklet) a ScriptProcessorNode renders
// in its callback on the page's thread; a block whose time to play had passed
// when the callback ran is counted as an underrun there.
//
// Module.kvexAudio: the open output for the page's tests ({context, kind,
// peak, underruns}); Module.kvexAudioReport: what the last closed one did
// ({kind, rate, underruns}), for the page's run log.
Module['kvexMusicOutput'] = (function() {
  const BLOCK = 512;          // frames the page renders for the worklet at a time
  const SCRIPT_FRAMES = 4096; // the ScriptProcessor's buffer
  const NAME = 'kvex-music';

  // Runs in the AudioWorkletGlobalScope, from its source text: it uses nothing
  // of the page's.
  function processorModule(name) {
    const REPORT_QUANTA = 4;
    class MusicProcessor extends AudioWorkletProcessor {
      constructor() {
        super();
        this.blocks = [];  // [left, right] pairs of Float32Arrays, oldest first
        this.offset = 0;   // frames of blocks[0] played
        this.played = 0;
        this.underruns = 0;
        this.fed = false;  // no underrun before the first block
        this.quanta = 0;
        this.port.onmessage = (event) => {
          this.blocks.push(event.data);
          this.fed = true;
        };
      }

      process(inputs, outputs) {
        const [left, right] = outputs[0];
        const want = left.length;
        let filled = 0;
        while (filled < want && this.blocks.length > 0) {
          const [l, r] = this.blocks[0];
          const take = Math.min(want - filled, l.length - this.offset);
          left.set(l.subarray(this.offset, this.offset + take), filled);
          right.set(r.subarray(this.offset, this.offset + take), filled);
          filled += take;
          this.offset += take;
          if (this.offset === l.length) {
            this.blocks.shift();
            this.offset = 0;
          }
        }
        left.fill(0, filled);
        right.fill(0, filled);
        const dry = filled < want && this.fed;
        if (dry) ++this.underruns;
        this.played += filled;
        if (++this.quanta % REPORT_QUANTA === 0 || dry)
          this.port.postMessage({played: this.played, underruns: this.underruns});
        return true;
      }
    }
    registerProcessor(name, MusicProcessor);
  }

  function peakOf(samples) {
    let peak = 0;
    for (let i = 0; i < samples.length; ++i) peak = Math.max(peak, Math.abs(samples[i]));
    return peak;
  }

  // Renders n frames (n <= SCRIPT_FRAMES) into the two buffers on the heap;
  // views on them, valid until the next call into the program.
  function render(audio, n) {
    _kvexRenderAudio(audio.left, audio.right, n);
    const l = HEAPF32.subarray(audio.left >> 2, (audio.left >> 2) + n);
    const r = HEAPF32.subarray(audio.right >> 2, (audio.right >> 2) + n);
    audio.peak = peakOf(l);  // of the latest block, for the page's tests
    return [l, r];
  }

  function scriptNode(audio) {
    const context = audio.context;
    const node = context.createScriptProcessor(SCRIPT_FRAMES, 0, 2);
    node.onaudioprocess = function(event) {
      const out = event.outputBuffer;
      const n = out.length;
      if (n > SCRIPT_FRAMES) return;
      if (event.playbackTime < context.currentTime) ++audio.underruns;
      const [l, r] = render(audio, n);
      out.getChannelData(0).set(l);
      out.getChannelData(1).set(r);
    };
    audio.stop = () => { node.onaudioprocess = null; };
    return node;
  }

  async function workletNode(audio) {
    const context = audio.context;
    const source = `(${processorModule.toString()})(${JSON.stringify(NAME)});\n`;
    if (location.protocol === 'file:') {
      await context.audioWorklet.addModule('data:text/javascript,' + encodeURIComponent(source));
    } else {
      const url = URL.createObjectURL(new Blob([source], {type: 'text/javascript'}));
      try {
        await context.audioWorklet.addModule(url);
      } finally {
        URL.revokeObjectURL(url);
      }
    }
    const node = new AudioWorkletNode(context, NAME, {numberOfInputs: 0, numberOfOutputs: 1,
                                                      outputChannelCount: [2]});
    const lead = Math.ceil(context.sampleRate / 10 / BLOCK) * BLOCK;
    let sent = 0, played = 0;
    audio.feed = function() {
      while (sent - played < lead) {
        const [l, r] = render(audio, BLOCK);
        const block = [l.slice(), r.slice()];
        node.port.postMessage(block, [block[0].buffer, block[1].buffer]);
        sent += BLOCK;
      }
    };
    node.port.onmessage = function(event) {
      played = event.data.played;
      audio.underruns = event.data.underruns;
      if (audio.running) audio.feed();
    };
    audio.stop = () => {
      audio.feed = null;
      node.port.onmessage = null;
      node.port.close();
    };
    return node;
  }

  // The context at `rate` where the browser allows it (else its own rate), and
  // the node; the rate it runs at, 0 without Web Audio.
  async function open(rate) {
    const Context = window.AudioContext || window.webkitAudioContext;
    if (!Context) return 0;
    let context;
    try {
      context = new Context({sampleRate: rate});
    } catch (e) {
      context = new Context();
    }
    context.suspend().catch(() => {});
    const audio = {context, kind: 'script', peak: 0, underruns: 0, running: false, feed: null, stop: null,
                   node: null, left: _malloc(SCRIPT_FRAMES * 4), right: _malloc(SCRIPT_FRAMES * 4)};
    Module.kvexAudio = audio;
    try {
      if (window.isSecureContext && context.audioWorklet && typeof AudioWorkletNode === 'function') {
        try {
          audio.node = await workletNode(audio);
          audio.kind = 'worklet';
        } catch (e) {
          audio.node = null;  // the ScriptProcessor plays instead
        }
      }
      if (Module.kvexAudio !== audio) return 0;  // closed while the module loaded
      if (!audio.node) audio.node = scriptNode(audio);
      audio.node.connect(context.destination);
      return context.sampleRate | 0;
    } catch (e) {
      close();
      return 0;
    }
  }

  function run(running) {
    const audio = Module.kvexAudio;
    if (!audio) return;
    audio.running = !!running;
    if (running && audio.feed) audio.feed();
    (running ? audio.context.resume() : audio.context.suspend()).catch(() => {});
  }

  function close() {
    const audio = Module.kvexAudio;
    if (!audio) return;
    Module.kvexAudio = null;
    Module.kvexAudioReport = {kind: audio.kind, rate: audio.context.sampleRate, underruns: audio.underruns};
    if (audio.stop) audio.stop();
    if (audio.node) audio.node.disconnect();
    audio.context.close().catch(() => {});
    _free(audio.left);
    _free(audio.right);
  }

  return {open, run, close};
})();
