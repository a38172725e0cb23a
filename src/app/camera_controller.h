// The demo's camera: flies the application camera on a fixed orbit, keeps the current camera aimed
// at the teapot, nudges it along its own axes while keys or the pad are held, captures the cursor
// while the left button is held and turns a right click into a capture request.
#pragma once

struct CAMERA_CONTROLLER {
    float orbit_time = 3.14159f;
    int capture_x = -1; // client position where the left button went down; -1: no capture
    int capture_y = -1;
    bool cursor_shown = true;
};

extern CAMERA_CONTROLLER camera_controller;

void camera_controller_step(); // once per update step, before the teapot moves
