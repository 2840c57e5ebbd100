// The sample rate a sound file declares, so that the browser decodes it at its own rate:
// decodeAudioData resamples to its context's rate, and the page makes that context at
// the file's. WAV, AIFF, FLAC, Ogg (Vorbis, Opus, FLAC) and MPEG audio headers; null
// for anything else, which then decodes at the browser's usual rate.

const AudioRate = (() => {
  const text = (bytes, at, length) => String.fromCharCode(...bytes.subarray(at, at + length));

  function wav(bytes, view) {
    for (let at = 12; at + 8 <= bytes.length;) {
      const size = view.getUint32(at + 4, true);
      if (text(bytes, at, 4) === 'fmt ' && at + 16 <= bytes.length) return view.getUint32(at + 12, true);
      at += 8 + size + (size & 1);
    }
    return null;
  }

  // AIFF's rate is an 80-bit extended float.
  function aiff(bytes, view) {
    for (let at = 12; at + 8 <= bytes.length;) {
      const size = view.getUint32(at + 4, false);
      if (text(bytes, at, 4) === 'COMM' && at + 26 <= bytes.length) {
        const exponent = (view.getUint16(at + 16, false) & 0x7fff) - 16383;
        const mantissa = view.getUint32(at + 18, false);
        return Math.round(mantissa * Math.pow(2, exponent - 31));
      }
      at += 8 + size + (size & 1);
    }
    return null;
  }

  function flacStreamInfo(bytes, at) {
    if (at + 21 > bytes.length) return null;
    return (bytes[at + 10] << 12) | (bytes[at + 11] << 4) | (bytes[at + 12] >> 4);
  }

  function ogg(bytes, view) {
    const segments = bytes[26];
    const packet = 27 + segments;
    if (text(bytes, packet + 1, 6) === 'vorbis') return view.getUint32(packet + 12, true);
    if (text(bytes, packet, 8) === 'OpusHead') return 48000;  // Opus always decodes at 48 kHz
    if (text(bytes, packet + 1, 4) === 'FLAC') return flacStreamInfo(bytes, packet + 17);
    return null;
  }

  const kMpegRates = { 3: [44100, 48000, 32000], 2: [22050, 24000, 16000], 0: [11025, 12000, 8000] };

  function mpeg(bytes) {
    let at = 0;
    if (text(bytes, 0, 3) === 'ID3' && bytes.length > 10)
      at = 10 + ((bytes[6] << 21) | (bytes[7] << 14) | (bytes[8] << 7) | bytes[9]);
    for (const end = Math.min(bytes.length - 4, at + 65536); at < end; at++) {
      if (bytes[at] !== 0xff || (bytes[at + 1] & 0xe0) !== 0xe0) continue;
      const version = (bytes[at + 1] >> 3) & 3;
      const index = (bytes[at + 2] >> 2) & 3;
      if (kMpegRates[version] && index < 3) return kMpegRates[version][index];
    }
    return null;
  }

  function of(bytes) {
    if (bytes.length < 32) return null;
    const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
    const magic = text(bytes, 0, 4);
    if ((magic === 'RIFF' || magic === 'RIFX') && text(bytes, 8, 4) === 'WAVE') return wav(bytes, view);
    if (magic === 'FORM' && (text(bytes, 8, 4) === 'AIFF' || text(bytes, 8, 4) === 'AIFC')) return aiff(bytes, view);
    if (magic === 'fLaC') return flacStreamInfo(bytes, 8);
    if (magic === 'OggS') return ogg(bytes, view);
    return mpeg(bytes);
  }

  return { of };
})();
