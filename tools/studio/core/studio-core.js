// The studio core's JavaScript face (API.md), appended to emscripten's factory
// KaleidraStudioCore: it only carries bytes and texts between the caller and the C++
// entry points of StudioCalls.cpp, through the module's in-memory file system. Every
// decision is the C++'s.

async function loadStudioCore(moduleOptions) {
  // The wasm is inside this script as a data: URL (SINGLE_FILE), yet this emscripten hands
  // that URL to fetch() in a page or a worker; without fetch it decodes the URL itself.
  // So fetch is out of reach while the factory starts (it asks synchronously): no
  // request at all, not even one for a data: URL.
  const savedFetch = globalThis.fetch;
  let starting;
  try {
    globalThis.fetch = undefined;
    starting = KaleidraStudioCore(moduleOptions || {});
  } finally {
    globalThis.fetch = savedFetch;
  }
  const module = await starting;
  const FS = module.FS;
  const call = (name, types, args) => module.ccall(name, 'string', types, args);
  const answer = (name, types, args) => JSON.parse(call(name, types, args));

  // Every call works in folders of its own, removed before and after it.
  const clear = (folder) => module.ccall('studio_clear', null, ['string'], [folder]);
  // A project's files are not copied in: the file system refers to the caller's arrays
  // for the call (canOwn), and the C++ reads each into its own memory as it needs it.
  const writeTree = (root, files, shared = false) => {
    clear(root);
    FS.mkdirTree(root);
    for (const [path, bytes] of Object.entries(files || {})) {
      if (path.startsWith('/') || path.split('/').includes('..'))
        throw new Error(`${path}: a project's paths are relative and stay inside it`);
      const file = `${root}/${path}`;
      FS.mkdirTree(file.slice(0, file.lastIndexOf('/')));
      FS.writeFile(file, bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes), { canOwn: shared });
    }
  };
  const readTree = (root) => {
    const files = {};
    const walk = (folder, prefix) => {
      for (const name of FS.readdir(folder)) {
        if (name === '.' || name === '..') continue;
        const path = `${folder}/${name}`;
        if (FS.isDir(FS.stat(path).mode)) walk(path, `${prefix}${name}/`);
        else files[`${prefix}${name}`] = FS.readFile(path);
      }
    };
    walk(root, '');
    return files;
  };
  const takeFile = (result) => {
    if (result.error !== undefined) return { error: result.error };
    if (result.path === undefined) return result;  // nothing written: the problems say why
    const bytes = FS.readFile(result.path);
    FS.unlink(result.path);
    const out = { bytes };
    for (const [key, value] of Object.entries(result)) if (key !== 'path' && key !== 'size') out[key] = value;
    return out;
  };
  const writeProject = (project, prepared) => {
    const files = Object.assign({}, project.files, { 'saver.toml': new TextEncoder().encode(project.manifest) });
    writeTree('/project', files, true);
    writeTree('/prepared', prepared || {}, true);
  };
  // The seals of converted files, { path: seal }, as the C++ reads them: "SEAL PATH" lines.
  const sealLines = (seals) =>
    Object.entries(seals || {}).filter(([path, seal]) => typeof seal === 'string' && !path.includes('\n'))
      .map(([path, seal]) => `${seal} ${path}\n`).join('');
  // After a call the file system lets go of the caller's arrays.
  const release = () => {
    clear('/project');
    clear('/prepared');
  };
  const writeChannels = (channels) => {
    writeTree('/pcm', {});
    channels.forEach((samples, index) => {
      const floats = samples instanceof Float32Array ? samples : Float32Array.from(samples);
      FS.writeFile(`/pcm/${index}.f32`, new Uint8Array(floats.buffer, floats.byteOffset, floats.byteLength));
    });
  };

  return {
    version: call('studio_version', [], []),
    fields: () => answer('studio_fields', [], []),
    check(project, prepared, seals) {
      writeProject(project, prepared);
      try {
        return answer('studio_check', ['string', 'string', 'string'], ['/project', '/prepared', sealLines(seals)]);
      } finally {
        release();
      }
    },
    build(project, prepared, form, seals) {
      writeProject(project, prepared);
      try {
        return takeFile(answer('studio_build', ['string', 'string', 'string', 'string', 'string'],
                               ['/project', '/prepared', sealLines(seals), form, '/saver.out']));
      } finally {
        release();
      }
    },
    keptVerdicts: () => answer('studio_kept_verdicts', [], []),
    open(bytes, fileName) {
      const name = fileName || 'saver.scr';
      if (name.includes('/')) throw new Error(`${name}: a file's name, without its folder`);
      writeTree('/opened', { [name]: bytes });
      clear('/extracted');
      const result = answer('studio_open', ['string', 'string', 'string'], ['/opened', name, '/extracted']);
      if (result.error !== undefined) return { error: result.error };
      const files = readTree('/extracted');
      const manifest = new TextDecoder().decode(files['saver.toml']);
      delete files['saver.toml'];
      clear('/extracted');
      clear('/opened');
      return { manifest, files, report: result.report };
    },
    fitSize: (width, height, media) =>
      answer('studio_fit_size', ['number', 'number', 'number', 'number'],
             [width, height, media.fitWidth, media.fitHeight]),
    encodePicture(rgba, width, height, quality) {
      const pixels = rgba instanceof Uint8Array ? rgba : new Uint8Array(rgba.buffer || rgba);
      const at = module._malloc(Math.max(1, pixels.length));
      if (!at) return { error: `no memory for ${width}x${height} pixels` };
      try {
        module.HEAPU8.set(pixels, at);
        return takeFile(answer('studio_encode_picture', ['number', 'number', 'number', 'number', 'number', 'string'],
                               [at, pixels.length, width, height, quality, '/picture.out']));
      } finally {
        module._free(at);
      }
    },
    clipFromPcm(channels, sampleRate) {
      writeChannels(channels);
      const result = takeFile(answer('studio_clip_from_pcm', ['string', 'number', 'number', 'string'],
                                     ['/pcm', channels.length, sampleRate, '/clip.out']));
      clear('/pcm');
      return result;
    },
    trackFromPcm(channels, sampleRate, bitrate) {
      writeChannels(channels);
      const result = takeFile(answer('studio_track_from_pcm', ['string', 'number', 'number', 'number', 'string'],
                                     ['/pcm', channels.length, sampleRate, bitrate, '/track.out']));
      clear('/pcm');
      return result;
    },
  };
}

if (typeof module === 'object' && module.exports) module.exports.loadStudioCore = loadStudioCore;
