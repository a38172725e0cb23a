/*
 * Defines the program-wide pointer to the display record, null at first.
 */
#include "platform/display.h"

DISPLAY_INFO *display_info = nullptr;
