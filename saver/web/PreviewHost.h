#pragma once
// What the preview module asks of the page's worker (saver/web/PreviewLibrary.js hands
// each call to the function of the same name on the module object, which the worker's
// script sets): the canvas, the timers, the sound, the MIDI output, and the end of each window message.

#include <cstdint>

extern "C" {

// Puts the RGBA rectangle at `rgba` (width * height * 4 bytes) on the canvas at (x, y).
void kp_host_put(const uint8_t* rgba, int32_t x, int32_t y, int32_t width, int32_t height);
// A periodic timer with the window timer's id; setting a running one again restarts it.
// 1 when it runs.
int32_t kp_host_set_timer(uint32_t id, uint32_t milliseconds);
void kp_host_kill_timer(uint32_t id);
// The window thread has handled the message kp_post gave it; `result` is the message's
// answer (the package's status for an open, else 0).
void kp_host_done(int32_t message, int32_t result);
// Sound: a buffer of 16-bit samples to play after those before it, on voice `voice` (0
// the tracks' wave device, 1 the clips); the worker calls kp_played(voice, id) once it
// has played. `rate` and `channels` describe the samples.
void kp_host_play(int32_t voice, uint32_t id, const int16_t* samples, uint32_t frames, int32_t channels,
                  uint32_t rate);
// Drops everything the voice has queued and not yet played (no kp_played for it).
void kp_host_stop(int32_t voice);
// MIDI: one short message to the page's MIDI output, to sound at `at` (the worker's
// performance.now() milliseconds), and the output's pending messages dropped.
void kp_host_midi_send(const uint8_t* message, uint32_t length, double at);
void kp_host_midi_clear();

}
