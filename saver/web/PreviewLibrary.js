// The preview module's imports (saver/web/PreviewHost.h): each hands its call to the
// function of the same name that the worker's script puts on the module object.
mergeInto(LibraryManager.library, {
  kp_host_put: function (rgba, x, y, width, height) {
    Module['kp_host_put'](HEAPU8.subarray(rgba, rgba + width * height * 4), x, y, width, height);
  },
  kp_host_set_timer: function (id, milliseconds) {
    return Module['kp_host_set_timer'](id, milliseconds) ? 1 : 0;
  },
  kp_host_kill_timer: function (id) {
    Module['kp_host_kill_timer'](id);
  },
  kp_host_done: function (message, result) {
    Module['kp_host_done'](message, result);
  },
  kp_host_play: function (voice, id, samples, frames, channels, rate) {
    Module['kp_host_play'](voice, id, HEAP16.slice(samples >> 1, (samples >> 1) + frames * channels), channels, rate);
  },
  kp_host_stop: function (voice) {
    Module['kp_host_stop'](voice);
  },
  kp_host_midi_send: function (message, length, at) {
    Module['kp_host_midi_send'](HEAPU8.slice(message, message + length), at);
  },
  kp_host_midi_clear: function () {
    Module['kp_host_midi_clear']();
  },
});
