// KHR_lights_punctual: a node's light from the engine's LIGHT fields, the inverse of the reader's
// (colour and intensity apart, the range from the end of a falling-off light's reach, the spot's
// whole cones in degrees as half-angles in radians). Lights alike are written once.
#include <algorithm>
#include <cmath>

#include "export/gltf/export_local.h"
#include "model/model_light.h"

int write_light(GLTF_EXPORT &ex, const MODEL_LIGHT &light) {
    const LIGHT &shape = light.shape;
    const char *type = shape.type == LIGHT_TYPE_DIRECTIONAL ? "directional"
                       : shape.type == LIGHT_TYPE_POINT     ? "point"
                       : shape.type == LIGHT_TYPE_SPOT      ? "spot"
                                                            : nullptr;
    if (!type) {
        export_warn(ex, "lights of a type other than directional, point or spot are left out");
        return -1;
    }
    // glTF's colour lies in [0, 1]: a brighter one gives its excess to the intensity, whose product
    // with it is what the light sheds.
    float color[3], intensity = std::isfinite(shape.intensity) ? std::max(shape.intensity, 0.0f) : 0;
    for (int i = 0; i < 3; i++) color[i] = std::isfinite(shape.color[i]) ? std::max(shape.color[i], 0.0f) : 0;
    const float brightest = std::max({color[0], color[1], color[2]});
    if (brightest > 1) {
        for (float &c : color) c /= brightest;
        intensity *= brightest;
    }
    JSON_OUT json;
    json_open_object(json);
    json_string(json, "type", type);
    if (color[0] != 1 || color[1] != 1 || color[2] != 1) json_floats(json, "color", color, 3);
    if (intensity != 1) json_float(json, "intensity", intensity);
    if (shape.type != LIGHT_TYPE_DIRECTIONAL && shape.inverse_square && shape.attenuation_end > 0 &&
        std::isfinite(shape.attenuation_end))
        json_float(json, "range", shape.attenuation_end);
    if (shape.type == LIGHT_TYPE_SPOT) {
        // The reader's factor divided out, in double: the float nearest the quotient.
        const double degrees = float(360 / M_PI);
        const float outer_read = float(shape.falloff / degrees), inner_read = float(shape.hotspot_beam / degrees);
        const float quarter_turn = std::nextafter(float(M_PI / 2), 0.0f); // the float nearest pi / 2 is past it
        // The extension wants 0 <= inner < outer <= pi / 2.
        const float outer =
            std::clamp(std::isfinite(outer_read) ? outer_read : quarter_turn, std::nextafter(0.0f, 1.0f), quarter_turn);
        const float inner = std::clamp(std::isfinite(inner_read) ? inner_read : 0, 0.0f, std::nextafter(outer, 0.0f));
        if (outer != outer_read || inner != inner_read)
            export_warn(ex, "a spot light's cones are brought inside the half-angles glTF allows");
        json_open_object(json, "spot");
        if (inner != 0) json_float(json, "innerConeAngle", inner);
        if (outer != float(M_PI / 4)) json_float(json, "outerConeAngle", outer);
        json_close_object(json);
    }
    json_close_object(json);
    ex.extensions.insert("KHR_lights_punctual");
    const auto found = ex.light_of.find(json.text);
    if (found != ex.light_of.end()) return found->second;
    if (ex.lights.count == 0) json_open_array(ex.lights.json);
    json_raw(ex.lights.json, nullptr, json.text);
    return ex.light_of[json.text] = ex.lights.count++;
}
