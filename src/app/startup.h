// Start-up before the engine: the platform with the window, input records and sound, the step
// clock, then the input timer.
#pragma once
#include "app/options.h"

// False when there is no window with a GL context ("Window Creation Failed!" has been shown).
bool platform_init(const APP_OPTIONS &options);
void input_init(); // quit flag, click-guard timer, the camera controller's cursor flag
