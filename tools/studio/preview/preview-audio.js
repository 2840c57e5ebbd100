// The studio preview's audio output, an AudioWorklet processor: two voices (0 the tracks'
// wave device, 1 the clips), each a queue of buffers of 16-bit samples that the preview's
// worker sends through a message port, played one after the other and mixed to stereo.
// Each buffer played is reported back by its id, which is what keeps the player's MP3
// decoding to the speed of playback. A buffer at another rate than the context's is
// resampled linearly; at the context's rate its samples go out as they are (s / 32768).
// The page may ask for a recording of what goes out (the tests' tap).
class KaleidraVoices extends AudioWorkletProcessor {
  constructor() {
    super();
    this.voices = [{ queue: [], position: 0 }, { queue: [], position: 0 }];
    this.worker = null;
    this.recording = null;
    this.port.onmessage = (event) => {
      const message = event.data;
      if (message.type === 'worker') {
        this.worker = message.port;
        this.worker.onmessage = (e) => this.receive(e.data);
      } else if (message.type === 'record') {
        this.recording = { left: [], right: [], frames: 0, wanted: message.frames };
      }
    };
  }

  receive(message) {
    if (message.type === 'play') {
      this.voices[message.voice].queue.push(message);
    } else if (message.type === 'stop') {
      this.voices[message.voice].queue = [];
      this.voices[message.voice].position = 0;
    }
  }

  // Adds the voice's next `frames` frames into left and right.
  mix(voice, index, left, right) {
    const step0 = sampleRate;
    for (let i = 0; i < left.length; ++i) {
      const buffer = voice.queue[0];
      if (!buffer) return;
      const channels = buffer.channels;
      const frames = buffer.samples.length / channels;
      const at = Math.floor(voice.position);
      const fraction = voice.position - at;
      const next = Math.min(at + 1, frames - 1);
      for (let c = 0; c < 2; ++c) {
        const channel = Math.min(c, channels - 1);
        let value = buffer.samples[at * channels + channel];
        if (fraction !== 0) value += (buffer.samples[next * channels + channel] - value) * fraction;
        (c === 0 ? left : right)[i] += value / 32768;
      }
      voice.position += buffer.rate / step0;
      if (voice.position >= frames) {
        voice.position -= frames;
        voice.queue.shift();
        if (this.worker) this.worker.postMessage({ type: 'played', voice: index, id: buffer.id });
      }
    }
  }

  process(inputs, outputs) {
    const output = outputs[0];
    const left = output[0];
    const right = output[1] || output[0];
    left.fill(0);
    right.fill(0);
    this.voices.forEach((voice, index) => this.mix(voice, index, left, right));
    if (this.recording) {
      const recording = this.recording;
      recording.left.push(left.slice());
      recording.right.push(right.slice());
      recording.frames += left.length;
      if (recording.frames >= recording.wanted) {
        this.recording = null;
        this.port.postMessage({ type: 'recorded', left: recording.left, right: recording.right });
      }
    }
    return true;
  }
}

registerProcessor('kaleidra-voices', KaleidraVoices);
