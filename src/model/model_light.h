// A light a node carries (glTF's KHR_lights_punctual): what the file gives, in the LIGHT fields the
// engine draws with. It shines down the node's -Z from the node's origin; when the tree enters a
// world it becomes one of the world's lights (render/node_lights.h), placed from the node each frame.
#pragma once
#include "scene/scene.h"

struct MODEL_LIGHT {
    LIGHT shape;             // type, colour, intensity, attenuation and cones; position and target unused
    LIGHT *placed = nullptr; // the world's light made from it; none outside a world or past MAX_LIGHTS
};
