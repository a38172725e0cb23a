#include <algorithm>
#include <cmath>

#include "import/collada/collada_local.h"
#include "model/model.h"

namespace {

// Shared sub-trees may instance each other many times over; past this many models the rest of
// the scene is not imported.
constexpr size_t MAX_MODELS = 1u << 16;

// The nodes being imported through instance_node elements around the walk's position.
std::vector<ELEMENT> instanced;

} // namespace

void walk_scene_nodes(ELEMENT element, MODEL3D *parent, bool top_level, int depth) {
    if (element == collada_import.visual_scene) instanced.clear();
    for (ELEMENT child : dom_children(element)) {
        // An instance_node stands for the node it names, wherever in the document that lies.
        ELEMENT node = child;
        const bool via_instance = dom_name(child) == "instance_node";
        if (via_instance) {
            node = dom_resolve(child, "url");
            const std::string url = dom_attribute(child, "url");
            if (!node) {
                warn("instance_node \"%s\" names no node, skipped", url.c_str());
                continue;
            }
            if (std::find(instanced.begin(), instanced.end(), node) != instanced.end()) {
                warn("instance_node \"%s\" lies inside the node it instances, skipped", url.c_str());
                continue;
            }
        }
        ELEMENT geometry = dom_descendant(node, "instance_geometry");
        ELEMENT controller = dom_descendant(node, "instance_controller");
        if (!geometry && !controller && !dom_descendant(node, "instance_node")) continue;
        if (geometry && !geometry_importable(geometry)) {
            warn("geometry \"%s\" holds no triangles, polygons, strips or fans; node \"%s\" skipped",
                 dom_attribute(geometry, "url").c_str(), dom_id(node).c_str());
            continue;
        }
        if (depth > MODEL_MAX_DEPTH)
            refuse("node \"%s\" is nested deeper than %d models", dom_id(node).c_str(), MODEL_MAX_DEPTH);
        if (++collada_import.models_made > MAX_MODELS) {
            warn("more than %zu models; the rest of the scene skipped", MAX_MODELS);
            return;
        }
        if (via_instance) instanced.push_back(node);
        import_node(model_add_child(parent), top_level, node, depth);
        if (via_instance) instanced.pop_back();
    }
}

void import_node(MODEL3D *model, bool top_level, ELEMENT node, int depth) {
    if (dom_attribute(node, "type") == "JOINT") return; // joints belong to the skeletons
    if (dom_descendant(node, "instance_geometry")) {
        import_geometry_instance(model, node);
        // A node whose own instance names nothing keeps its place in the tree untransformed.
        ELEMENT instance = dom_child(node, "instance_geometry");
        if (!instance || dom_resolve(instance, "url")) read_node_matrix(node, top_level, model->local_matrix);
    } else if (dom_descendant(node, "instance_controller")) {
        import_controller_node(model, top_level, node);
    } else {
        read_node_matrix(node, top_level, model->local_matrix); // a group around instance_node elements
    }
    walk_scene_nodes(node, model, false, depth + 1);
}

// The schema's way: every transform element in document order, rotations by the right-hand rule;
// a top-level node is then turned into Y-up metres.
void read_schema_transform(ELEMENT node, bool top_level, MATRIX &destination) {
    MATRIX m;
    for (ELEMENT child : dom_children(node)) {
        const std::string_view name = dom_name(child);
        std::vector<float> v = read_floats(dom_text(child));
        if (name == "matrix") {
            mat_multiply(m, matrix_from_text(v.data(), v.size(), MATRIX{}));
            continue;
        }
        v.resize(4, 0.0f);
        if (name == "translate")
            mat_translate(m, v[0], v[1], v[2]);
        else if (name == "rotate")
            mat_rotate(m, (float)(-v[3] * M_PI / 180.0), v[0], v[1], v[2]);
        else if (name == "scale")
            mat_scale(m, v[0], v[1], v[2]);
    }
    destination = m;
    if (top_level) {
        destination = collada_import.up_and_unit;
        mat_multiply(destination, m);
    }
}

void read_node_matrix(ELEMENT node, bool top_level, MATRIX &destination) {
    if (collada_import.schema)
        read_schema_transform(node, top_level, destination);
    else if (ELEMENT matrix = dom_child(node, "matrix"))
        read_matrix_text(matrix, top_level, destination);
    else
        read_node_transform(node, top_level, destination);
}

void read_node_transform(ELEMENT node, bool top_level, MATRIX &destination) {
    MATRIX_STACK *stack = &collada_import.stack;
    stack_push(stack);
    stack_load_identity(stack);
    MATRIX &top = stack_top(stack);
    for (ELEMENT child : dom_children(node)) {
        const std::string_view name = dom_name(child);
        std::vector<float> v = read_floats(dom_text(child));
        // Numbers missing from the text read as 0.
        v.resize(4, 0.0f);
        if (name == "translate") {
            if (collada_import.z_up && top_level) {
                mat_translate(top, v[0], v[2], -v[1]);
                mat_rotate(top, HALF_PI, 1, 0, 0);
            } else {
                mat_translate(top, v[0], v[1], v[2]);
            }
        } else if (name == "rotate") {
            mat_rotate(top, (float)(v[3] * M_PI / 180.0), v[0], v[1], v[2]);
        } else if (name == "scale") {
            mat_scale(top, v[0], v[1], v[2]);
        }
    }
    destination = top;
    stack_pop(stack);
}

// Text rows become matrix rows: the number in text row r, column c goes to index 4c + r.
MATRIX matrix_from_text(const float *numbers, size_t count, const MATRIX &initial) {
    MATRIX m = initial;
    for (size_t i = 0; i < count && i < 16; i++) m[(int)(4 * (i % 4) + i / 4)] = numbers[i];
    return m;
}

void read_matrix_text(ELEMENT element, bool top_level, MATRIX &destination) {
    const std::vector<float> numbers = read_floats(dom_text(element));
    destination = matrix_from_text(numbers.data(), numbers.size(), destination);
    if (collada_import.z_up && top_level) {
        MATRIX_STACK *stack = &collada_import.stack;
        stack_load_identity(stack);
        mat_rotate(stack_top(stack), HALF_PI, 1, 0, 0);
        stack_multiply(stack, destination);
        destination = stack_top(stack);
    }
}
