#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <vector>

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

// The first instance_geometry, instance_controller and instance_node below each element, as
// dom_descendant finds them (the nearest; among the nearest, the first in document order), found
// from its children's and kept: looking below every node of a deep chain costs the size of the
// scene, where a search from each node would cost its square.
constexpr const char *INSTANCE_NAMES[3] = {"instance_geometry", "instance_controller", "instance_node"};

struct NEAREST_INSTANCES {
    ELEMENT found[3];
    uint32_t distance[3] = {UINT32_MAX, UINT32_MAX, UINT32_MAX};
};

struct INSTANCE_INDEX {
    std::unordered_map<const void *, NEAREST_INSTANCES> known;

    const NEAREST_INSTANCES &below(ELEMENT element) {
        if (const auto it = known.find(element.internal_object()); it != known.end()) return it->second;
        std::vector<std::pair<ELEMENT, bool>> pending{{element, false}}; // children looked at
        while (!pending.empty()) {
            const ELEMENT at = pending.back().first;
            if (!pending.back().second) {
                pending.back().second = true;
                for (ELEMENT child = at.first_child(); child; child = child.next_sibling())
                    if (child.type() == pugi::node_element && !known.count(child.internal_object()))
                        pending.push_back({child, false});
                continue;
            }
            pending.pop_back();
            NEAREST_INSTANCES nearest;
            for (ELEMENT child = at.first_child(); child; child = child.next_sibling()) {
                if (child.type() != pugi::node_element) continue;
                const NEAREST_INSTANCES &inside = known.at(child.internal_object());
                for (int k = 0; k < 3; k++) {
                    const bool itself = dom_name(child) == INSTANCE_NAMES[k];
                    if (!itself && inside.distance[k] == UINT32_MAX) continue;
                    const uint32_t distance = itself ? 1 : inside.distance[k] + 1;
                    if (distance >= nearest.distance[k]) continue; // an earlier child's is as near
                    nearest.distance[k] = distance;
                    nearest.found[k] = itself ? child : inside.found[k];
                }
            }
            known.emplace(at.internal_object(), nearest);
        }
        return known.at(element.internal_object());
    }
};

} // namespace

// Depth first, each node's model made before its children's; the levels are kept in memory of
// their own, so a scene of any depth is read.
void walk_scene_nodes(COLLADA_IMPORT &in, ELEMENT element, MODEL3D *parent, bool top_level) {
    struct LEVEL {
        std::vector<ELEMENT> children;
        size_t next = 0;
        MODEL3D *parent = nullptr;
        bool top_level = false;
        bool instanced = false; // its element came through an instance_node, which in.instanced holds
        ACTOR *last = nullptr;  // parent's last child, kept so that many sibling nodes are not quadratic
    };
    std::vector<LEVEL> levels;
    levels.push_back({dom_children(element), 0, parent, top_level, false, model_last_child(parent)});
    INSTANCE_INDEX instances;
    while (!levels.empty()) {
        LEVEL &level = levels.back();
        if (level.next == level.children.size()) {
            if (level.instanced) in.instanced.pop_back();
            levels.pop_back();
            continue;
        }
        ELEMENT child = level.children[level.next++];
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
        const NEAREST_INSTANCES &below = instances.below(node);
        ELEMENT geometry = below.found[0], controller = below.found[1];
        if (!geometry && !controller && !below.found[2]) continue;
        // Kept, the geometry is said once, by the node that instances it.
        const bool skipped = in.rules->undrawable_skips_subtree;
        if (geometry && (skipped || dom_child(node, "instance_geometry") == geometry) &&
            !geometry_importable(in, geometry)) {
            warn(in, "geometry \"%s\" holds no triangles, polygons, strips, fans or lines; node \"%s\" %s",
                 dom_attribute(geometry, "url").c_str(), dom_id(node).c_str(), skipped ? "skipped" : "kept without it");
            if (skipped) continue;
        }
        if (++in.models_made > MAX_MODELS) {
            warn(in, "more than %zu models; the rest of the scene skipped", MAX_MODELS);
            level.next = level.children.size();
            continue;
        }
        // The scene is most of the work: from 0.3 to 0.8 as its nodes become models.
        report_progress(in.progress, 0.3f + 0.5f * std::min(1.0f, float(in.models_made) /
                                                                      float(std::max<size_t>(in.node_elements, 1))));
        if (via_instance) in.instanced.push_back(node);
        MODEL3D *model = model_append_child(level.parent, level.last);
        if (import_node(in, model, level.top_level, node, geometry, controller))
            levels.push_back({dom_children(node), 0, model, false, via_instance, nullptr});
        else if (via_instance)
            in.instanced.pop_back();
    }
}

bool import_node(COLLADA_IMPORT &in, MODEL3D *model, bool top_level, ELEMENT node, ELEMENT geometry_below,
                 ELEMENT controller_below) {
    if (dom_attribute(node, "type") == "JOINT") return false; // joints belong to the skeletons
    model->name = dom_attribute(node, dom_attribute(node, "name").empty() ? "id" : "name");
    if (in.rules->node_channels) in.node_models.push_back({node, model, top_level});
    // Under the schema's conventions a node's own instance decides: a geometry further down
    // belongs to a node below it.
    const bool controller = in.rules->own_instance_decides && dom_child(node, "instance_controller") &&
                            !dom_child(node, "instance_geometry");
    if (!controller && geometry_below) {
        import_geometry_instance(in, model, node);
        // A node whose own instance names nothing keeps its place in the tree untransformed.
        ELEMENT instance = dom_child(node, "instance_geometry");
        if (!instance || dom_resolve(in, instance, "url")) read_node_matrix(in, node, top_level, model->local_matrix);
    } else if (controller || controller_below) {
        import_controller_node(in, model, top_level, node);
    } else {
        read_node_matrix(in, node, top_level, model->local_matrix); // a group around instance_node elements
    }
    return true;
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

// The parents whose children are still to be looked at are kept in a list, so a tree of any depth
// is folded.
void fold_chains_below(MODEL3D *root) {
    std::vector<MODEL3D *> parents{root};
    while (!parents.empty()) {
        MODEL3D *parent = parents.back();
        parents.pop_back();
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
            parents.push_back(model);
            link = &model->next;
        }
    }
}

} // namespace

void fold_pivot_chains(MODEL3D *root) { fold_chains_below(root); }
