#include <dae.h>
#include <dae/daeErrorHandler.h>

#include <cstdio>
#include <cstring>

#include "import/collada/collada_local.h"
#include "model/model.h"
#include "platform/log.h"

COLLADA_IMPORT collada_import;

// The DOM recurses once per element level while it builds and frees the tree, so documents nested
// this deep are refused before the DOM sees them.
constexpr size_t MAX_ELEMENT_DEPTH = 1000;

namespace {

// Keeps the DOM's first error of a document as the reason for refusing it; its warnings (schema
// violations it recovers from) are dropped.
struct DOM_ERRORS : daeErrorHandler {
    std::string first;
    void handleError(daeString message) override {
        if (first.empty()) first = message;
        while (!first.empty() && (first.back() == '\n' || first.back() == '\r')) first.pop_back();
    }
    void handleWarning(daeString) override {}
};

DOM_ERRORS dom_errors;

// The one DOM object of the program, made on first use.
DAE &dom() {
    static DAE *dae = [] {
        daeErrorHandler::setErrorHandler(&dom_errors);
        daeURIResolver::setAutoLoadExternalDocuments(false); // a document never opens other files
        return new DAE(nullptr, nullptr, "1.4.1");
    }();
    return *dae;
}

// The nesting depth of the elements in an XML text; markup that cannot nest is passed over.
size_t element_depth(const std::string &text) {
    size_t depth = 0, deepest = 0;
    size_t i = 0;
    auto skip_past = [&](const char *terminator) {
        const size_t found = text.find(terminator, i);
        i = found == std::string::npos ? text.size() : found + strlen(terminator);
    };
    while ((i = text.find('<', i)) != std::string::npos) {
        if (text.compare(i, 4, "<!--") == 0) {
            skip_past("-->");
        } else if (text.compare(i, 9, "<![CDATA[") == 0) {
            skip_past("]]>");
        } else if (text.compare(i, 2, "<?") == 0) {
            skip_past("?>");
        } else {
            const bool closing = text.compare(i, 2, "</") == 0;
            char quote = 0;
            for (i++; i < text.size() && (quote || text[i] != '>'); i++) {
                if (quote && text[i] == quote)
                    quote = 0;
                else if (!quote && (text[i] == '"' || text[i] == '\''))
                    quote = text[i];
            }
            const bool empty_element = i < text.size() && text[i - 1] == '/';
            if (closing)
                depth -= depth > 0;
            else if (!empty_element)
                deepest = std::max(deepest, ++depth);
        }
    }
    return deepest;
}

bool read_file(const char *path, std::string &text) {
    FILE *file = fopen(path, "rb");
    if (!file) return false;
    char block[65536];
    size_t got = 0;
    while ((got = fread(block, 1, sizeof block, file)) > 0) text.append(block, got);
    const bool failed = ferror(file);
    fclose(file);
    return !failed;
}

// The directory of a path, with its separator; "./" when it has none.
std::string directory_of(const std::string &path) {
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? "./" : path.substr(0, slash + 1);
}

void open_collada_document(const std::string &text) {
    COLLADA_IMPORT &in = collada_import;
    if (text.find("<!DOCTYPE") != std::string::npos)
        refuse("a document type declaration is not expected in a COLLADA document");
    if (element_depth(text) > MAX_ELEMENT_DEPTH)
        refuse("elements are nested deeper than %zu levels", MAX_ELEMENT_DEPTH);
    dom_errors.first.clear();
    in.root = dom().openFromMemory("collada-import.dae", text.c_str());
    if (!in.root)
        refuse("cannot be parsed (%s)", dom_errors.first.empty() ? "no COLLADA root" : dom_errors.first.c_str());
    in.model_directory = directory_of(in.path);

    in.asset = dom_child(in.root, "asset");
    daeElement *up_axis = dom_child(in.asset, "up_axis");
    if (!up_axis) refuse("no up_axis in its asset");
    const std::string up = dom_text(up_axis);
    if (up == "X_UP") refuse("its up axis is X_UP, which is not supported");
    if (up == "Y_UP") in.z_up = false;
    if (up == "Z_UP") in.z_up = true;

    struct REQUIRED {
        daeElement **field;
        const char *name;
    } required[] = {{&in.library_visual_scenes, "library_visual_scenes"},
                    {&in.library_geometries, "library_geometries"},
                    {&in.library_effects, "library_effects"},
                    {&in.library_materials, "library_materials"}};
    for (const REQUIRED &library : required) {
        *library.field = dom_descendant(in.root, library.name);
        if (!*library.field) refuse("no %s", library.name);
    }
    in.library_images = dom_descendant(in.root, "library_images");
    in.library_controllers = dom_descendant(in.root, "library_controllers");
    in.library_animations = dom_descendant(in.root, "library_animations");
    in.library_lights = dom_descendant(in.root, "library_lights");
    in.library_cameras = dom_descendant(in.root, "library_cameras");
    in.joint_names.clear();
}

// Moves the children of one model to the tail of another's.
void adopt_children(MODEL3D *from, MODEL3D *to) {
    if (!from->children) return;
    actor_append(to->children, from->children);
    to->child_count += from->child_count;
    from->children = nullptr;
    from->child_count = 0;
}

void close_collada_document() {
    COLLADA_IMPORT &in = collada_import;
    stack_release(&in.stack);
    dom().clear();
    for (daeElement **element : {&in.root, &in.asset, &in.library_visual_scenes, &in.library_geometries,
                                 &in.library_effects, &in.library_materials, &in.library_images,
                                 &in.library_controllers, &in.library_animations, &in.library_lights,
                                 &in.library_cameras, &in.visual_scene})
        *element = nullptr;
    in.joint_names.clear();
}

} // namespace

bool import_collada_text(MODEL3D *root, const char *path, const std::string &text, int target) {
    COLLADA_IMPORT &in = collada_import;
    in.path = path;
    // The tree is built aside and attached only once the whole document has been read.
    MODEL3D built;
    model_init(&built, root->owner);
    bool imported = true;
    try {
        open_collada_document(text);
        in.stack = stack_create(MATRIX_STACK_SLOTS);
        in.visual_scene = dom_descendant(in.library_visual_scenes, "visual_scene");
        if (!in.visual_scene) refuse("no visual_scene in library_visual_scenes");
        walk_scene_nodes(in.visual_scene, &built, true, 1);
        if (in.library_animations) import_animations(&built);
        // Read completely: now the GL side, and the textures.
        const bool on_gl = target == COLLADA_GL;
        load_pending_textures(on_gl);
        if (on_gl) create_model_buffers(&built);
        adopt_children(&built, root);
        if (on_gl) upload_model_buffers(root);
        if (root->mesh) compute_bounds(root->mesh);
    } catch (const COLLADA_REFUSAL &refusal) {
        log_warning("collada", "%s: %s", path, refusal.reason.c_str());
        drop_pending_textures();
        imported = false;
    }
    close_collada_document();
    return imported;
}

bool import_collada_scene(MODEL3D *root, const char *path, int target) {
    std::string text;
    if (!read_file(path, text)) {
        log_warning("collada", "%s: cannot be read", path);
        return false;
    }
    return import_collada_text(root, path, text, target);
}
