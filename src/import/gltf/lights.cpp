// KHR_lights_punctual: the document's lights, and each node's on its model in the engine's LIGHT
// fields. Colour and intensity stay apart (the drawing takes their product as the light's
// irradiance, over the distance squared for a point or spot light, whose range ends its reach);
// the spot's cones, half-angles in radians here, are whole cones in degrees there.
#include <cmath>

#include "import/gltf/json_values.h"
#include "model/model.h"

void parse_lights(GLTF_IMPORT &in, JSON value) {
    const WHERE top{"KHR_lights_punctual"};
    json_fields(value, top, "KHR_lights_punctual", [&](std::string_view key, JSON field) {
        if (key != "lights") return;
        for (JSON element : json_array(field, top, key)) {
            const WHERE where{"light", (int64_t)in.document.lights.size()};
            GLTF_LIGHT &light = in.document.lights.emplace_back();
            json_fields(element, where, "light", [&](std::string_view name, JSON member) {
                if (name == "type")
                    light.type = json_string(member, where, name);
                else if (name == "color")
                    json_floats(member, where, name, light.color, 3);
                else if (name == "intensity")
                    light.intensity = (float)json_number(member, where, name);
                else if (name == "range")
                    light.range = (float)json_number(member, where, name);
                else if (name == "spot")
                    json_fields(member, where, name, [&](std::string_view cone, JSON angle) {
                        if (cone == "innerConeAngle")
                            light.inner_cone = (float)json_number(angle, where, cone);
                        else if (cone == "outerConeAngle")
                            light.outer_cone = (float)json_number(angle, where, cone);
                    });
            });
        }
    });
}

void import_node_light(GLTF_IMPORT &in, MODEL3D *model, int64_t node_index) {
    const GLTF_LIGHT &from = in.document.lights[(size_t)in.document.nodes[(size_t)node_index].light];
    const int type = from.type == "directional" ? LIGHT_TYPE_DIRECTIONAL
                     : from.type == "point"     ? LIGHT_TYPE_POINT
                     : from.type == "spot"      ? LIGHT_TYPE_SPOT
                                                : LIGHT_TYPE_NONE;
    if (type == LIGHT_TYPE_NONE) {
        gltf_warn(in, "lights of a type other than directional, point or spot are left out");
        return;
    }
    model->light = new MODEL_LIGHT;
    LIGHT &shape = model->light->shape;
    shape.type = type;
    for (int i = 0; i < 3; i++) shape.color[i] = std::fmax(from.color[i], 0.0f);
    shape.color[3] = 1;
    shape.intensity = std::fmax(from.intensity, 0.0f);
    shape.inverse_square = type != LIGHT_TYPE_DIRECTIONAL;
    if (shape.inverse_square && from.range > 0) shape.attenuation_end = from.range;
    if (type == LIGHT_TYPE_SPOT) {
        const float degrees = float(360 / M_PI); // a half-angle in radians to a whole cone in degrees
        shape.hotspot_beam = std::fmax(from.inner_cone, 0.0f) * degrees;
        shape.falloff = std::fmax(from.outer_cone, 0.0f) * degrees;
    }
}
