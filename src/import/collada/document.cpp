#include <cstdio>
#include <cstring>

#include "import/collada/collada_local.h"
#include "model/model.h"
#include "model/model_file.h"
#include "platform/file.h"
#include "platform/file_kind.h"
#include "platform/log.h"

namespace {

// The schema's axes: X_UP has -Y to the right, Z_UP has -Y pointing in; both become Y-up. The
// unit's meter attribute (1 when absent or unreadable) scales to metres.
void read_up_and_unit(COLLADA_IMPORT &in, std::string_view up, ELEMENT unit) {
    MATRIX &m = in.up_and_unit;
    m = MATRIX{};
    if (up == "Z_UP") { // (x, y, z) -> (x, z, -y)
        m[5] = 0, m[6] = -1, m[9] = 1, m[10] = 0;
    } else if (up == "X_UP") { // (x, y, z) -> (-y, x, z)
        m[0] = 0, m[1] = 1, m[4] = -1, m[5] = 0;
    } else if (!up.empty() && up != "Y_UP") {
        warn(in, "up_axis \"%.*s\" is not one of X_UP, Y_UP, Z_UP; Y_UP is assumed", (int)up.size(), up.data());
    }
    const std::vector<float> meter = read_floats(in, dom_text_attribute(unit, "meter"));
    if (!meter.empty() && meter[0] > 0) {
        mat_scale(m, meter[0], meter[0], meter[0]);
    } else if (unit) {
        warn(in, "unit meter \"%s\" is not a positive number; metres are assumed",
             dom_attribute(unit, "meter").c_str());
    }
}

// Elements the schema lets hold elements of their own name.
bool nests_itself(std::string_view name) { return name == "node" || name == "animation" || name == "array"; }

// One pass over the elements, in document order: refuses nesting no COLLADA document has (elements
// other than nodes too deep, or a value element such as float_array, p or translate holding one of
// its own name) and notes
// the first element of each id (and under the schema's conventions the first node of each name).
void index_elements(COLLADA_IMPORT &in, ELEMENT root) {
    size_t depth = 0;
    ELEMENT element = root;
    while (element) {
        if (element.type() == pugi::node_element) {
            const size_t most = in.rules->element_depth;
            if (depth >= most) refuse("elements other than nodes are nested deeper than %zu levels", most);
            const std::string_view name = element.name();
            if (element != root && name == element.parent().name() && !nests_itself(name))
                refuse("a %s element holds another %s element", element.name(), element.name());
            if (const pugi::xml_attribute id = element.attribute("id")) in.ids.emplace(id.value(), element);
            if (name == "node") {
                in.node_elements++;
                if (const pugi::xml_attribute node_name = element.attribute("name"); node_name && in.rules->node_names)
                    in.node_names.emplace(node_name.value(), element);
            }
            if (ELEMENT child = element.first_child()) {
                element = child;
                depth += name != "node";
                continue;
            }
        }
        while (element && element != root && !element.next_sibling()) {
            element = element.parent();
            depth -= dom_name(element) != "node";
        }
        element = element == root ? ELEMENT() : element.next_sibling();
    }
}

// A file that is not XML at all is named for what it is, when its signature says.
void refuse_unless_xml(const std::vector<uint8_t> &text) {
    const FILE_KIND kind = file_kind_of(text.data(), text.size());
    if (kind != FILE_KIND::UNKNOWN && kind != FILE_KIND::XML)
        refuse("is %s, not a COLLADA document", file_kind_name(kind));
    if (text.size() >= sizeof MODEL_FILE_VERSION &&
        memcmp(text.data(), MODEL_FILE_VERSION, sizeof MODEL_FILE_VERSION) == 0)
        refuse("is a binary model file, not a COLLADA document");
}

void open_collada_document(COLLADA_IMPORT &in) {
    refuse_unless_xml(in.text);
    const unsigned options = pugi::parse_default | pugi::parse_doctype;
    const pugi::xml_parse_result parsed = in.document.load_buffer_inplace(in.text.data(), in.text.size(), options);
    if (!parsed) refuse("cannot be parsed (%s at byte %lld)", parsed.description(), (long long)parsed.offset);
    for (ELEMENT top = in.document.first_child(); top; top = top.next_sibling())
        if (top.type() == pugi::node_doctype)
            refuse("a document type declaration is not expected in a COLLADA document");
    in.root = in.document.document_element();
    if (dom_name(in.root) != "COLLADA")
        refuse("is an XML document whose root is <%s>, not a COLLADA document", in.root.name());
    in.asset = dom_child(in.root, "asset");
    if (in.conventions == COLLADA_CONVENTIONS::AUTO) in.conventions = conventions_of_asset(in.asset);
    in.report.conventions = conventions_name(in.conventions);
    in.rules = &collada_rules(in.conventions);
    index_elements(in, in.root);
    in.model_directory = directory_of(in.path);

    ELEMENT up_axis = dom_child(in.asset, "up_axis");
    if (!up_axis && in.rules->up_axis_required) refuse("no up_axis in its asset");
    if (in.rules->up_axis == UP_AXIS_RULE::TOP_LEVEL_TRANSFORM) {
        read_up_and_unit(in, dom_text(up_axis), dom_child(in.asset, "unit"));
    } else {
        const std::string_view up = dom_text(up_axis);
        if (up == "X_UP") refuse("its up axis is X_UP, which is not supported");
        if (up == "Z_UP") in.z_up = true;
    }

    struct REQUIRED {
        ELEMENT *field;
        const char *name;
    } required[] = {{&in.library_visual_scenes, "library_visual_scenes"},
                    {&in.library_geometries, "library_geometries"}};
    // The schema lets a document hold no geometry (cameras and lights only, an empty scene).
    for (const REQUIRED &library : required) {
        *library.field = dom_descendant(in.root, library.name);
        if (!*library.field && in.rules->empty_documents_refused) refuse("no %s", library.name);
    }
    if (!in.library_geometries && !in.rules->empty_documents_refused)
        warn(in, "no library_geometries: the scene has no meshes");
    // Without them every material keeps the engine's defaults.
    in.library_effects = dom_descendant(in.root, "library_effects");
    in.library_materials = dom_descendant(in.root, "library_materials");
    in.library_images = dom_descendant(in.root, "library_images");
    in.library_controllers = dom_descendant(in.root, "library_controllers");
    in.library_animations = dom_descendant(in.root, "library_animations");
    in.library_lights = dom_descendant(in.root, "library_lights");
    in.library_cameras = dom_descendant(in.root, "library_cameras");
}

void start_import(COLLADA_IMPORT &in, const char *path, COLLADA_CONVENTIONS conventions, int clip,
                  IMPORT_REPORT *report) {
    in.path = path;
    in.clip = clip;
    in.conventions = conventions;
    if (report) *report = IMPORT_REPORT{};
}

// A refused document reports only its reason.
void refuse_import(const COLLADA_IMPORT &in, const std::string &reason, IMPORT_REPORT *report) {
    import_refuse(report, "collada", in.path + ": " + reason);
    if (report) report->conventions = in.report.conventions;
}

// The visual scene to draw: the first one, or under the schema's conventions the one the scene
// element instantiates (the first when it names none); a document without one is an empty scene.
ELEMENT chosen_visual_scene(COLLADA_IMPORT &in) {
    ELEMENT first = dom_descendant(in.library_visual_scenes, "visual_scene");
    if (!first && in.rules->empty_documents_refused) refuse("no visual_scene in library_visual_scenes");
    if (!in.rules->scene_by_instance) return first;
    ELEMENT instance = dom_child(dom_child(in.root, "scene"), "instance_visual_scene");
    ELEMENT chosen = dom_resolve(in, instance, "url");
    if (chosen && dom_name(chosen) == "visual_scene") return chosen;
    if (instance)
        warn(in, "instance_visual_scene \"%s\" names no visual_scene; the first one is drawn",
             dom_attribute(instance, "url").c_str());
    if (!first) warn(in, "no visual_scene: the document holds nothing to draw");
    return first;
}

// Imports the document held in in.text.
bool import_document(COLLADA_IMPORT &in, MODEL3D *root, IMPORT_REPORT *report) {
    // The tree is built aside and attached only once the whole document has been read.
    MODEL3D built;
    model_init(&built, root->owner);
    bool imported = true;
    try {
        open_collada_document(in);
        report_progress(in.progress, 0.3f);
        in.stack = stack_create(MATRIX_STACK_SLOTS);
        in.visual_scene = chosen_visual_scene(in);
        walk_scene_nodes(in, in.visual_scene, &built, true);
        place_skeleton_roots(in, &built);
        if (in.rules->animations == ANIMATIONS_RULE::EVERY_OR_CLIP) read_clips(in);
        if (in.library_animations) import_animations(in, &built);
        share_cut_skins(in);
        if (in.rules->fold_pivot_chains) fold_pivot_chains(&built);
        report_progress(in.progress, 0.9f);
        // Read completely: now the textures.
        load_pending_textures(in);
        model_adopt_children(root, &built);
        if (root->mesh) compute_bounds(root->mesh);
        log_import_warnings(in.report, "collada", in.path);
        report_progress(in.progress, 1);
    } catch (const IMPORT_REFUSAL &refusal) {
        refuse_import(in, refusal.reason, report);
        imported = false;
    }
    stack_release(&in.stack);
    if (report && imported) *report = std::move(in.report);
    return imported;
}

} // namespace

bool import_collada_text(MODEL3D *root, const char *path, const std::string &text, COLLADA_CONVENTIONS conventions,
                         int clip, IMPORT_REPORT *report) {
    COLLADA_IMPORT in;
    start_import(in, path, conventions, clip, report);
    in.text.assign(text.begin(), text.end());
    return import_document(in, root, report);
}

bool import_collada_scene(MODEL3D *root, const char *path, COLLADA_CONVENTIONS conventions, int clip,
                          IMPORT_REPORT *report, LOAD_PROGRESS *progress) {
    COLLADA_IMPORT in;
    start_import(in, path, conventions, clip, report);
    in.progress = progress;
    const FILE_READ read = read_whole_file(path, UINT64_MAX, &in.text);
    report_progress(progress, 0.1f);
    if (read.status != FILE_READ_OK) {
        refuse_import(in, std::string("cannot be read (") + strerror(read.error) + ")", report);
        return false;
    }
    return import_document(in, root, report);
}
