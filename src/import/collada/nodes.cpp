#include <algorithm>
#include <cmath>

#include "import/collada/collada_local.h"
#include "model/model.h"

namespace {

// Shared sub-trees may instance each other many times over; past this many models the rest of
// the scene is not imported.
constexpr size_t MAX_MODELS = 1u << 16;

struct VECTOR3 {
    double x, y, z;
};
VECTOR3 minus(VECTOR3 a, VECTOR3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
VECTOR3 cross(VECTOR3 a, VECTOR3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
// Unit length; a vector without length stays as it is.
VECTOR3 unit(VECTOR3 a) {
    const double length = std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z);
    return length > 0 ? VECTOR3{a.x / length, a.y / length, a.z / length} : a;
}

double length_of(VECTOR3 a) { return std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z); }

// A lookat (eye, interest, up) places its node at the eye, looking down its -z at the interest
// with its y towards up: the columns are the node's x, y, z axes and the eye. An up along the view
// gives no side: the axis least along the view is up instead.
MATRIX lookat_matrix(const float *v) {
    const VECTOR3 eye{v[0], v[1], v[2]}, interest{v[3], v[4], v[5]}, up{v[6], v[7], v[8]};
    const VECTOR3 back = unit(minus(eye, interest));
    VECTOR3 side = cross(up, back);
    if (!(length_of(side) > 1e-6 * length_of(up))) {
        const double x = std::fabs(back.x), y = std::fabs(back.y), z = std::fabs(back.z);
        const VECTOR3 axis = y <= x && y <= z ? VECTOR3{0, 1, 0} : z <= x ? VECTOR3{0, 0, 1} : VECTOR3{1, 0, 0};
        side = cross(axis, back);
    }
    side = unit(side);
    const VECTOR3 top = cross(back, side);
    MATRIX m;
    const VECTOR3 columns[4] = {side, top, back, eye};
    for (int c = 0; c < 4; c++) {
        m[4 * c] = (float)columns[c].x;
        m[4 * c + 1] = (float)columns[c].y;
        m[4 * c + 2] = (float)columns[c].z;
    }
    return m;
}

// A skew (angle in degrees, rotation axis a, translation axis t) shifts each point along t by
// tan(angle) times its distance along a: M = I + tan(angle) t aᵀ.
MATRIX skew_matrix(const float *v) {
    const double shear = std::tan(v[0] * M_PI / 180.0);
    const VECTOR3 a = unit({v[1], v[2], v[3]}), t = unit({v[4], v[5], v[6]});
    const double along[3] = {a.x, a.y, a.z}, towards[3] = {t.x, t.y, t.z};
    MATRIX m;
    for (int row = 0; row < 3; row++)
        for (int column = 0; column < 3; column++) m[4 * column + row] += (float)(shear * towards[row] * along[column]);
    return m;
}

} // namespace

void walk_scene_nodes(COLLADA_IMPORT &in, ELEMENT element, MODEL3D *parent, bool top_level, int depth) {
    for (ELEMENT child : dom_children(element)) {
        // An instance_node stands for the node it names, wherever in the document that lies.
        ELEMENT node = child;
        const bool via_instance = dom_name(child) == "instance_node";
        if (via_instance) {
            node = dom_resolve(in, child, "url");
            const std::string url = dom_attribute(child, "url");
            // Some exporters give the node's name (schema conventions: no names are noted otherwise).
            if (!node && url.size() > 1 && url[0] == '#')
                if (const auto named = in.node_names.find(std::string_view(url).substr(1));
                    named != in.node_names.end())
                    node = named->second;
            if (!node) {
                warn(in, "instance_node \"%s\" names no node, skipped", url.c_str());
                continue;
            }
            if (std::find(in.instanced.begin(), in.instanced.end(), node) != in.instanced.end()) {
                warn(in, "instance_node \"%s\" lies inside the node it instances, skipped", url.c_str());
                continue;
            }
        }
        ELEMENT geometry = dom_descendant(node, "instance_geometry");
        ELEMENT controller = dom_descendant(node, "instance_controller");
        if (!geometry && !controller && !dom_descendant(node, "instance_node")) continue;
        if (geometry && !geometry_importable(in, geometry)) {
            warn(in, "geometry \"%s\" holds no triangles, polygons, strips, fans or lines; node \"%s\" skipped",
                 dom_attribute(geometry, "url").c_str(), dom_id(node).c_str());
            continue;
        }
        // Under the schema's conventions pivot chains are folded once the scene is read, and the
        // depth is checked then.
        if (depth > in.rules->node_depth)
            refuse("node \"%s\" is nested deeper than %d models", dom_id(node).c_str(), in.rules->node_depth);
        if (++in.models_made > MAX_MODELS) {
            warn(in, "more than %zu models; the rest of the scene skipped", MAX_MODELS);
            return;
        }
        // The scene is most of the work: from 0.3 to 0.8 as its nodes become models.
        report_progress(in.progress, 0.3f + 0.5f * std::min(1.0f, float(in.models_made) /
                                                                      float(std::max<size_t>(in.node_elements, 1))));
        if (via_instance) in.instanced.push_back(node);
        import_node(in, model_add_child(parent), top_level, node, depth);
        if (via_instance) in.instanced.pop_back();
    }
}

void import_node(COLLADA_IMPORT &in, MODEL3D *model, bool top_level, ELEMENT node, int depth) {
    if (dom_attribute(node, "type") == "JOINT") return; // joints belong to the skeletons
    if (in.rules->node_channels) in.node_models.push_back({node, model, top_level});
    // Under the schema's conventions a node's own instance decides: a geometry further down
    // belongs to a node below it.
    const bool controller = in.rules->own_instance_decides && dom_child(node, "instance_controller") &&
                            !dom_child(node, "instance_geometry");
    if (!controller && dom_descendant(node, "instance_geometry")) {
        import_geometry_instance(in, model, node);
        // A node whose own instance names nothing keeps its place in the tree untransformed.
        ELEMENT instance = dom_child(node, "instance_geometry");
        if (!instance || dom_resolve(in, instance, "url")) read_node_matrix(in, node, top_level, model->local_matrix);
    } else if (controller || dom_descendant(node, "instance_controller")) {
        import_controller_node(in, model, top_level, node);
    } else {
        read_node_matrix(in, node, top_level, model->local_matrix); // a group around instance_node elements
    }
    walk_scene_nodes(in, node, model, false, depth + 1);
}

MATRIX compose_transform_elements(COLLADA_IMPORT &in, ELEMENT node, const std::vector<ELEMENT_NUMBERS> &replaced) {
    MATRIX m;
    for (ELEMENT child : dom_children(node)) {
        const std::string_view name = dom_name(child);
        std::vector<float> v = read_floats(in, dom_text(child));
        for (const ELEMENT_NUMBERS &r : replaced)
            if (r.element == child) v = r.numbers;
        if (name == "matrix") {
            mat_multiply(m, matrix_from_text(v.data(), v.size(), MATRIX{}));
            continue;
        }
        v.resize(9, 0.0f);
        if (name == "translate")
            mat_translate(m, v[0], v[1], v[2]);
        else if (name == "rotate")
            mat_rotate(m, (float)(in.rules->rotate_sign * v[3] * M_PI / 180.0), v[0], v[1], v[2]);
        else if (name == "scale")
            mat_scale(m, v[0], v[1], v[2]);
        else if (name == "lookat")
            mat_multiply(m, lookat_matrix(v.data()));
        else if (name == "skew")
            mat_multiply(m, skew_matrix(v.data()));
    }
    return m;
}

MATRIX schema_node_matrix(COLLADA_IMPORT &in, const MATRIX &transform, bool top_level) {
    if (!top_level) return transform;
    MATRIX placed = in.up_and_unit;
    mat_multiply(placed, transform);
    return placed;
}

void read_node_matrix(COLLADA_IMPORT &in, ELEMENT node, bool top_level, MATRIX &destination) {
    if (in.rules->transform == TRANSFORM_RULE::ELEMENTS_IN_ORDER)
        destination = schema_node_matrix(in, compose_transform_elements(in, node, {}), top_level);
    else if (ELEMENT matrix = dom_child(node, "matrix"))
        read_matrix_text(in, matrix, top_level, destination);
    else
        read_node_transform(in, node, top_level, destination);
}

void read_node_transform(COLLADA_IMPORT &in, ELEMENT node, bool top_level, MATRIX &destination) {
    MATRIX_STACK *stack = &in.stack;
    stack_push(stack);
    stack_load_identity(stack);
    MATRIX &top = stack_top(stack);
    for (ELEMENT child : dom_children(node)) {
        const std::string_view name = dom_name(child);
        std::vector<float> v = read_floats(in, dom_text(child));
        // Numbers missing from the text read as 0.
        v.resize(4, 0.0f);
        if (name == "translate") {
            if (in.z_up && top_level) {
                mat_translate(top, v[0], v[2], -v[1]);
                mat_rotate(top, HALF_PI, 1, 0, 0);
            } else {
                mat_translate(top, v[0], v[1], v[2]);
            }
        } else if (name == "rotate") {
            mat_rotate(top, (float)(in.rules->rotate_sign * v[3] * M_PI / 180.0), v[0], v[1], v[2]);
        } else if (name == "scale") {
            mat_scale(top, v[0], v[1], v[2]);
        }
    }
    destination = top;
    stack_pop(stack);
}

// Text rows become matrix rows: the number in text row r, column c goes to index 4c + r. A bottom
// row of 0 0 0 0 reads as 0 0 0 1: exporters that key a matrix element by element write keys of 0
// for its last element, and such a matrix would flatten everything it places to nothing.
MATRIX matrix_from_text(const float *numbers, size_t count, const MATRIX &initial) {
    MATRIX m = initial;
    for (size_t i = 0; i < count && i < 16; i++) m[(int)(4 * (i % 4) + i / 4)] = numbers[i];
    if (m[3] == 0 && m[7] == 0 && m[11] == 0 && m[15] == 0) m[15] = 1;
    return m;
}

void read_matrix_text(COLLADA_IMPORT &in, ELEMENT element, bool top_level, MATRIX &destination) {
    const std::vector<float> numbers = read_floats(in, dom_text(element));
    destination = matrix_from_text(numbers.data(), numbers.size(), destination);
    if (in.z_up && top_level) {
        MATRIX_STACK *stack = &in.stack;
        stack_load_identity(stack);
        mat_rotate(stack_top(stack), HALF_PI, 1, 0, 0);
        stack_multiply(stack, destination);
        destination = stack_top(stack);
    }
}

namespace {

// A model's node matrix premultiplied onto its only child's, and onto the keys of the child's own
// animation, which replace the child's matrix as it plays.
void premultiply(const MATRIX &parent, MODEL3D *child) {
    MATRIX local = parent;
    mat_multiply(local, child->local_matrix);
    child->local_matrix = local;
    if (!child->player || child->skeleton) return;
    for (int32_t k = 0; k < child->player->keyframe_count; k++) {
        KEYFRAME &keyframe = child->player->keyframes[k];
        if (keyframe.joint_count < 1) continue;
        MATRIX key = parent;
        mat_multiply(key, keyframe.matrices[0]);
        keyframe.matrices[0] = key;
    }
}

int tree_depth(const MODEL3D *model) {
    int deepest = 0;
    for (const ACTOR *child = model->children; child; child = child->next)
        deepest = std::max(deepest, tree_depth(static_cast<const MODEL3D *>(child)));
    return deepest + 1;
}

void fold_chains_below(MODEL3D *parent) {
    ACTOR **link = reinterpret_cast<ACTOR **>(&parent->children);
    while (*link) {
        MODEL3D *model = static_cast<MODEL3D *>(*link);
        if (!model->mesh && !model->skeleton && !model->player && model->child_count == 1 && model->children) {
            MODEL3D *child = model->children;
            premultiply(model->local_matrix, child);
            child->next = model->next;
            *link = child;
            model->children = nullptr;
            model->child_count = 0;
            model->next = nullptr;
            delete model;
            continue; // the child, in its parent's place, may fold again
        }
        fold_chains_below(model);
        link = &model->next;
    }
}

} // namespace

void fold_pivot_chains(MODEL3D *root) {
    fold_chains_below(root);
    const int depth = tree_depth(root);
    if (depth > MODEL_MAX_DEPTH)
        refuse("models are nested %d deep once chains of empty nodes are folded, deeper than %d", depth,
               MODEL_MAX_DEPTH);
}
