// The studio's worker: every call into the core, the pictures' decoding and the project
// archives, off the page's thread. The bundler puts the core's script and zip.js before
// this text, so `loadStudioCore` and `ZipArchive` are globals here.
//
// Messages in:  { id, op, ...arguments }; out: { id, result } or { id, error }, and
// { progress: { path, done, total } } while "prepare" works through its files.

let corePromise = null;
function core() {
  if (!corePromise) corePromise = loadStudioCore();
  return corePromise;
}

// The size of a picture's thumbnail's longer side, in CSS pixels times two.
const kThumbnailSide = 160;

async function decodePicture(bytes) {
  try {
    return await createImageBitmap(new Blob([bytes]), { imageOrientation: 'from-image' });
  } catch (error) {
    return null;
  }
}

// `bitmap`: an ImageBitmap or a canvas.
async function thumbnailOf(bitmap) {
  const scale = Math.min(1, kThumbnailSide / Math.max(bitmap.width, bitmap.height));
  return createImageBitmap(bitmap, {
    resizeWidth: Math.max(1, Math.round(bitmap.width * scale)),
    resizeHeight: Math.max(1, Math.round(bitmap.height * scale)),
    resizeQuality: 'medium',
  });
}

// A picture made the player's: decoded upright by the browser, scaled to the core's fit
// size on the background colour, and encoded by the core (which checks it with the
// player's converter).
async function convertPicture(studio, bytes, media) {
  const bitmap = await decodePicture(bytes);
  if (!bitmap) return { undecodable: true, error: 'the browser cannot read this picture (not a picture, or a kind it does not decode)' };
  const size = studio.fitSize(bitmap.width, bitmap.height, media);
  const canvas = new OffscreenCanvas(size.width, size.height);
  const context = canvas.getContext('2d', { willReadFrequently: true });
  context.fillStyle = media.background;
  context.fillRect(0, 0, size.width, size.height);
  context.imageSmoothingEnabled = true;
  context.imageSmoothingQuality = 'high';
  context.drawImage(bitmap, 0, 0, size.width, size.height);
  const source = { sourceWidth: bitmap.width, sourceHeight: bitmap.height };
  // The decoded photo goes before the encoding, and the thumbnail comes from the scaled
  // picture: a helper holds one full-size copy of a photo at a time, not three.
  bitmap.close();
  const thumbnail = await thumbnailOf(canvas);
  const rgba = context.getImageData(0, 0, size.width, size.height).data;
  const encoded = studio.encodePicture(new Uint8Array(rgba.buffer, rgba.byteOffset, rgba.byteLength),
                                       size.width, size.height, media.quality);
  return { ...encoded, width: size.width, height: size.height, ...source, thumbnail };
}

// The project's files live here, so that a check or a build sends no media across;
// converted files too, each with the key of the settings it was made with.
const files = {};
const prepared = {};
// Set by "cancel", which arrives while "prepare" waits between two files.
let cancelled = false;

// Helpers: workers of this same script, each with a core of its own, that convert one
// file at a time, so that a project's conversions use the machine's cores as the
// builder's workers do. The page starts them (a worker of a page opened from disk may not
// start workers itself) and hands this worker a port to each; without them the
// conversions run here, one after another.
let helperCalls = [(op, args) => operations[op](args)];

function callerOf(port) {
  let nextCall = 1;
  const waiting = new Map();
  port.onmessage = (event) => {
    const { id, result, error } = event.data;
    const call = waiting.get(id);
    if (!call) return;
    waiting.delete(id);
    if (error !== undefined) call.reject(new Error(error));
    else call.resolve(result);
  };
  return (op, args, transfer = []) => new Promise((resolve, reject) => {
    const id = nextCall++;
    waiting.set(id, { resolve, reject });
    port.postMessage({ id, op, ...args }, transfer);
  });
}

// The converted bytes whose keys the page still wants: { path: key } -> { path: bytes }.
function preparedFor(keys) {
  const out = {};
  for (const [path, key] of Object.entries(keys || {}))
    if (prepared[path] && prepared[path].key === key && prepared[path].bytes) out[path] = prepared[path].bytes;
  return out;
}

// The seals the core's encoder gave those of them it checked as it made them, so that
// the core's check does not decode them again: { path: key } -> { path: seal }.
function sealsFor(keys) {
  const out = {};
  for (const [path, key] of Object.entries(keys || {}))
    if (prepared[path] && prepared[path].key === key && prepared[path].seal) out[path] = prepared[path].seal;
  return out;
}

function sizesOf() {
  const out = {};
  for (const [path, bytes] of Object.entries(files)) out[path] = bytes.length;
  return out;
}

const operations = {
  async hello() {
    const studio = await core();
    return { version: studio.version, fields: studio.fields() };
  },

  // Files added (or replaced) and removed by path.
  async setFiles({ added, removed }) {
    for (const path of removed || []) {
      delete files[path];
      delete prepared[path];
    }
    for (const [path, bytes] of Object.entries(added || {})) {
      files[path] = bytes;
      delete prepared[path];
    }
    return true;
  },

  async fileBytes({ path }) {
    return files[path] ? files[path].slice() : null;
  },

  async check({ manifest, keys }) {
    return (await core()).check({ manifest, files }, preparedFor(keys), sealsFor(keys));
  },

  // Thumbnails of the pictures at `paths` (those the core stores or turns as they are).
  async thumbnails({ paths }) {
    const out = {};
    for (const path of paths) {
      const bitmap = files[path] && (await decodePicture(files[path]));
      if (!bitmap) continue;
      out[path] = await thumbnailOf(bitmap);
      bitmap.close();
    }
    return out;
  },

  // jobs: [{ path, list, key } for pictures | { path, list, key, channels, sampleRate }
  // for sounds and tracks], converted by the helpers side by side; a progress message as
  // each file starts and as it is done. Cancel lets the files under way finish and
  // starts no other.
  async prepare({ jobs, media }, post) {
    const results = {};
    cancelled = false;
    let next = 0;
    let done = 0;
    const work = async (helper) => {
      while (next < jobs.length && !cancelled) {
        const job = jobs[next++];
        post({ progress: { path: job.path, started: true, done, total: jobs.length } });
        const { channels, ...rest } = job;
        const result = await helper('convert', { job: rest, channels, media,
                                                 bytes: job.list === 'pictures' ? files[job.path] : undefined },
                                    channels ? channels.map((channel) => channel.buffer) : []);
        prepared[job.path] = { key: job.key, bytes: result.bytes || null, seal: result.seal || null };
        results[job.path] = { error: result.error, undecodable: result.undecodable, size: result.bytes ? result.bytes.length : 0,
                              width: result.width, height: result.height, sourceWidth: result.sourceWidth,
                              sourceHeight: result.sourceHeight, thumbnail: result.thumbnail };
        done++;
        post({ progress: { path: job.path, started: false, done, total: jobs.length } });
      }
    };
    await Promise.all(helperCalls.slice(0, Math.max(1, jobs.length)).map(work));
    return cancelled ? { cancelled: true, results } : { results };
  },

  // One file made the player's, in a helper (or here, where there are none).
  async convert({ job, channels, bytes, media }) {
    const studio = await core();
    if (job.list === 'pictures') return convertPicture(studio, bytes, media);
    if (job.list === 'sounds') return studio.clipFromPcm(channels, job.sampleRate);
    return studio.trackFromPcm(channels, job.sampleRate, media.bitrate);
  },

  async useHelpers({ ports }) {
    if (ports.length) helperCalls = ports.map(callerOf);
    return ports.length;
  },

  async cancel() {
    cancelled = true;
    return true;
  },

  async build({ manifest, keys, form }) {
    return (await core()).build({ manifest, files }, preparedFor(keys), form, sealsFor(keys));
  },

  // A project .zip of the manifest and every file (the readme among them).
  async saveProject({ manifest }) {
    const encoder = new TextEncoder();
    const entries = [{ name: 'saver.toml', bytes: encoder.encode(manifest) }];
    for (const [path, bytes] of Object.entries(files)) entries.push({ name: path, bytes });
    return ZipArchive.write(entries);
  },

  // An opened project replaces the files: a saver (.scr, .exe) through the core, a
  // project .zip, or a folder's files. -> { manifest, sizes } or { error }.
  async openProject({ kind, bytes, folder, fileName }) {
    let opened;
    if (kind === 'saver') {
      opened = (await core()).open(bytes, fileName);
    } else if (kind === 'zip') {
      try {
        opened = { files: await ZipArchive.read(bytes) };
      } catch (error) {
        return { error: error.message };
      }
    } else {
      opened = { files: folder };
    }
    if (opened.error) return { error: opened.error };
    let manifest = opened.manifest;
    const found = { ...opened.files };
    if (manifest === undefined) {
      // A zip or folder may hold the saver's folder itself: its saver.toml decides the top.
      const top = Object.keys(found).filter((path) => path === 'saver.toml' || path.endsWith('/saver.toml'))
        .sort((a, b) => a.length - b.length)[0];
      if (!top) return { error: 'no saver.toml in it: a project holds saver.toml beside its media' };
      const prefix = top.slice(0, top.length - 'saver.toml'.length);
      manifest = new TextDecoder().decode(found[top]);
      for (const path of Object.keys(found)) {
        const bytes = found[path];
        delete found[path];
        if (path.startsWith(prefix) && path !== top) found[path.slice(prefix.length)] = bytes;
      }
    }
    for (const path of Object.keys(files)) delete files[path];
    for (const path of Object.keys(prepared)) delete prepared[path];
    Object.assign(files, found);
    return { manifest, sizes: sizesOf() };
  },
};

// What a result hands over instead of copying: its byte arrays and bitmaps.
function transferables(value, found = []) {
  if (value instanceof ImageBitmap) found.push(value);
  else if (ArrayBuffer.isView(value)) {
    if (value.byteLength === value.buffer.byteLength && !found.includes(value.buffer)) found.push(value.buffer);
  } else if (value && typeof value === 'object') {
    for (const member of Object.values(value)) transferables(member, found);
  }
  return found;
}

async function dispatch(data, reply) {
  const { id, op, ...args } = data;
  try {
    const result = await operations[op](args, (message) => reply({ id, ...message }));
    reply({ id, result }, transferables(result));
  } catch (error) {
    reply({ id, error: String(error && error.message ? error.message : error) });
  }
}

// The page's messages; a helper's come through the port the page gave it ("serve").
self.onmessage = (event) => {
  if (event.data.op === 'serve') {
    const port = event.data.port;
    port.onmessage = (message) => dispatch(message.data, (answer, transfer) => port.postMessage(answer, transfer));
    return;
  }
  dispatch(event.data, (answer, transfer) => self.postMessage(answer, transfer));
};
