// Start-up before the engine: the platform with the window, input records and sound, the step
// clock, then the input timer.
#pragma once
#include <string>
#include <vector>

#include "runtime/options.h"

// False when there is no window with a GL context ("Window Creation Failed!" has been shown).
// Without sound_effects the effect voices and sfx.wav are left alone (a program that plays none).
bool platform_init(const APP_OPTIONS &options, bool sound_effects = true);
void input_init(); // quit flag, click-guard timer

// Every program's start-up from its read command line to the renderer (engine_open's, the demo's,
// view's): the picture and capture paths made absolute, the resource directory entered (shaders/
// and also_needed; package is the calling program's, runtime/resources.h), the start-up phases
// begun, the step clock, platform_init, input_init. A run that renders headless for want of a
// display and has no --frames says so in one line, as it would otherwise run silently forever.
// False when it cannot start (one line said why): main returns 1.
bool engine_enter(const char *name, APP_OPTIONS *options, bool sound_effects,
                  const std::vector<std::string> &also_needed, const char *package);
