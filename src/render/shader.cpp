#include "render/shader.h"

#include <GL/glew.h>

#include <algorithm>
#include <cstdio>
#include <utility>

#include "gpu/state_cache.h"
#include "platform/log.h"
#include "render/pbr_draw.h"
#include "render/shader_source.h"

// Null until build_programs runs. A reload keeps these pointers and changes the records behind
// them.
SHADER_PROGRAM *static_mesh_program = nullptr;
SHADER_PROGRAM *sprite_program = nullptr;
SHADER_PROGRAM *primitive_program = nullptr;
SHADER_PROGRAM *skinned_mesh_program = nullptr;
SHADER_PROGRAM *line_batch_program = nullptr;

constexpr int MAX_LINK_LOG = 2048;

// GL ignores uniform uploads to location -1, so setting uniforms of a program that never linked
// does nothing. The three arrays have no initialisers in the struct, hence the loops.
SHADER_PROGRAM::SHADER_PROGRAM() {
    for (auto &light : light_uniforms)
        for (int32_t &location : light) location = -1;
    for (int32_t &location : material_uniforms) location = -1;
    for (int32_t &location : matrix_uniforms) location = -1;
}

SHADER_PROGRAM::~SHADER_PROGRAM() {
    // The head moves on before each delete, because next lies inside the record being freed.
    while (stages) {
        SHADER_SOURCE *stage = stages;
        stages = stage->next;
        delete stage;
    }
}

// Walks to the null link at the end, so stages keep the order of the calls. The link warning and
// program_reload rely on it: they take the first stage as the vertex one and the second as the
// fragment one.
static SHADER_SOURCE *append_stage(SHADER_PROGRAM *program, uint32_t type) {
    SHADER_SOURCE *stage = new SHADER_SOURCE;
    stage->type = type;
    SHADER_SOURCE **link = &program->stages;
    while (*link) link = &(*link)->next;
    *link = stage;
    program->stage_count++;
    return stage;
}

static bool assemble_stage(SHADER_SOURCE *stage, const char *path, const std::string &definitions) {
    stage->path = path;
    if (!assemble_shader_source(stage->source, path, definitions)) return false;
    stage->shader = glCreateShader(stage->type);
    if (stage->shader == 0) return false;
    const GLchar *text = stage->source.c_str();
    glShaderSource(stage->shader, 1, &text, nullptr);
    return true;
}

// The first line of a GL log, for the one-line warning; the whole log stays on the record.
static std::string first_line(const std::string &log) { return log.substr(0, log.find('\n')); }

static bool compile_stage(SHADER_SOURCE *stage) {
    if (stage->shader == 0) return false;
    glCompileShader(stage->shader);
    GLint status = GL_FALSE;
    GLint log_length = 0;
    glGetShaderiv(stage->shader, GL_COMPILE_STATUS, &status);
    glGetShaderiv(stage->shader, GL_INFO_LOG_LENGTH, &log_length);
    stage->info_log.clear();
    // The length GL reports counts the terminating zero, so 1 means an empty log. The string is
    // made that long and then cut to the count written, which leaves the zero out: 120 reported,
    // 119 kept.
    if (log_length > 1) {
        stage->info_log.resize(static_cast<size_t>(log_length));
        GLsizei written = 0;
        glGetShaderInfoLog(stage->shader, log_length, &written, &stage->info_log[0]);
        stage->info_log.resize(static_cast<size_t>(written));
    }
    if (status == GL_FALSE) {
        log_warning("shader", "%s: compile failed: %s", stage->path.c_str(), first_line(stage->info_log).c_str());
        glDeleteShader(stage->shader);
        // glDeleteShader ignores 0, so program_destroy can pass over this stage later without
        // deleting the same name twice.
        stage->shader = 0;
        return false;
    }
    return true;
}

static void look_up_locations(SHADER_PROGRAM *p) {
    p->joint_indices_attribute = glGetAttribLocation(p->program, "joint_indices");
    p->joint_weights_attribute = glGetAttribLocation(p->program, "joint_weights");
    p->line_matrix_attribute = glGetAttribLocation(p->program, "line_matrix");

    static const struct {
        int field;
        const char *member;
    } LIGHT_MEMBERS[] = {
        {LIGHT_UNIFORM_TYPE, "type"},
        {LIGHT_UNIFORM_DIFFUSE, "diffuse"},
        {LIGHT_UNIFORM_POSITION, "position"},
        {LIGHT_UNIFORM_DIRECTION, "direction"},
        {LIGHT_UNIFORM_ATTENUATION_START, "attenuation_start"},
        {LIGHT_UNIFORM_ATTENUATION_END, "attenuation_end"},
        {LIGHT_UNIFORM_HOTSPOT_BEAM, "hotspot_beam"},
        {LIGHT_UNIFORM_FALLOFF, "falloff"},
        {LIGHT_UNIFORM_INVERSE_SQUARE, "inverse_square"},
    };
    for (int i = 0; i < SHADER_LIGHTS; i++) {
        for (const auto &member : LIGHT_MEMBERS) {
            char name[64];
            snprintf(name, sizeof name, "g_Lights[%d].%s", i, member.member);
            p->light_uniforms[i][member.field] = glGetUniformLocation(p->program, name);
        }
    }

    auto location = [p](const char *name) { return glGetUniformLocation(p->program, name); };
    int32_t *material = p->material_uniforms;
    material[MATERIAL_UNIFORM_EMISSION] = location("g_DatosMaterial.emission");
    material[MATERIAL_UNIFORM_SPECULAR] = location("g_DatosMaterial.specular");
    material[MATERIAL_UNIFORM_TRANSPARENCY] = location("g_DatosMaterial.transparency");
    material[MATERIAL_UNIFORM_NUM_TEXTURES] = location("g_DatosMaterial.numTextures");
    material[MATERIAL_UNIFORM_OFFSET0] = location("g_DatosMaterial.offset_animacion0");
    material[MATERIAL_UNIFORM_OFFSET1] = location("g_DatosMaterial.offset_animacion1");
    material[MATERIAL_UNIFORM_DIFFUSE] = location("g_DatosMaterial.diffuse");
    material[MATERIAL_UNIFORM_SHININESS] = location("g_DatosMaterial.shininess");
    int32_t *matrix = p->matrix_uniforms;
    matrix[MATRIX_UNIFORM_MODEL_VIEW_PROJECTION] = location("ModelViewProjectionMatrix");
    matrix[MATRIX_UNIFORM_PROJECTION] = location("ProjectionMatrix");
    matrix[MATRIX_UNIFORM_WORLD] = location("WorldMatrix");
    matrix[MATRIX_UNIFORM_NORMAL] = location("NormalMatrix");
    matrix[MATRIX_UNIFORM_CAMERA_POSITION] = location("posicion_camara_world");
    matrix[MATRIX_UNIFORM_AMBIENT] = location("g_LightModel.ambient");
}

// Stops at the first stage that fails: a broken vertex stage leaves the fragment stage uncompiled,
// with an empty log.
static bool link_program(SHADER_PROGRAM *p) {
    for (SHADER_SOURCE *stage = p->stages; stage; stage = stage->next)
        if (!compile_stage(stage)) return false;
    for (SHADER_SOURCE *stage = p->stages; stage; stage = stage->next) glAttachShader(p->program, stage->shader);
    glLinkProgram(p->program);
    GLint status = GL_FALSE;
    glGetProgramiv(p->program, GL_LINK_STATUS, &status);
    // Read before the status is checked, so that warnings given by a successful link are kept too.
    // GL counts the terminating zero in the buffer size, so at most 2047 characters survive.
    p->link_log.resize(MAX_LINK_LOG);
    GLsizei written = 0;
    glGetProgramInfoLog(p->program, MAX_LINK_LOG, &written, &p->link_log[0]);
    p->link_log.resize(static_cast<size_t>(written));
    if (status == GL_FALSE) {
        log_warning("shader", "%s + %s: link failed: %s", p->stages->path.c_str(), p->stages->next->path.c_str(),
                    first_line(p->link_log).c_str());
        return false;
    }
    look_up_locations(p);
    return true;
}

SHADER_PROGRAM *build_program(const char *vertex_path, const char *fragment_path, const std::string &definitions) {
    SHADER_PROGRAM *p = new SHADER_PROGRAM;
    p->definitions = definitions;
    p->program = glCreateProgram();
    SHADER_SOURCE *vertex = append_stage(p, GL_VERTEX_SHADER);
    SHADER_SOURCE *fragment = append_stage(p, GL_FRAGMENT_SHADER);
    assemble_stage(vertex, vertex_path, definitions);
    assemble_stage(fragment, fragment_path, definitions);
    p->linked = link_program(p);
    if (p->linked) {
        // Bound behind the cache's back: the cache must not believe its program is still bound.
        glUseProgram(p->program);
        render_state.current_program = nullptr;
        for (int unit = 0; unit < 2; unit++) {
            char name[32];
            snprintf(name, sizeof name, "shader_texture_ids[%d]", unit);
            GLint location = glGetUniformLocation(p->program, name);
            if (location != -1) glUniform1i(location, unit);
        }
        set_pbr_sampler_units(p);
    }
    return p;
}

static const struct {
    SHADER_PROGRAM **program;
    const char *vertex, *fragment;
    PBR_KIND kind; // the physically based ones are built with pbr_definitions(kind)
} PROGRAM_FILES[] = {
    {&static_mesh_program, "shaders/static_meshes_vs.glsl", "shaders/default_fs.glsl", PBR_KIND::NONE},
    {&sprite_program, "shaders/sprite3d_vs.glsl", "shaders/sprite3d_fs.glsl", PBR_KIND::NONE},
    {&primitive_program, "shaders/3d_primitives_vs.glsl", "shaders/3d_primitives_fs.glsl", PBR_KIND::NONE},
    {&skinned_mesh_program, "shaders/skinned_meshes_vs.glsl", "shaders/default_fs.glsl", PBR_KIND::NONE},
    {&line_batch_program, "shaders/3d_line_batches_vs.glsl", "shaders/3d_primitives_fs.glsl", PBR_KIND::NONE},
    {&pbr_static_program, "shaders/static_meshes_vs.glsl", "shaders/pbr_fs.glsl", PBR_KIND::BASE},
    {&pbr_skinned_program, "shaders/skinned_meshes_vs.glsl", "shaders/pbr_fs.glsl", PBR_KIND::BASE},
    {&pbr_layered_static_program, "shaders/static_meshes_vs.glsl", "shaders/pbr_fs.glsl", PBR_KIND::LAYERED},
    {&pbr_layered_skinned_program, "shaders/skinned_meshes_vs.glsl", "shaders/pbr_fs.glsl", PBR_KIND::LAYERED},
};

void build_programs() {
    for (const auto &files : PROGRAM_FILES)
        *files.program = build_program(files.vertex, files.fragment, pbr_definitions(files.kind));
}

std::vector<std::string> program_set_files() {
    std::vector<std::string> files;
    for (const auto &program : PROGRAM_FILES)
        for (const char *file : {program.vertex, program.fragment})
            if (std::find(files.begin(), files.end(), file) == files.end()) files.push_back(file);
    return files;
}

std::array<SHADER_PROGRAM *, PROGRAM_SET_SIZE> program_set() {
    return {static_mesh_program,        sprite_program,     primitive_program,   skinned_mesh_program,
            line_batch_program,         pbr_static_program, pbr_skinned_program, pbr_layered_static_program,
            pbr_layered_skinned_program};
}

// Everything but the GL objects' owner changes hands: the record stays where the materials,
// sprites and fonts point, and takes the fresh program's objects and locations.
static void exchange_programs(SHADER_PROGRAM *a, SHADER_PROGRAM *b) {
    std::swap(a->program, b->program);
    // The shader objects must move together with the program: afterwards b holds the old ones, and
    // destroying b frees them.
    std::swap(a->stages, b->stages);
    std::swap(a->stage_count, b->stage_count);
    std::swap(a->joint_indices_attribute, b->joint_indices_attribute);
    std::swap(a->joint_weights_attribute, b->joint_weights_attribute);
    std::swap(a->line_matrix_attribute, b->line_matrix_attribute);
    // Locations belong to one linked program, and a new link may number the same names
    // differently, so the name cache travels with its program.
    std::swap(a->uniform_cache, b->uniform_cache);
    std::swap(a->light_uniforms, b->light_uniforms);
    std::swap(a->material_uniforms, b->material_uniforms);
    std::swap(a->matrix_uniforms, b->matrix_uniforms);
    std::swap(a->sent, b->sent); // the fresh program holds none of the values the old one was sent
    std::swap(a->camera_uniforms_pending, b->camera_uniforms_pending);
    std::swap(a->linked, b->linked);
    std::swap(a->link_log, b->link_log);
}

bool program_reload(SHADER_PROGRAM *program) {
    if (!program || !program->stages || !program->stages->next) return false;
    file_cache_release(); // the files may have changed since they were read
    SHADER_PROGRAM *fresh =
        build_program(program->stages->path.c_str(), program->stages->next->path.c_str(), program->definitions);
    const bool linked = fresh->linked;
    if (linked) {
        exchange_programs(program, fresh);
        program->camera_uniforms_pending = true;
        if (render_state.current_program == program) render_state.current_program = nullptr; // bind it again
    }
    program_destroy(fresh);
    return linked;
}

int reload_programs() {
    int failed = 0;
    // Goes on after a failure, adding 1 for each false; a null pointer in the set counts as one
    // too. Every reload empties the file cache, so a file shared by two programs is read again for
    // each.
    for (SHADER_PROGRAM *program : program_set()) failed += !program_reload(program);
    return failed;
}

void program_destroy(SHADER_PROGRAM *program) {
    if (!program) return;
    if (render_state.current_program == program) render_state.current_program = nullptr;
    // A shader still attached is only marked here and goes when glDeleteProgram detaches it. The
    // loop has to come before the delete, whose destructor frees the stage records.
    for (SHADER_SOURCE *stage = program->stages; stage; stage = stage->next) glDeleteShader(stage->shader);
    glDeleteProgram(program->program);
    delete program;
}

void use_program(SHADER_PROGRAM *program) {
    if (render_state.current_program == program) return;
    render_state.current_program = program;
    // Makes the next name search start at entry 0, so a draw that asks for its uniforms in the
    // order they were first cached finds each at the first comparison.
    program->uniform_cache.last_hit = -1;
    program->camera_uniforms_pending = true;
    glUseProgram(program->program);
}

void forget_current_program() { render_state.current_program = nullptr; }

// Searches in a ring from the entry after the last hit, which suits callers that repeat the same
// names in the same order. With used = 3 and last_hit = 1 it tries 2, 0, 1; examined ends the
// search after one round.
int32_t uniform_location(SHADER_PROGRAM *program, const char *name) {
    UNIFORM_CACHE &cache = program->uniform_cache;
    int32_t index = cache.last_hit;
    for (int32_t examined = 0; examined < cache.used; examined++) {
        index = index + 1 < cache.used ? index + 1 : 0;
        if (cache.entries[index].name == name) {
            cache.last_hit = index;
            return cache.entries[index].location;
        }
    }
    int32_t location = glGetUniformLocation(program->program, name);
    // A location of -1 is cached as well, so a name the program lacks costs one query. No entry is
    // ever evicted, and adding one leaves last_hit where it was.
    if (cache.used < UNIFORM_CACHE_SIZE) {
        UNIFORM_CACHE_ENTRY &entry = cache.entries[cache.used++];
        entry.name = name;
        entry.location = location;
    }
    return location;
}
