// Start-up before the engine: the platform with the window, input records and sound, the step
// clock, then the input timer.
#pragma once
#include "runtime/options.h"

// False when there is no window with a GL context ("Window Creation Failed!" has been shown).
// Without sound_effects the effect voices and sfx.wav are left alone (a program that plays none).
bool platform_init(const APP_OPTIONS &options, bool sound_effects = true);
void input_init(); // quit flag, click-guard timer
