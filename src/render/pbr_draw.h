// Drawing glTF's metallic-roughness materials (model/material_pbr.h) with the physically based
// programs: which program a submesh gets, and what a draw of one sends beside what every mesh
// draw sends (the maps and factors, the second vertex stream, the environment's light). A
// material without a MATERIAL_PBR never comes here: the Blinn-Phong programs draw it as before.
#pragma once
#include <string>

struct DRAW_ENTRY;
struct MATERIAL;
struct MESH;
struct SHADER_PROGRAM;
struct VIEW;

constexpr int PBR_MAPS = 10; // a material's maps, in MATERIAL_PBR's order
// Texture units of the physically based programs: the maps, then the environment's.
enum {
    PBR_UNIT_MAPS = 0,
    PBR_UNIT_ENVIRONMENT = PBR_UNIT_MAPS + PBR_MAPS,
    PBR_UNIT_BRDF_TABLE,
};

// The physically based program for a material (the layered one where it has a clear coat,
// specular maps, an occlusion image apart from metallic-roughness or a colour map GL cannot
// decode from sRGB), built by build_programs; null when the material has no MATERIAL_PBR.
SHADER_PROGRAM *pbr_program_for(const MATERIAL *material, bool gpu_skinned);
// Gives a queued entry its program: the physically based one for a glTF material's triangles, the
// fallback otherwise; a BLEND material's entry goes to the transparent list.
void choose_mesh_program(DRAW_ENTRY *entry, SHADER_PROGRAM *fallback, bool gpu_skinned);
// After the material, matrices and vertex layout of a draw: its material's factors and maps, the
// tangents and colours of the mesh's second stream (constants when it has none), and the
// environment. Maps are left out when the view shows no textures. Nothing for a material
// without a MATERIAL_PBR.
void apply_pbr_material(const VIEW &view, const DRAW_ENTRY &entry);
// The upload pass: the second vertex stream's GL buffer.
void upload_vertex_extras(MESH *mesh);

// Which of the program set's programs are physically based, and how: the base pair, or the
// layered pair that also draws a clear coat, the specular extension's maps, an occlusion image of
// its own and colour maps the shader decodes one by one.
enum class PBR_KIND {
    NONE,
    BASE,
    LAYERED
};
// What a program of that kind is built with: nothing for NONE; PHYSICALLY_BASED (the second
// vertex stream, the tangent frame), PBR_LAYERS for LAYERED, DECODE_SRGB for BASE where GL cannot
// decode sRGB textures, and where float textures are missing the environment's RGBM range.
std::string pbr_definitions(PBR_KIND kind);
void set_pbr_sampler_units(SHADER_PROGRAM *program); // after each link; nothing for other programs
