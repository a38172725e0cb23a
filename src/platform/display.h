// The display record: client size, 2D overlay size, clear colour and frame counter.
// Created once by create_display and read by the rest of the program for its whole run.
#pragma once

struct DISPLAY_INFO {
    float clear_color[3] = {0, 0, 0}; // alpha is always 1
    int frame_count = 0;              // presented frames
    int width = 0;                    // client size in pixels
    int height = 0;
    int virtual_width = 1024; // 2D overlay coordinate space
    int virtual_height = 768;
    int window_index = 0; // slot of the window table
    bool present = true;  // swap buffers after each frame
};

extern DISPLAY_INFO *display_info; // null until create_display
