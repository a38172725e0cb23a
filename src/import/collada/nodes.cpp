#include <cmath>

#include "import/collada/collada_local.h"
#include "model/model.h"

void walk_scene_nodes(ELEMENT element, MODEL3D *parent, bool top_level, int depth) {
    for (ELEMENT child : dom_children(element)) {
        ELEMENT geometry = dom_descendant(child, "instance_geometry");
        ELEMENT controller = dom_descendant(child, "instance_controller");
        if (!geometry && !controller) continue;
        if (geometry && !geometry_importable(geometry)) continue;
        if (depth > MODEL_MAX_DEPTH)
            refuse("node \"%s\" is nested deeper than %d models", dom_id(child).c_str(), MODEL_MAX_DEPTH);
        import_node(model_add_child(parent), top_level, child, depth);
    }
}

void import_node(MODEL3D *model, bool top_level, ELEMENT node, int depth) {
    if (dom_attribute(node, "type") == "JOINT") return; // joints belong to the skeletons
    if (dom_descendant(node, "instance_geometry")) {
        import_geometry_instance(model, node);
        // A node whose own instance names nothing keeps its place in the tree untransformed.
        ELEMENT instance = dom_child(node, "instance_geometry");
        if (!instance || dom_resolve(instance, "url")) {
            if (ELEMENT matrix = dom_child(node, "matrix"))
                read_matrix_text(matrix, top_level, model->local_matrix);
            else
                read_node_transform(node, top_level, model->local_matrix);
        }
    } else if (dom_descendant(node, "instance_controller")) {
        import_controller_node(model, top_level, node);
    }
    walk_scene_nodes(node, model, false, depth + 1);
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
