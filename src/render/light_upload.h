// The lit world's ambient colour and lights, as a view carries them, sent to the programs that
// read them. A program keeps its uniforms across switches, so the frame sends them once
// (draw_world) rather than every draw or every switch; slots without a light get type
// LIGHT_TYPE_NONE.
#pragma once

struct RENDER_WORLD;
struct SHADER_PROGRAM;
struct VIEW;

// Makes the program current and sends the view's ambient colour and lights to it.
void upload_lights(SHADER_PROGRAM *program, const VIEW &view);
// upload_lights for every program of the set that has a light or ambient uniform. Nothing at all
// for a view that is not lit.
void upload_view_lights(const VIEW &view);
// The same for a world's own lights, seen through no camera. Nothing at all without a world.
void upload_world_lights(const RENDER_WORLD *world);
