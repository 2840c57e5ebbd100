// The preview section of the studio page: "Show the saver" builds the .scr as the
// download would (the page's own build call) and hands it to the preview panel; a
// changed default or background then goes to the panel at once, without building the
// saver again. Uses page.js's call, state, valueOf, normaliseField, manifestText and
// announce, and preview-panel.js.
'use strict';

(function previewSection() {
  const container = document.getElementById('preview-panel');
  const showButton = document.getElementById('preview-show');
  if (!container || !showButton) return;
  let panel = null;

  function formDefaults() {
    const values = {};
    for (const field of state.fields.defaults || []) {
      const key = normaliseField(field).key;
      const value = valueOf(key);
      if (value === undefined || value === '') continue;
      values[key] = value === true ? 1 : value === false ? 0 : Number(value);
    }
    return values;
  }

  showButton.addEventListener('click', async () => {
    if (!panel) {
      panel = createPreviewPanel(container, {
        workerSource: document.getElementById('preview-worker-source').textContent,
        workletSource: document.getElementById('preview-worklet-source').textContent,
      });
    }
    await panel.ready;
    const built = await call('build', { manifest: manifestText(), keys: state.keys, form: 'scr' });
    if (!built.bytes) {
      announce('The preview shows a saver without problems: see the messages beside the files and fields.');
      return;
    }
    await panel.defaults(formDefaults());
    if (await panel.show(built.bytes)) announce(`The preview shows ${built.fileName}.`);
  });

  document.getElementById('defaults').addEventListener('change', () => { if (panel) panel.defaults(formDefaults()); });
  document.getElementById('texts').addEventListener('input', () => {
    const background = valueOf('background');
    if (panel && /^#[0-9A-Fa-f]{6}$/.test(background || '')) panel.background(background);
  });
})();
