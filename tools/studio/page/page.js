// Kaleidra Studio's page: the form, the four media lists, the problems beside what they
// are about, progress and the downloads. Every decision (what a file needs, sizes,
// limits, the words of a problem) comes from the core through the worker; the page
// decodes sounds (AudioContext exists only here) and shows what it is told.

'use strict';

// --- the worker ----------------------------------------------------------------------

const workerUrl = URL.createObjectURL(new Blob([document.getElementById('worker-source').textContent],
                                               { type: 'text/javascript' }));
const worker = new Worker(workerUrl);
// The helpers that convert files side by side, one per core but the page's (the worker
// itself waits while they convert), each reached by the worker through a port of its
// own. Each holds a core and a photo of its own, about 200 MB (BENCHMARKS.md has the
// times and the memory for 100 phone photos): at most sixteen, and two for each
// gigabyte where the browser tells the machine's memory.
const kMostHelpers = 16;
function startHelpers() {
  const memory = navigator.deviceMemory ? Math.max(1, Math.floor(navigator.deviceMemory * 2)) : kMostHelpers;
  const count = Math.max(0, Math.min((navigator.hardwareConcurrency || 2) - 1, kMostHelpers, memory));
  const ports = [];
  for (let i = 0; i < count; i++) {
    const channel = new MessageChannel();
    new Worker(workerUrl).postMessage({ op: 'serve', port: channel.port2 }, [channel.port2]);
    ports.push(channel.port1);
  }
  return call('useHelpers', { ports }, ports);
}
const pending = new Map();
let nextCall = 1;

worker.onmessage = (event) => {
  const { id, result, error, progress } = event.data;
  const call = pending.get(id);
  if (!call) return;
  if (progress) {
    if (call.onProgress) call.onProgress(progress);
    return;
  }
  pending.delete(id);
  if (error !== undefined) call.reject(new Error(error));
  else call.resolve(result);
};
worker.onerror = (event) => showPageMessage(`The studio's worker stopped: ${event.message}`);

function call(op, args = {}, transfer = [], onProgress = null) {
  const id = nextCall++;
  return new Promise((resolve, reject) => {
    pending.set(id, { resolve, reject, onProgress });
    worker.postMessage({ id, op, ...args }, transfer);
  });
}

// --- words of the page ---------------------------------------------------------------

// The defaults' labels are the core's own meanings of them.
const kLabels = {
  name: 'Name', title: 'Title', about1: 'First about line', about2: 'Second about line', readme: 'Readme text',
  link: 'Link (web address)', background: 'Background colour', codepage: 'Code page of the texts',
  fit: 'Largest picture size (WIDTHxHEIGHT or none)',
  quality: 'JPEG quality of converted pictures', bitrate: 'MP3 bit rate of encoded tracks (kbit/s)',
  keep_metadata: 'Keep the metadata of stored JPEGs',
};
const kLists = [
  { key: 'pictures', title: 'Pictures', accept: 'image/*,.heic,.heif,.avif', noun: 'pictures' },
  { key: 'sounds', title: 'Sound clips', accept: 'audio/*,.wav,.ogg,.oga,.opus,.flac,.aif,.aiff', noun: 'clips' },
  { key: 'music', title: 'MIDI music', accept: '.mid,.midi,.rmi,audio/midi', noun: 'MIDI pieces' },
  { key: 'tracks', title: 'Music tracks', accept: 'audio/*,.mp3,.mp2,.flac,.ogg,.opus,.wav', noun: 'tracks' },
];
const kReadmeFile = 'readme.txt';

// --- state ---------------------------------------------------------------------------

const state = {
  fields: null,
  inputs: {},        // manifest key -> its input element
  lists: { pictures: [], sounds: [], music: [], tracks: [] },
  checked: null,     // the core's last check
  keys: {},          // path -> key of the settings its converted bytes were made with
  problemsStand: true,
  busy: false,
};
let nextEntry = 1;

function showPageMessage(text) {
  const message = document.getElementById('page-message');
  message.textContent = text;
  message.hidden = !text;
}

function formatBytes(count) {
  if (count === undefined || count === null) return '';
  if (count < 1024) return `${count} B`;
  if (count < 1024 * 1024) return `${(count / 1024).toFixed(1)} KB`;
  return `${(count / 1024 / 1024).toFixed(1)} MB`;
}

function formatSeconds(seconds) {
  if (seconds < 60) return `${seconds.toFixed(1)} s`;
  const whole = Math.round(seconds);
  return `${Math.floor(whole / 60)}:${String(whole % 60).padStart(2, '0')}`;
}

// --- the form, from the core's fields ------------------------------------------------

// The members a field of core.fields() carries (tools/studio/core/Fields.cpp): key,
// kind ("text", "file", "colour"), required, maxBytes, default, min, max, switch,
// meaning, choices (values or {number, name}). A field's input follows its kind, or its
// default's type.
function fieldKind(field) {
  if (field.kind) return field.kind;
  if (field.switch) return 'switch';
  if (field.key === 'background') return 'colour';
  if (field.key === 'readme') return 'file';
  if (field.choices) return 'choice';
  if (typeof field.default === 'boolean') return 'switch';
  if (typeof field.default === 'number') return 'integer';
  return 'text';
}

function normaliseField(field) {
  return typeof field === 'string' ? { key: field } : field;
}

function makeField(container, field) {
  field = normaliseField(field);
  const kind = fieldKind(field);
  const id = `field-${field.key}`;
  const box = document.createElement('div');
  box.className = 'field';
  box.dataset.key = field.key;
  const label = document.createElement('label');
  label.htmlFor = id;
  label.textContent = kLabels[field.key] ||
    (field.meaning ? field.meaning[0].toUpperCase() + field.meaning.slice(1) : field.key);
  let input;
  if (kind === 'switch' || kind === 'boolean') {
    box.classList.add('switch');
    input = document.createElement('input');
    input.type = 'checkbox';
    input.checked = Boolean(field.default);
    box.append(input, label);
  } else {
    if (kind === 'choice' || field.choices) {
      input = document.createElement('select');
      for (const choice of field.choices) {
        const option = document.createElement('option');
        const value = typeof choice === 'object' ? choice.number : choice;
        option.value = String(value);
        option.textContent = typeof choice === 'object' && choice.name ? `${value} (${choice.name})` : String(value);
        input.append(option);
      }
      if (field.default !== undefined) input.value = String(field.default);
    } else if (kind === 'file') {
      box.classList.add('wide');
      input = document.createElement('textarea');
      input.rows = 4;
    } else {
      input = document.createElement('input');
      input.type = kind === 'integer' ? 'number' : 'text';
      if (field.min !== undefined) input.min = field.min;
      if (field.max !== undefined) input.max = field.max;
      if (field.default !== undefined && field.default !== null) {
        if (kind === 'integer' || field.key === 'fit' || field.key === 'background') input.value = String(field.default);
        else if (field.key !== 'name') input.placeholder = String(field.default);
      }
    }
    box.append(label);
    if (kind === 'colour') {
      const row = document.createElement('div');
      row.className = 'colour';
      const picker = document.createElement('input');
      picker.type = 'color';
      picker.setAttribute('aria-label', `${label.textContent}: colour picker`);
      picker.value = (field.default || '#000000').toLowerCase();
      input.value = (field.default || '#000000').toUpperCase();
      picker.addEventListener('input', () => {
        input.value = picker.value.toUpperCase();
        changed();
      });
      input.addEventListener('input', () => {
        if (/^#[0-9A-Fa-f]{6}$/.test(input.value)) picker.value = input.value.toLowerCase();
      });
      row.append(picker, input);
      box.append(row);
      input.picker = picker;
    } else {
      box.append(input);
    }
  }
  input.id = id;
  input.name = field.key;
  if (field.required) input.required = true;
  const hints = [];
  if (field.min !== undefined && field.max !== undefined) hints.push(`${field.min} to ${field.max}`);
  if (field.maxBytes) hints.push(`at most ${field.maxBytes} characters`);
  if (field.none) hints.push(`"${field.none}" keeps every size`);
  if (field.hint) hints.push(field.hint);
  if (hints.length) {
    const hint = document.createElement('span');
    hint.className = 'hint';
    hint.id = `${id}-hint`;
    hint.textContent = hints.join('; ');
    box.append(hint);
    input.setAttribute('aria-describedby', hint.id);
  }
  input.field = field;
  input.kind = kind;
  input.addEventListener(input.tagName === 'SELECT' || input.type === 'checkbox' ? 'change' : 'input', changed);
  state.inputs[field.key] = input;
  container.append(box);
}

function buildForm(fields) {
  const texts = document.getElementById('texts');
  for (const field of fields.texts || []) makeField(texts, field);
  if (fields.codepage) makeField(texts, { key: 'codepage', ...fields.codepage, kind: 'choice' });
  const defaults = document.getElementById('defaults');
  for (const field of fields.defaults || []) makeField(defaults, field);
  const media = document.getElementById('media-settings');
  for (const [key, field] of Object.entries(fields.media || {})) {
    const kind = key === 'fit' ? 'text' : undefined;
    makeField(media, { key, ...field, ...(kind ? { kind } : {}) });
  }
}

function valueOf(key) {
  const input = state.inputs[key];
  if (!input) return undefined;
  if (input.type === 'checkbox') return input.checked;
  if (input.kind === 'integer' || (input.tagName === 'SELECT' && typeof input.field.default === 'number')) {
    const text = input.value.trim();
    if (text === '') return undefined;
    // A number the manifest reader can judge; anything else goes in as text, which it refuses in its words.
    return /^[+-]?[0-9]+$/.test(text) ? parseInt(text, 10) : text;
  }
  return input.value;
}

function setValue(key, value) {
  const input = state.inputs[key];
  if (!input || value === undefined) return;
  if (input.type === 'checkbox') input.checked = value === true || value === 1;
  else input.value = String(value);
  if (input.picker && /^#[0-9A-Fa-f]{6}$/.test(input.value)) input.picker.value = input.value.toLowerCase();
}

// --- the manifest and the files ------------------------------------------------------

function manifestText() {
  const top = [];
  for (const field of state.fields.texts || []) {
    const key = normaliseField(field).key;
    if (key === 'readme') {
      if (valueOf('readme')) top.push(['readme', kReadmeFile]);
      continue;
    }
    const value = valueOf(key);
    // The name always (its absence is a problem the reader names); other texts when given.
    if (key === 'name' || (value !== undefined && value !== '')) top.push([key, value]);
  }
  if (state.fields.codepage) top.push(['codepage', valueOf('codepage')]);
  for (const key of Object.keys(state.fields.media || {})) top.push([key, valueOf(key)]);
  for (const list of kLists) {
    const paths = state.lists[list.key].map((entry) => entry.path);
    if (paths.length) top.push([list.key, paths]);
  }
  const defaults = (state.fields.defaults || []).map((field) => {
    const key = normaliseField(field).key;
    return [key, valueOf(key)];
  });
  return ManifestText.write(top, defaults);
}

function allEntries() {
  return kLists.flatMap((list) => state.lists[list.key]);
}

// A file's place in the project: its list's folder and its own name, without the
// characters the manifest's patterns would read as wildcards, and never two the same.
function projectPath(listKey, name) {
  const clean = name.replace(/[*?[\]{}\\/]/g, '_');
  const taken = new Set(allEntries().map((entry) => entry.path));
  let path = `${listKey}/${clean}`;
  for (let n = 2; taken.has(path); n++) {
    const dot = clean.lastIndexOf('.');
    path = dot > 0 ? `${listKey}/${clean.slice(0, dot)} (${n})${clean.slice(dot)}` : `${listKey}/${clean} (${n})`;
  }
  return path;
}

async function addFiles(listKey, files) {
  setState('working');
  const added = {};
  const transfer = [];
  // Read side by side: one after another, 100 photos took half a second.
  const contents = await Promise.all([...files].map((file) => file.arrayBuffer()));
  for (const [index, file] of [...files].entries()) {
    const bytes = new Uint8Array(contents[index]);
    const entry = { id: nextEntry++, path: projectPath(listKey, file.name), name: file.name, list: listKey,
                    size: bytes.length, file, thumbnail: null, seconds: null, item: null, result: null };
    state.lists[listKey].push(entry);
    added[entry.path] = bytes;
    transfer.push(bytes.buffer);
  }
  await call('setFiles', { added }, transfer);
  renderLists();
  changed(0);
}

async function removeEntry(entry) {
  const list = state.lists[entry.list];
  list.splice(list.indexOf(entry), 1);
  delete state.keys[entry.path];
  renderLists();
  announce(`${entry.name} removed`);
  changed(0);
  await call('setFiles', { removed: [entry.path] });
}

function moveEntry(entry, by) {
  const list = state.lists[entry.list];
  const from = list.indexOf(entry);
  const to = Math.max(0, Math.min(list.length - 1, from + by));
  if (from === to) return;
  list.splice(from, 1);
  list.splice(to, 0, entry);
  renderLists();
  document.querySelector(`[data-entry="${entry.id}"]`).focus();
  announce(`${entry.name}: now ${to + 1} of ${list.length}`);
  changed(0);
}

function announce(text) {
  document.getElementById('status').textContent = text;
}

// --- dropping files and folders ------------------------------------------------------

async function filesOfEntry(entry, out) {
  if (entry.isFile) {
    out.push(await new Promise((resolve, reject) => entry.file(resolve, reject)));
  } else if (entry.isDirectory) {
    const reader = entry.createReader();
    const children = [];
    for (;;) {
      const batch = await new Promise((resolve, reject) => reader.readEntries(resolve, reject));
      if (!batch.length) break;
      children.push(...batch);
    }
    children.sort((a, b) => (a.name < b.name ? -1 : a.name > b.name ? 1 : 0));
    for (const child of children) await filesOfEntry(child, out);
  }
}

async function droppedFiles(dataTransfer) {
  const entries = [...dataTransfer.items].map((item) => item.webkitGetAsEntry && item.webkitGetAsEntry()).filter(Boolean);
  if (!entries.length) return [...dataTransfer.files];
  const out = [];
  for (const entry of entries) await filesOfEntry(entry, out);
  return out;
}

// --- the lists -----------------------------------------------------------------------

let dragged = null;

function buildLists() {
  const lists = document.getElementById('lists');
  for (const list of kLists) {
    const section = document.createElement('section');
    section.className = 'media-list';
    section.dataset.list = list.key;
    section.setAttribute('aria-labelledby', `list-${list.key}-heading`);
    section.innerHTML = `<header><h3 id="list-${list.key}-heading">${list.title} <span class="quiet count"></span></h3>
      <button type="button" class="add">Add ${list.noun}…</button></header>
      <input type="file" multiple hidden accept="${list.accept}" aria-label="Add ${list.noun}">
      <p class="list-problems"></p>
      <ol aria-labelledby="list-${list.key}-heading"></ol>
      <p class="empty">No ${list.noun} yet: drop files or folders here.</p>`;
    const input = section.querySelector('input');
    section.querySelector('.add').addEventListener('click', () => input.click());
    input.addEventListener('change', () => {
      const files = [...input.files];
      input.value = '';
      addFiles(list.key, files);
    });
    section.addEventListener('dragover', (event) => {
      event.preventDefault();
      if (!dragged) section.classList.add('dropping');
    });
    section.addEventListener('dragleave', () => section.classList.remove('dropping'));
    section.addEventListener('drop', async (event) => {
      event.preventDefault();
      section.classList.remove('dropping');
      if (dragged) return;
      addFiles(list.key, await droppedFiles(event.dataTransfer));
    });
    lists.append(section);
  }
}

function entryFacts(entry) {
  const item = entry.item;
  const facts = [];
  if (entry.list === 'pictures') {
    const after = entry.result && !entry.result.error ? entry.result : null;
    // The upright size before: the core's for JPEGs it reads, the browser's decoding's otherwise.
    if (item && item.widthBefore) facts.push(`${item.widthBefore}×${item.heightBefore}`);
    else if (after && after.sourceWidth) facts.push(`${after.sourceWidth}×${after.sourceHeight}`);
    facts.push(formatBytes(entry.size));
    if (item && item.action === 'convert' && after)
      facts.push(`→ ${after.width}×${after.height}, ${formatBytes(after.size)}`);
    else if (item && item.action !== 'convert' && item.sizeAfter !== undefined)
      facts.push(`→ ${item.widthAfter ? `${item.widthAfter}×${item.heightAfter}, ` : ''}${formatBytes(item.sizeAfter)}`);
  } else {
    if (entry.seconds !== null) facts.push(formatSeconds(entry.seconds));
    facts.push(formatBytes(entry.size));
    const after = entry.result && !entry.result.error ? entry.result.size : item && item.action !== 'convert' ? item.sizeAfter : undefined;
    if (after !== undefined) facts.push(`→ ${formatBytes(after)}`);
  }
  return facts.join(' ');
}

function renderEntry(entry, position, count) {
  const li = document.createElement('li');
  li.className = 'item';
  li.tabIndex = 0;
  li.draggable = true;
  li.dataset.entry = entry.id;
  li.dataset.path = entry.path;
  const problems = problemsOf(entry.path);
  if (entry.result && entry.result.error) {
    // A file neither the core nor the browser reads: the core's words for it, which are
    // `kaleidra check`'s.
    const refusal = entry.result.undecodable && entry.item && entry.item.refusal;
    const text = refusal || entry.result.error;
    problems.push({ severity: 'error', text, message: `${entry.path}: ${text}` });
  }
  li.setAttribute('aria-label', `${entry.name}, ${position + 1} of ${count}${problems.some((p) => p.severity !== 'warning') ? ', has a problem' : ''}`);
  let preview;
  if (entry.thumbnail) {
    preview = document.createElement('canvas');
    preview.width = entry.thumbnail.width;
    preview.height = entry.thumbnail.height;
    preview.getContext('2d').drawImage(entry.thumbnail, 0, 0);
    preview.setAttribute('aria-hidden', 'true');
  } else {
    preview = document.createElement('span');
    preview.className = 'badge';
    preview.setAttribute('aria-hidden', 'true');
    preview.textContent = entry.name.split('.').pop().toUpperCase().slice(0, 5);
  }
  const about = document.createElement('div');
  about.className = 'about';
  about.innerHTML = `<div class="name"></div><div class="facts"></div><div class="note facts"></div>`;
  about.querySelector('.name').textContent = entry.name;
  about.querySelector('.facts').textContent = entryFacts(entry);
  about.querySelector('.note').textContent = entry.item && entry.item.note ? entry.item.note : '';
  const buttons = document.createElement('div');
  buttons.className = 'buttons';
  for (const [label, text, action, disabled] of [
    [`Move ${entry.name} up`, '↑', () => moveEntry(entry, -1), position === 0],
    [`Move ${entry.name} down`, '↓', () => moveEntry(entry, 1), position === count - 1],
    [`Remove ${entry.name}`, 'Remove', () => removeEntry(entry), false],
  ]) {
    const button = document.createElement('button');
    button.type = 'button';
    button.textContent = text;
    button.setAttribute('aria-label', label);
    button.disabled = disabled;
    button.addEventListener('click', action);
    buttons.append(button);
  }
  li.append(preview, about, buttons);
  if (entry.converting) {
    const bar = document.createElement('progress');
    bar.setAttribute('aria-label', `${entry.name}: converting`);
    li.append(bar);
  }
  for (const problem of problems) li.append(problemElement(problem));
  if (problems.some((p) => p.severity !== 'warning')) li.classList.add('has-problem');

  li.addEventListener('keydown', (event) => {
    if (event.target !== li) return;
    if (event.altKey && event.key === 'ArrowUp') moveEntry(entry, -1);
    else if (event.altKey && event.key === 'ArrowDown') moveEntry(entry, 1);
    else if (event.key === 'Delete') removeEntry(entry);
    else return;
    event.preventDefault();
  });
  li.addEventListener('dragstart', (event) => {
    dragged = entry;
    li.classList.add('dragging');
    event.dataTransfer.effectAllowed = 'move';
    event.dataTransfer.setData('text/plain', entry.name);
  });
  li.addEventListener('dragend', () => {
    dragged = null;
    li.classList.remove('dragging');
  });
  li.addEventListener('dragover', (event) => {
    if (dragged && dragged.list === entry.list) event.preventDefault();
  });
  li.addEventListener('drop', (event) => {
    if (!dragged || dragged.list !== entry.list || dragged === entry) return;
    event.preventDefault();
    event.stopPropagation();
    const list = state.lists[entry.list];
    const moving = dragged;
    list.splice(list.indexOf(moving), 1);
    list.splice(list.indexOf(entry) + (position > list.indexOf(entry) ? 1 : 0), 0, moving);
    dragged = null;
    renderLists();
    changed(0);
  });
  return li;
}

function renderLists() {
  for (const list of kLists) {
    const section = document.querySelector(`.media-list[data-list="${list.key}"]`);
    const ol = section.querySelector('ol');
    const entries = state.lists[list.key];
    const focused = document.activeElement && document.activeElement.dataset ? document.activeElement.dataset.entry : null;
    ol.replaceChildren(...entries.map((entry, i) => renderEntry(entry, i, entries.length)));
    section.querySelector('.empty').hidden = entries.length > 0;
    section.querySelector('.count').textContent = entries.length ? `(${entries.length})` : '';
    const listProblems = section.querySelector('.list-problems');
    listProblems.replaceChildren(...problemsOfKey(list.key).map(problemElement));
    if (focused) {
      const again = ol.querySelector(`[data-entry="${focused}"]`);
      if (again) again.focus();
    }
  }
}

// --- problems --------------------------------------------------------------------------

function problemText(problem) {
  if (problem.text) return problem.text;
  if (problem.reason) return problem.fix ? `${problem.reason}; ${problem.fix}` : problem.reason;
  return problem.message;
}

function problemElement(problem) {
  const p = document.createElement('p');
  p.className = problem.severity === 'warning' ? 'warning' : 'problem';
  p.textContent = (problem.severity === 'warning' ? 'Note: ' : '') + problemText(problem);
  p.dataset.message = problem.message || problemText(problem);
  return p;
}

// The manifest key a problem of saver.toml is about: "defaults.redraw_speed" is the
// field redraw_speed, "pictures[2]" the pictures list.
function keyOf(problem) {
  if (!problem.key) return null;
  return problem.key.replace(/^defaults\./, '').replace(/\[.*$/, '');
}

function problemsOf(path) {
  if (!state.checked) return [];
  return state.checked.problems.filter((problem) => problem.file === path);
}

function problemsOfKey(key) {
  if (!state.checked) return [];
  return state.checked.problems.filter((problem) => !isMediaPath(problem.file) && keyOf(problem) === key &&
                                                    (kLists.some((list) => list.key === key)));
}

function isMediaPath(file) {
  return allEntries().some((entry) => entry.path === file);
}

function renderProblems() {
  for (const box of document.querySelectorAll('.field')) {
    for (const old of box.querySelectorAll('.problem, .warning')) old.remove();
    box.querySelector('input, textarea, select').removeAttribute('aria-invalid');
  }
  const general = [];
  const problems = state.checked ? state.checked.problems : [];
  for (const problem of problems) {
    if (isMediaPath(problem.file)) continue;
    const key = problem.file === kReadmeFile ? 'readme' : keyOf(problem);
    const input = key && state.inputs[key];
    if (input) {
      const box = input.closest('.field');
      const element = problemElement(problem);
      element.id = `${input.id}-problem`;
      box.append(element);
      if (problem.severity !== 'warning') input.setAttribute('aria-invalid', 'true');
      input.setAttribute('aria-errormessage', element.id);
    } else if (!kLists.some((list) => list.key === key)) {
      general.push(problem);
    }
  }
  document.getElementById('problems').replaceChildren(...general.map(problemElement));
  renderLists();
}

// --- the cycle: check, convert what needs it, check again, allow the downloads ---------

let timer = null;
// One cycle runs at a time; a change during it asks for another once it is over.
let running = false;
let again = false;

// The page's state for anyone waiting on it (the browser tests): working, ready,
// problem, cancelled or failed.
function setState(name) {
  document.body.dataset.state = name;
}

// A change of the texts or settings waits for a pause in the typing; one of the lists
// (files added, removed, moved, a project opened) is worked on at once.
const kTypingPause = 250;
function changed(pause = kTypingPause) {
  setState('working');
  clearTimeout(timer);
  setDownloads(false);
  timer = setTimeout(refresh, pause);
}

function setDownloads(allowed) {
  const name = (valueOf('name') || 'NAME').trim() || 'NAME';
  const scr = document.getElementById('download-scr');
  const exe = document.getElementById('download-exe');
  scr.textContent = `Download ${name}.scr`;
  exe.textContent = `Download ${name}.exe (installer)`;
  scr.disabled = exe.disabled = !allowed;
}

function hasErrors(checked) {
  return checked.problems.some((problem) => problem.severity !== 'warning');
}

// The settings a converted file depends on: made again when they change.
function keyFor(entry, media) {
  if (entry.list === 'pictures') return `${media.fitWidth}x${media.fitHeight}|${media.quality}|${media.background}`;
  if (entry.list === 'tracks') return `${media.bitrate}`;
  return 'clip';
}

async function decodeSound(entry) {
  const bytes = entry.file ? new Uint8Array(await entry.file.arrayBuffer()) : await call('fileBytes', { path: entry.path });
  const rate = AudioRate.of(bytes) || 44100;
  const context = new OfflineAudioContext(1, 1, Math.min(384000, Math.max(3000, rate)));
  let buffer = await context.decodeAudioData(bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength));
  if (buffer.numberOfChannels > 2) {
    // More channels than the player plays: mixed down to stereo by the browser's own rules
    // (a render through a two-channel context), as the core expects them.
    const stereo = new OfflineAudioContext(2, buffer.length, buffer.sampleRate);
    const source = stereo.createBufferSource();
    source.buffer = buffer;
    source.connect(stereo.destination);
    source.start();
    buffer = await stereo.startRendering();
  }
  const channels = [];
  for (let c = 0; c < buffer.numberOfChannels; c++) channels.push(buffer.getChannelData(c).slice());
  return { channels, sampleRate: buffer.sampleRate, seconds: buffer.duration };
}

async function soundLengths(entries) {
  for (const entry of entries) {
    if (entry.seconds !== null || entry.list === 'music' || entry.lengthTried) continue;
    entry.lengthTried = true;
    try {
      const bytes = entry.file ? await entry.file.arrayBuffer() : (await call('fileBytes', { path: entry.path })).buffer;
      const buffer = await new OfflineAudioContext(1, 1, 44100).decodeAudioData(bytes);
      entry.seconds = buffer.duration;
    } catch (error) {
      // The core's check names what is wrong with the file.
    }
  }
}

async function refresh() {
  if (running) {
    again = true;
    return;
  }
  running = true;
  try {
    do {
      again = false;
      await refreshOnce(() => again);
    } while (again);
  } finally {
    running = false;
  }
}

// stale() tells that the author changed something since the cycle began: it ends early
// and the next one starts over (converted files are kept by the settings they need).
async function refreshOnce(stale) {
  try {
    const readme = valueOf('readme');
    await call('setFiles', readme ? { added: { [kReadmeFile]: new TextEncoder().encode(readme) } }
                                  : { removed: [kReadmeFile] });
    const manifest = manifestText();
    let checked = await call('check', { manifest, keys: state.keys });
    if (stale()) return;
    applyCheck(checked);

    // Convert what the core leaves to the browser, unless the manifest itself is wrong.
    const media = checked.media;
    const manifestBroken = checked.problems.some((p) => p.severity !== 'warning' && (p.file === 'saver.toml' || !p.file));
    const jobs = [];
    const transfer = [];
    const waiting = allEntries().filter((entry) => entry.item && entry.item.action === 'convert' && media &&
                                                   state.keys[entry.path] !== keyFor(entry, media));
    if (!manifestBroken && waiting.length) {
      showProgress(0, waiting.length, '');
      for (const entry of waiting) {
        const job = { path: entry.path, list: entry.list, key: keyFor(entry, media) };
        if (entry.list !== 'pictures') {
          try {
            const sound = await decodeSound(entry);
            entry.seconds = sound.seconds;
            Object.assign(job, { channels: sound.channels, sampleRate: sound.sampleRate });
            transfer.push(...sound.channels.map((channel) => channel.buffer));
          } catch (error) {
            entry.result = { undecodable: true,
                             error: 'the browser cannot decode this sound (not a sound, or a kind it does not read)' };
            state.keys[entry.path] = job.key;
            continue;
          }
          if (stale()) return;
        }
        jobs.push(job);
      }
      const byPath = new Map(waiting.map((entry) => [entry.path, entry]));
      const done = await call('prepare', { jobs, media }, transfer, (progress) => {
        // Before a file its bar runs, after it the file shows its result.
        const entry = byPath.get(progress.path);
        if (entry) entry.converting = progress.started;
        showProgress(progress.done, progress.total, progress.path);
        if (!stale()) renderLists();
      });
      for (const [path, result] of Object.entries(done.results)) {
        const entry = byPath.get(path);
        if (!entry) continue;
        entry.result = result;
        if (result.thumbnail) entry.thumbnail = result.thumbnail;
        state.keys[path] = jobs.find((job) => job.path === path).key;
      }
      for (const entry of waiting) entry.converting = false;
      hideProgress();
      if (done.cancelled) {
        announce('Cancelled: the files not yet converted are converted again on the next change.');
        renderLists();
        setState('cancelled');
        return;
      }
      if (stale()) return;
      checked = await call('check', { manifest, keys: state.keys });
      if (stale()) return;
      applyCheck(checked);
    }

    const pictures = state.lists.pictures.filter((entry) => !entry.thumbnail && !entry.thumbnailTried);
    for (const entry of pictures) entry.thumbnailTried = true;
    if (pictures.length) {
      const thumbnails = await call('thumbnails', { paths: pictures.map((entry) => entry.path) });
      for (const entry of pictures) if (thumbnails[entry.path]) entry.thumbnail = thumbnails[entry.path];
    }
    await soundLengths([...state.lists.sounds, ...state.lists.tracks]);
    if (stale()) return;
    renderLists();
    const failed = allEntries().some((entry) => entry.item && entry.item.action === 'convert' &&
                                                (!entry.result || entry.result.error));
    state.problemsStand = hasErrors(checked) || failed;
    setDownloads(!state.problemsStand);
    announce(state.problemsStand ? 'A problem stands: see the messages beside the files and fields.' : 'Ready to download.');
    setState(state.problemsStand ? 'problem' : 'ready');
  } catch (error) {
    setState('failed');
    showPageMessage(`The studio failed: ${error.message}`);
  } finally {
    hideProgress();
  }
}

function applyCheck(checked) {
  state.checked = checked;
  const byPath = new Map(allEntries().map((entry) => [entry.path, entry]));
  for (const entry of allEntries()) entry.item = null;
  for (const item of checked.items || []) {
    const entry = byPath.get(item.path);
    if (entry) entry.item = item;
  }
  for (const entry of allEntries()) {
    if (!entry.item || entry.item.action !== 'convert') entry.result = null;
  }
  renderProblems();
}

function showProgress(done, total, path) {
  document.getElementById('progress-area').hidden = false;
  const bar = document.getElementById('overall-progress');
  bar.max = Math.max(1, total);
  bar.value = done;
  document.getElementById('progress-text').textContent = `${done} of ${total} files${path && done < total ? `: ${path}` : ''}`;
}

function hideProgress() {
  document.getElementById('progress-area').hidden = true;
}

// --- downloads, saving and opening ----------------------------------------------------

function download(bytes, fileName, type = 'application/octet-stream') {
  const url = URL.createObjectURL(new Blob([bytes], { type }));
  const link = document.createElement('a');
  link.href = url;
  link.download = fileName;
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), 60000);
}

async function downloadSaver(form) {
  if (state.problemsStand) return;
  setDownloads(false);
  announce(`Building the ${form === 'exe' ? 'installer' : 'saver'}…`);
  try {
    const built = await call('build', { manifest: manifestText(), keys: state.keys, form });
    if (!built.bytes) {
      applyCheck({ ...state.checked, problems: built.problems });
      announce('Nothing was built: a problem stands.');
      return;
    }
    download(built.bytes, built.fileName);
    announce(`${built.fileName}: ${formatBytes(built.bytes.length)}, downloaded.`);
  } finally {
    setDownloads(!state.problemsStand);
  }
}

async function saveProject() {
  const bytes = await call('saveProject', { manifest: manifestText() });
  const name = (valueOf('name') || 'saver').trim() || 'saver';
  download(bytes, `${name.replace(/[\\/:*?"<>|]/g, '_')} project.zip`, 'application/zip');
  announce('The project was saved: unzip it and run kaleidra build in its folder, or open it here again.');
}

// An opened project's manifest into the form and its lists into the page.
async function loadProject(opened) {
  if (opened.error) {
    showPageMessage(`It cannot be opened: ${opened.error}`);
    setState('open-failed');
    return;
  }
  let read;
  try {
    read = ManifestText.read(opened.manifest);
  } catch (error) {
    showPageMessage(`It cannot be opened: ${error.message}`);
    setState('open-failed');
    return;
  }
  showPageMessage('');
  for (const field of [...(state.fields.texts || []), ...(state.fields.defaults || [])]) {
    const key = normaliseField(field).key;
    const input = state.inputs[key];
    if (!input) continue;
    const value = key === 'readme' ? undefined : (state.fields.defaults || []).some((f) => normaliseField(f).key === key) ? read.defaults[key] : read.top[key];
    if (input.type === 'checkbox') input.checked = value === undefined ? Boolean(input.field.default) : value === true || value === 1;
    else input.value = value === undefined ? (input.kind === 'integer' || key === 'background' ? String(input.field.default ?? '') : '') : String(value);
    if (input.picker && /^#[0-9A-Fa-f]{6}$/.test(input.value)) input.picker.value = input.value.toLowerCase();
  }
  for (const key of [...Object.keys(state.fields.media || {}), 'codepage']) {
    const input = state.inputs[key];
    if (!input) continue;
    const value = read.top[key];
    if (input.type === 'checkbox') input.checked = value === undefined ? Boolean(input.field.default) : value === true || value === 1;
    else input.value = String(value === undefined ? input.field.default ?? '' : value);
  }
  const readmePath = typeof read.top.readme === 'string' ? read.top.readme : null;
  if (state.inputs.readme) {
    const bytes = readmePath ? await call('fileBytes', { path: readmePath }) : null;
    state.inputs.readme.value = bytes ? new TextDecoder().decode(bytes) : '';
  }
  if (readmePath && readmePath !== kReadmeFile) await call('setFiles', { removed: [readmePath] });

  // The lists as the core expands the manifest's patterns, in record order.
  for (const list of kLists) state.lists[list.key] = [];
  state.keys = {};
  const checked = await call('check', { manifest: opened.manifest, keys: {} });
  for (const item of checked.items || []) {
    const name = item.path.split('/').pop();
    state.lists[item.list].push({ id: nextEntry++, path: item.path, name, list: item.list, size: opened.sizes[item.path],
                                  file: null, thumbnail: null, seconds: null, item: null, result: null });
  }
  renderLists();
  changed(0);
  announce('Opened.');
}

async function openFile(file) {
  setState('working');
  const bytes = new Uint8Array(await file.arrayBuffer());
  const zip = bytes[0] === 0x50 && bytes[1] === 0x4b;
  const kind = zip ? 'zip' : 'saver';
  loadProject(await call('openProject', { kind, bytes, fileName: file.name }, [bytes.buffer]));
}

async function openFolderFiles(list) {
  setState('working');
  const folder = {};
  const transfer = [];
  const contents = await Promise.all(list.map(({ file }) => file.arrayBuffer()));
  for (const [index, { path }] of list.entries()) {
    const bytes = new Uint8Array(contents[index]);
    folder[path] = bytes;
    transfer.push(bytes.buffer);
  }
  loadProject(await call('openProject', { kind: 'folder', folder }, transfer));
}

async function filesOfHandle(handle, prefix, out) {
  for await (const [name, child] of handle.entries()) {
    if (child.kind === 'file') out.push({ path: prefix + name, file: await child.getFile() });
    else await filesOfHandle(child, `${prefix}${name}/`, out);
  }
}

// --- start -------------------------------------------------------------------------------

async function start() {
  document.getElementById('open-button').addEventListener('click', () => document.getElementById('open-input').click());
  document.getElementById('open-input').addEventListener('change', (event) => {
    const file = event.target.files[0];
    event.target.value = '';
    if (file) openFile(file);
  });
  document.getElementById('open-folder-button').addEventListener('click', async () => {
    if (window.showDirectoryPicker) {
      let handle;
      try {
        handle = await window.showDirectoryPicker();
      } catch (error) {
        return;  // the author closed the picker
      }
      const list = [];
      await filesOfHandle(handle, '', list);
      openFolderFiles(list);
    } else {
      document.getElementById('open-folder-input').click();
    }
  });
  document.getElementById('open-folder-input').addEventListener('change', (event) => {
    const list = [...event.target.files].map((file) => ({ path: file.webkitRelativePath.split('/').slice(1).join('/'), file }));
    event.target.value = '';
    openFolderFiles(list);
  });
  document.getElementById('save-project').addEventListener('click', saveProject);
  document.getElementById('download-scr').addEventListener('click', () => downloadSaver('scr'));
  document.getElementById('download-exe').addEventListener('click', () => downloadSaver('exe'));
  document.getElementById('cancel').addEventListener('click', () => call('cancel'));
  // Files dropped outside the lists would make the browser leave the page for them.
  window.addEventListener('dragover', (event) => event.preventDefault());
  window.addEventListener('drop', (event) => event.preventDefault());

  buildLists();
  try {
    const hello = await call('hello');
    await startHelpers();
    document.getElementById('version').textContent = hello.version;
    state.fields = hello.fields;
    buildForm(hello.fields);
    renderLists();
    changed();
    document.body.dataset.ready = 'true';
  } catch (error) {
    setState('failed');
    showPageMessage(`The studio's core did not start: ${error.message}`);
  }
}

start();
