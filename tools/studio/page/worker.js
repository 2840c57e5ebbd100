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
  const rgba = context.getImageData(0, 0, size.width, size.height).data;
  const encoded = studio.encodePicture(new Uint8Array(rgba.buffer, rgba.byteOffset, rgba.byteLength),
                                       size.width, size.height, media.quality);
  const thumbnail = await thumbnailOf(bitmap);
  const converted = { ...encoded, width: size.width, height: size.height, sourceWidth: bitmap.width,
                      sourceHeight: bitmap.height, thumbnail };
  bitmap.close();
  return converted;
}

// The project's files live here, so that a check or a build sends no media across;
// converted files too, each with the key of the settings it was made with.
const files = {};
const prepared = {};
// Set by "cancel", which arrives while "prepare" waits between two files.
let cancelled = false;

// The converted bytes whose keys the page still wants: { path: key } -> { path: bytes }.
function preparedFor(keys) {
  const out = {};
  for (const [path, key] of Object.entries(keys || {}))
    if (prepared[path] && prepared[path].key === key && prepared[path].bytes) out[path] = prepared[path].bytes;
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
    return (await core()).check({ manifest, files }, preparedFor(keys));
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
  // for sounds and tracks]; a progress message before and after each file.
  async prepare({ jobs, media }, post) {
    const studio = await core();
    const results = {};
    cancelled = false;
    for (let i = 0; i < jobs.length; i++) {
      await new Promise((resume) => setTimeout(resume, 0));
      if (cancelled) return { cancelled: true, results };
      const job = jobs[i];
      post({ progress: { path: job.path, done: i, total: jobs.length } });
      let result;
      if (job.list === 'pictures') result = await convertPicture(studio, files[job.path], media);
      else if (job.list === 'sounds') result = studio.clipFromPcm(job.channels, job.sampleRate);
      else result = studio.trackFromPcm(job.channels, job.sampleRate, media.bitrate);
      prepared[job.path] = { key: job.key, bytes: result.bytes || null };
      results[job.path] = { error: result.error, undecodable: result.undecodable, size: result.bytes ? result.bytes.length : 0,
                            width: result.width, height: result.height, sourceWidth: result.sourceWidth,
                            sourceHeight: result.sourceHeight, thumbnail: result.thumbnail };
      post({ progress: { path: job.path, done: i + 1, total: jobs.length } });
    }
    return { results };
  },

  async cancel() {
    cancelled = true;
    return true;
  },

  async build({ manifest, keys, form }) {
    return (await core()).build({ manifest, files }, preparedFor(keys), form);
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
  async openProject({ kind, bytes, folder }) {
    let opened;
    if (kind === 'saver') {
      opened = (await core()).open(bytes);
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

self.onmessage = async (event) => {
  const { id, op, ...args } = event.data;
  try {
    const result = await operations[op](args, (message) => self.postMessage({ id, ...message }));
    self.postMessage({ id, result }, transferables(result));
  } catch (error) {
    self.postMessage({ id, error: String(error && error.message ? error.message : error) });
  }
};
