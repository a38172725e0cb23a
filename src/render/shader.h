// Shader programs: each linked GLSL program with the locations of every attribute and uniform
// the engine sets, looked up once after linking; a small per-program cache for uniforms
// addressed by computed names; and the program switch. The program set is built once by
// renderer_init and lives for the whole run.
// Compile and link logs are kept on the records (for tests and diagnostics); drawing goes on
// with a program that failed, whose locations then all stay -1.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "scene/scene.h"

struct SHADER_SOURCE {
    std::string source;  // define block, file text, includes resolved
    uint32_t type = 0;   // GL_VERTEX_SHADER or GL_FRAGMENT_SHADER
    uint32_t shader = 0; // GL shader object; 0 until created
    SHADER_SOURCE *next = nullptr;
    std::string path;     // the file it came from
    std::string info_log; // the compile log as GL gave it
};

constexpr int UNIFORM_CACHE_SIZE = 150; // names kept; lookups past it ask GL every time

struct UNIFORM_CACHE_ENTRY {
    int32_t location = -1;
    std::string name;
};

struct UNIFORM_CACHE {
    UNIFORM_CACHE_ENTRY entries[UNIFORM_CACHE_SIZE];
    int32_t used = 0;
    int32_t last_hit = -1;
};

// Positions in SHADER_PROGRAM::light_uniforms[light].
enum {
    LIGHT_UNIFORM_DIFFUSE = 0,
    LIGHT_UNIFORM_ATTENUATION_START,
    LIGHT_UNIFORM_POSITION,
    LIGHT_UNIFORM_ATTENUATION_END,
    LIGHT_UNIFORM_DIRECTION,
    LIGHT_UNIFORM_HOTSPOT_BEAM,
    LIGHT_UNIFORM_FALLOFF,
    LIGHT_UNIFORM_TYPE,
    LIGHT_UNIFORM_INVERSE_SQUARE,
    LIGHT_UNIFORM_COUNT
};
// Positions in SHADER_PROGRAM::material_uniforms.
enum {
    MATERIAL_UNIFORM_SPECULAR = 0,
    MATERIAL_UNIFORM_EMISSION,
    MATERIAL_UNIFORM_TRANSPARENCY,
    MATERIAL_UNIFORM_NUM_TEXTURES,
    MATERIAL_UNIFORM_OFFSET0,
    MATERIAL_UNIFORM_OFFSET1,
    MATERIAL_UNIFORM_DIFFUSE,
    MATERIAL_UNIFORM_SHININESS,
    MATERIAL_UNIFORM_COUNT
};
// Positions in SHADER_PROGRAM::matrix_uniforms.
enum {
    MATRIX_UNIFORM_NORMAL = 0,
    MATRIX_UNIFORM_MODEL_VIEW_PROJECTION,
    MATRIX_UNIFORM_WORLD,
    MATRIX_UNIFORM_PROJECTION,
    MATRIX_UNIFORM_CAMERA_POSITION,
    MATRIX_UNIFORM_AMBIENT,
    MATRIX_UNIFORM_COUNT
};

constexpr float DEFAULT_SHININESS = 32; // the highlight exponent of materials that give none

// The values the per-draw uniforms were last sent (render/uniform_values.h). A bit of a known
// mask marks a slot sent since the program was linked; linking sets every uniform to zero.
struct SENT_UNIFORMS {
    uint32_t material[MATERIAL_UNIFORM_COUNT][4] = {}; // bit patterns, so that -0 and NaN compare as sent
    MATRIX matrices[MATRIX_UNIFORM_COUNT];
    MATRIX normal_source; // the world matrix the normal matrix was made from
    uint32_t material_known = 0;
    uint32_t matrices_known = 0;
    uint32_t normal_source_known = 0;
};

constexpr int SHADER_LIGHTS = 5; // light slots a program has
static_assert(SHADER_LIGHTS == MAX_LIGHTS, "every light the world uploads has a slot in each program, and no more");

struct SHADER_PROGRAM {
    uint32_t program = 0;
    SHADER_SOURCE *stages = nullptr; // vertex stage, then fragment stage
    int32_t stage_count = 0;
    int32_t joint_indices_attribute = -1;
    int32_t joint_weights_attribute = -1;
    int32_t line_matrix_attribute = -1; // "line_matrix": the first of its four column locations
    UNIFORM_CACHE uniform_cache;
    int32_t light_uniforms[SHADER_LIGHTS][LIGHT_UNIFORM_COUNT];
    int32_t material_uniforms[MATERIAL_UNIFORM_COUNT];
    int32_t matrix_uniforms[MATRIX_UNIFORM_COUNT];
    SENT_UNIFORMS sent;
    bool camera_uniforms_pending = true; // the once-per-switch camera uniforms are still to be sent
    int32_t reserved = 0;
    bool linked = false;
    std::string link_log;
    std::string definitions; // put after the engine's define block in both stages
    SHADER_PROGRAM();
    SHADER_PROGRAM(const SHADER_PROGRAM &) = delete;
    SHADER_PROGRAM &operator=(const SHADER_PROGRAM &) = delete;
    ~SHADER_PROGRAM(); // the stage records; program_destroy also frees the GL objects
};

// The program set, built by renderer_init. The skinned-mesh program draws meshes skinned on the
// GPU; it shares the static meshes' fragment shader.
extern SHADER_PROGRAM *static_mesh_program;  // "shaders/static_meshes_vs.glsl" + "shaders/default_fs.glsl"
extern SHADER_PROGRAM *sprite_program;       // "shaders/sprite3d_vs.glsl" + "shaders/sprite3d_fs.glsl"
extern SHADER_PROGRAM *primitive_program;    // "shaders/3d_primitives_vs.glsl" + "shaders/3d_primitives_fs.glsl"
extern SHADER_PROGRAM *skinned_mesh_program; // "shaders/skinned_meshes_vs.glsl" + "shaders/default_fs.glsl"
// Lines with a matrix each, many to a draw: "shaders/3d_line_batches_vs.glsl" + "shaders/3d_primitives_fs.glsl"
extern SHADER_PROGRAM *line_batch_program;
// glTF's metallic-roughness materials: the mesh vertex shaders with PHYSICALLY_BASED defined + "shaders/pbr_fs.glsl";
// the layered pair also with PBR_LAYERS, for materials with a clear coat, the specular extension's maps, an
// occlusion image of its own or a colour map GL cannot decode.
extern SHADER_PROGRAM *pbr_static_program;
extern SHADER_PROGRAM *pbr_skinned_program;
extern SHADER_PROGRAM *pbr_layered_static_program;
extern SHADER_PROGRAM *pbr_layered_skinned_program;

constexpr int PROGRAM_SET_SIZE = 9;
std::array<SHADER_PROGRAM *, PROGRAM_SET_SIZE> program_set(); // the programs above, in that order

// Never null: a program whose files are missing or do not compile or link is returned all the
// same (one line on stderr says why), with every location -1. Leaves the new program bound in GL
// and the state cache with no current program.
// Definitions: lines put after the engine's define block in both stages.
SHADER_PROGRAM *build_program(const char *vertex_path, const char *fragment_path,
                              const std::string &definitions = std::string());
void build_programs(); // the program set above
// The files the program set is read from, each once, relative to the resource directory.
std::vector<std::string> program_set_files();
// Deletes the GL program and shaders, then the record; the state cache forgets it if current.
void program_destroy(SHADER_PROGRAM *program);

// Builds the program again from its files. When the new one links, the record takes it over (the
// old GL objects go); when it does not, the record keeps the program it had and the log says why.
bool program_reload(SHADER_PROGRAM *program);
int reload_programs(); // the program set; returns how many kept their previous program

// Makes P current unless it already is, with its camera uniforms pending. Uniforms keep their
// values in a program across switches: the lights, sent once a frame (render/light_upload.h), stay.
void use_program(SHADER_PROGRAM *program);
// No program is current for the cache: the next use_program binds again and sends the camera anew.
void forget_current_program();

// Location of a uniform by computed name, through the program's name cache.
int32_t uniform_location(SHADER_PROGRAM *program, const char *name);
