// Shared by the fragment shaders: the uniform records the engine fills and the lighting and
// texturing of a surface point. The engine's define block (light types, MAX_LIGHTS, texture
// count) comes before this text.

struct Light {
    int type;
    vec3 diffuse;            // colour x intensity
    vec3 position;           // point and spot lights
    vec3 direction;          // unit vector from the target towards the light; may be zero
    float attenuation_start; // full light up to this distance
    float attenuation_end;   // no light from this distance on
    float hotspot_beam;      // spot cone of full light, half angle in degrees
    float falloff;           // spot cone edge, half angle in degrees
    int inverse_square;      // 1: falls off as glTF's lights do (attenuation_end their range)
};

struct LightModel {
    vec3 ambient;
};

struct DatosMaterial {
    vec3 emission;
    vec3 specular;
    vec4 diffuse;    // multiplies the textured surface
    float shininess; // exponent of the highlights
    float transparency; // alpha
    int numTextures;
    vec2 offset_animacion0;
    vec2 offset_animacion1;
};

uniform Light g_Lights[MAX_LIGHTS];
uniform LightModel g_LightModel;
uniform DatosMaterial g_DatosMaterial;
uniform sampler2D shader_texture_ids[NUMERO_MAXIMO_TEXTURAS_POR_MATERIAL];
uniform vec3 posicion_camara_world; // the camera stores its position negated: the eye is at minus this

// The engine's lights fade linearly between start and end (not at all without an end); a glTF
// file's lights fall off with the square of the distance, windowed to nothing at their range.
float light_attenuation(Light light, float distance)
{
    if (light.inverse_square != 0) {
        float window = 1.0;
        if (light.attenuation_end > 0.0)
            window = clamp(1.0 - pow(distance / light.attenuation_end, 4.0), 0.0, 1.0);
        return window / max(distance * distance, 1e-8);
    }
    if (light.attenuation_end <= light.attenuation_start)
        return 1.0;
    return clamp((light.attenuation_end - distance) / (light.attenuation_end - light.attenuation_start), 0.0, 1.0);
}

// 1 inside the hotspot cone, 0 outside the falloff cone, smooth between.
float spot_cone(vec3 to_light, vec3 direction, float hotspot_beam, float falloff)
{
    float cos_angle = dot(to_light, direction);
    float cos_inner = cos(radians(min(hotspot_beam, falloff)));
    float cos_outer = cos(radians(max(hotspot_beam, falloff)));
    if (cos_inner <= cos_outer)
        return cos_angle >= cos_outer ? 1.0 : 0.0;
    return smoothstep(cos_outer, cos_inner, cos_angle);
}

// Whether slot i holds a light; if so, the unit vector from point towards it (zero for a light at
// the point, or a directional one without a direction) and the share of it that reaches the point
// (distance falloff, spot cone).
bool light_reaches(int i, vec3 point, out vec3 to_light, out float amount)
{
    int type = g_Lights[i].type;
    to_light = g_Lights[i].direction;
    amount = 1.0;
    if (type != LIGHT_TYPE_POINT && type != LIGHT_TYPE_SPOT && type != LIGHT_TYPE_DIRECTIONAL)
        return false;
    if (type != LIGHT_TYPE_DIRECTIONAL) {
        vec3 offset = g_Lights[i].position - point;
        float distance = length(offset);
        to_light = distance > 0.0 ? offset / distance : vec3(0.0);
        amount = light_attenuation(g_Lights[i], distance);
        if (type == LIGHT_TYPE_SPOT)
            amount *= spot_cone(to_light, g_Lights[i].direction, g_Lights[i].hotspot_beam, g_Lights[i].falloff);
    }
    return true;
}

// Ambient plus the diffuse light of every active light in diffuse; their highlights in specular.
void surface_lighting(vec3 point, vec3 normal, out vec3 diffuse, out vec3 specular)
{
    diffuse = g_LightModel.ambient;
    specular = vec3(0.0);
    vec3 to_eye = -posicion_camara_world - point;
    float eye_distance = length(to_eye);
    if (eye_distance > 0.0)
        to_eye /= eye_distance;
    for (int i = 0; i < MAX_LIGHTS; i++) {
        vec3 to_light;
        float amount;
        if (!light_reaches(i, point, to_light, amount))
            continue;
        float lambert = max(dot(normal, to_light), 0.0);
        diffuse += g_Lights[i].diffuse * (lambert * amount);
#ifdef ACTIVAR_SPECULAR
        vec3 halfway = to_light + to_eye;
        float halfway_length = length(halfway);
        if (lambert > 0.0 && halfway_length > 0.0)
            specular += g_Lights[i].diffuse * (pow(max(dot(normal, halfway / halfway_length), 0.0), g_DatosMaterial.shininess) * amount);
#endif
    }
}

// The product of the material's textures (none: white), each shifted by its animation offset.
vec4 material_texture(vec2 uv0, vec2 uv1)
{
    vec4 color = vec4(1.0);
#ifdef ACTIVAR_TEXTURA
#if ANIMACION_DE_TEXTURA_ACTIVA
    uv0 += g_DatosMaterial.offset_animacion0;
    uv1 += g_DatosMaterial.offset_animacion1;
#endif
    if (g_DatosMaterial.numTextures >= 1)
        color *= texture2D(shader_texture_ids[0], uv0);
    if (g_DatosMaterial.numTextures >= 2)
        color *= texture2D(shader_texture_ids[1], uv1);
#endif
    return color;
}
