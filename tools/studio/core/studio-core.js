// The studio core's JavaScript face (API.md), appended to emscripten's factory
// KaleidraStudioCore: it only carries bytes and texts between the caller and the C++
// entry points of StudioCalls.cpp, through the module's in-memory file system. Every
// decision is the C++'s.

async function loadStudioCore(moduleOptions) {
  const module = await KaleidraStudioCore(moduleOptions || {});
  const FS = module.FS;
  const call = (name, types, args) => module.ccall(name, 'string', types, args);
  const answer = (name, types, args) => JSON.parse(call(name, types, args));

  // Every call works in folders of its own, removed before and after it.
  const clear = (folder) => module.ccall('studio_clear', null, ['string'], [folder]);
  const writeTree = (root, files) => {
    clear(root);
    FS.mkdirTree(root);
    for (const [path, bytes] of Object.entries(files || {})) {
      if (path.startsWith('/') || path.split('/').includes('..'))
        throw new Error(`${path}: a project's paths are relative and stay inside it`);
      const file = `${root}/${path}`;
      FS.mkdirTree(file.slice(0, file.lastIndexOf('/')));
      FS.writeFile(file, bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes));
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
    const bytes = FS.readFile(result.path);
    FS.unlink(result.path);
    const out = { bytes };
    for (const [key, value] of Object.entries(result)) if (key !== 'path' && key !== 'size') out[key] = value;
    return out;
  };
  const writeProject = (project, prepared) => {
    const files = Object.assign({}, project.files, { 'saver.toml': new TextEncoder().encode(project.manifest) });
    writeTree('/project', files);
    writeTree('/prepared', prepared || {});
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
    check(project, prepared) {
      writeProject(project, prepared);
      return answer('studio_check', ['string', 'string'], ['/project', '/prepared']);
    },
    build(project, prepared, form) {
      writeProject(project, prepared);
      return takeFile(answer('studio_build', ['string', 'string', 'string', 'string'],
                             ['/project', '/prepared', form, '/saver.out']));
    },
    open(bytes) {
      writeTree('/opened', { 'saver.scr': bytes });
      clear('/extracted');
      const result = answer('studio_open', ['string', 'string'], ['/opened/saver.scr', '/extracted']);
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
      writeTree('/pixels', { rgba });
      const result = takeFile(answer('studio_encode_picture', ['string', 'number', 'number', 'number', 'string'],
                                     ['/pixels/rgba', width, height, quality, '/picture.out']));
      clear('/pixels');
      return result;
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
