#pragma once
// What the preview module asks of the page's worker (saver/web/PreviewLibrary.js hands
// each call to the function of the same name on the module object, which the worker's
// script sets): the canvas, the timers and the sound. kp_host_pause suspends the C++ call
// under way (Asyncify) and resumes it when the pause is over.

#include <cstdint>

extern "C" {

// Puts the RGBA rectangle at `rgba` (width * height * 4 bytes) on the canvas at (x, y).
void kp_host_put(const uint8_t* rgba, int32_t x, int32_t y, int32_t width, int32_t height);
// Waits `milliseconds` without holding the worker's event loop.
void kp_host_pause(int32_t milliseconds);
// A periodic timer with the window timer's id; setting a running one again restarts it.
// 1 when it runs.
int32_t kp_host_set_timer(uint32_t id, uint32_t milliseconds);
void kp_host_kill_timer(uint32_t id);

}
