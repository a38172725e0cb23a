#include <dae.h>
#include <dae/daeErrorHandler.h>
#include <libxml/xmlreader.h>

#include <climits>
#include <cstdio>

#include "import/collada/collada_local.h"
#include "model/model.h"
#include "platform/log.h"

COLLADA_IMPORT collada_import;

// The DOM recurses once per element level while it builds and frees the tree.
constexpr size_t MAX_ELEMENT_DEPTH = 200;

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

void keep_first_xml_error(void *first, xmlErrorPtr error) {
    std::string &message = *static_cast<std::string *>(first);
    if (message.empty() && error && error->message) message = error->message;
    while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
}

// Elements the schema lets hold elements of their own name.
bool nests_itself(const std::string &name) { return name == "node" || name == "animation" || name == "array"; }

// The DOM reads through libxml2's streaming reader, once per element level of recursion. It loops
// for ever when the reader fails after an element it could not place, and crashes on a value
// element (float_array, p, translate, ...) holding an element of its own name. So the text goes
// through the same reader first, and what is not well-formed, nests too deep or nests an element
// in one of its own name never reaches the DOM.
void check_xml(const std::string &text) {
    if (text.size() > INT_MAX) refuse("larger than %d bytes", INT_MAX);
    xmlTextReaderPtr reader = xmlReaderForMemory(text.data(), (int)text.size(), "document", nullptr,
                                                 XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (!reader) refuse("cannot be parsed");
    std::string error, nested;
    xmlTextReaderSetStructuredErrorHandler(reader, keep_first_xml_error, &error);
    std::vector<std::string> open; // names of the elements around the reader's position
    int result = 0;
    while (nested.empty() && (result = xmlTextReaderRead(reader)) == 1) {
        if (xmlTextReaderNodeType(reader) != XML_READER_TYPE_ELEMENT) continue;
        const size_t depth = (size_t)xmlTextReaderDepth(reader);
        if (depth > MAX_ELEMENT_DEPTH) break;
        const xmlChar *local_name = xmlTextReaderConstLocalName(reader);
        open.resize(depth);
        open.push_back(local_name ? (const char *)local_name : "");
        if (depth > 0 && open[depth - 1] == open[depth] && !nests_itself(open[depth])) nested = open[depth];
    }
    xmlFreeTextReader(reader);
    if (open.size() > MAX_ELEMENT_DEPTH) refuse("elements are nested deeper than %zu levels", MAX_ELEMENT_DEPTH);
    if (!nested.empty()) refuse("a %s element holds another %s element", nested.c_str(), nested.c_str());
    if (result == -1) refuse("cannot be parsed (%s)", error.empty() ? "not well-formed XML" : error.c_str());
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

// The directory of a path, with its separator. A path without one gives none rather than "./":
// the image readers take a file's extension from its first dot.
std::string directory_of(const std::string &path) {
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

void open_collada_document(const std::string &text) {
    COLLADA_IMPORT &in = collada_import;
    if (text.find("<!DOCTYPE") != std::string::npos)
        refuse("a document type declaration is not expected in a COLLADA document");
    check_xml(text);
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
        walk_scene_nodes(in.visual_scene, &built, true, 2);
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
