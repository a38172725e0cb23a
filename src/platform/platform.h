// The platform layer in one include: window and GL context, input devices, clock, sound and the
// wave reader. Only src/platform/ includes SDL; nothing here exposes an SDL type.
#pragma once
#include "platform/clock.h"
#include "platform/display.h"
#include "platform/input.h"
#include "platform/log.h"
#include "platform/paths.h"
#include "platform/sound.h"
#include "platform/wave.h"
#include "platform/window.h"
