// The import as a whole: container, document, extensions, scene, animation, then the GL side.
#include <cstring>

#include "import/gltf/gltf_local.h"
#include "model/model.h"
#include "platform/file.h"
#include "platform/log.h"

namespace {

// Extensions whose content this importer reads.
const char *const READ_EXTENSIONS[] = {"KHR_mesh_quantization",
                                       "KHR_draco_mesh_compression",
                                       "EXT_meshopt_compression",
                                       "KHR_meshopt_compression",
                                       "KHR_texture_transform",
                                       "KHR_materials_unlit",
                                       "KHR_materials_pbrSpecularGlossiness",
                                       "KHR_materials_emissive_strength",
                                       "KHR_materials_specular",
                                       "KHR_materials_ior",
                                       "KHR_materials_clearcoat",
                                       "KHR_lights_punctual"};
// Extensions a file may require that still leave a picture without them: image formats the
// engine cannot decode (their textures are left out, with a warning), and GPU instances (each node's
// mesh is drawn once, at the node, as by a reader without the extension).
const char *const TOLERATED_EXTENSIONS[] = {"KHR_texture_basisu", "EXT_texture_webp", "EXT_texture_avif",
                                            "EXT_mesh_gpu_instancing"};

bool listed(std::string_view name, const char *const *list, size_t count) {
    for (size_t i = 0; i < count; i++)
        if (name == list[i]) return true;
    return false;
}

void check_extensions(GLTF_IMPORT &in) {
    const GLTF_DOCUMENT &document = in.document;
    for (const std::string_view name : document.extensions_required)
        if (!listed(name, READ_EXTENSIONS, std::size(READ_EXTENSIONS)) &&
            !listed(name, TOLERATED_EXTENSIONS, std::size(TOLERATED_EXTENSIONS)))
            gltf_refuse("extension %.*s is required and not supported", (int)name.size(), name.data());
    // One warning names them all: warnings of one kind are one line.
    std::string unread;
    size_t unread_count = 0;
    for (const std::string_view name : document.extensions_used)
        if (!listed(name, READ_EXTENSIONS, std::size(READ_EXTENSIONS)))
            unread += (unread_count++ ? ", " : "") + std::string(name);
    if (unread_count == 1) gltf_warn(in, "extension %s is not read", unread.c_str());
    if (unread_count > 1) gltf_warn(in, "extensions %s are not read", unread.c_str());
}

// Materials made but left without a submesh (their primitives held nothing) go with the import.
void drop_unused_materials(GLTF_IMPORT &in) {
    for (MATERIAL *material : in.materials)
        if (material && material->users == 0) material_destroy(material);
    in.materials.clear();
}

void start_import(GLTF_IMPORT &in, const char *path, const GLTF_OPTIONS &options, IMPORT_REPORT *report) {
    in.path = path;
    in.directory = directory_of(path);
    in.options = options;
    if (report) *report = IMPORT_REPORT{};
}

// A refused file reports only its reason.
void refuse_import(const GLTF_IMPORT &in, const std::string &reason, IMPORT_REPORT *report) {
    import_refuse(report, "gltf", in.path + ": " + reason);
}

// readable: the bytes that may be read from data on. A JSON text without the parser's padding
// readable after it is copied.
bool import_bytes(GLTF_IMPORT &in, MODEL3D *root, const uint8_t *data, size_t size, size_t readable,
                  IMPORT_REPORT *report) {
    MODEL3D built;
    model_init(&built, root->owner);
    bool imported = true;
    try {
        const auto [json, json_size] = open_container(in, data, size);
        const size_t capacity = readable - (size_t)(json - data);
        std::vector<uint8_t> padded;
        if (capacity < json_size + GLTF_JSON_PADDING) {
            padded.reserve(json_size + GLTF_JSON_PADDING);
            padded.assign(json, json + json_size);
        }
        if (padded.empty())
            parse_document(in, json, json_size, capacity);
        else
            parse_document(in, padded.data(), json_size, padded.capacity());
        check_extensions(in);
        check_references(in);
        report_progress(in.options.progress, 0.2f);
        load_buffers(in);
        report_progress(in.options.progress, 0.3f);
        uint64_t held = size;
        for (const GLTF_BUFFER &buffer : in.document.buffers) held += buffer.owned.size();
        in.budget = ((uint64_t)64 << 20) + 32 * held;
        import_scene(in, &built);
        import_animation(in);
        report_progress(in.options.progress, 0.9f);
        load_material_textures(in);
        drop_unused_materials(in);
        model_adopt_children(root, &built);
        log_import_warnings(in.report, "gltf", in.path);
        report_progress(in.options.progress, 1);
    } catch (const IMPORT_REFUSAL &refusal) {
        refuse_import(in, refusal.reason, report);
        load_material_textures(in);
        drop_unused_materials(in);
        imported = false;
    }
    if (report && imported) *report = std::move(in.report);
    return imported;
}

} // namespace

void charge(GLTF_IMPORT &in, uint64_t bytes, const char *what) {
    if (bytes > in.budget) gltf_refuse("%s: needs more memory than a file of this size justifies", what);
    in.budget -= bytes;
}

bool import_gltf_file(MODEL3D *root, const char *path, const GLTF_OPTIONS &options, IMPORT_REPORT *report) {
    GLTF_IMPORT in;
    start_import(in, path, options, report);
    MAPPED_FILE file;
    std::vector<uint8_t> bytes;
    const FILE_READ read = map_or_read_whole_file(path, (uint64_t)1 << 32, &file, &bytes, GLTF_JSON_PADDING);
    if (read.status != FILE_READ_OK) {
        refuse_import(in,
                      read.status == FILE_CANNOT_OPEN ? strerror(read.error)
                      : read.status == FILE_TOO_LARGE ? "the file is too large"
                                                      : "cannot read the file",
                      report);
        return false;
    }
    if (file.data) return import_bytes(in, root, file.data, file.size, file.readable, report);
    return import_bytes(in, root, bytes.data(), bytes.size(), bytes.capacity(), report);
}

bool import_gltf_memory(MODEL3D *root, const char *path, const uint8_t *data, size_t size, const GLTF_OPTIONS &options,
                        IMPORT_REPORT *report) {
    GLTF_IMPORT in;
    start_import(in, path, options, report);
    return import_bytes(in, root, data, size, size, report);
}
