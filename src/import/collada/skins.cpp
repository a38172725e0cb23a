#include <cmath>
#include <cstring>
#include <sstream>

#include "import/collada/collada_local.h"
#include "model/model.h"
#include "model/skinning.h"

namespace {

std::vector<std::string> words_of(std::string_view text) {
    std::istringstream stream{std::string(text)};
    std::vector<std::string> words;
    for (std::string word; stream >> word;) words.push_back(word);
    return words;
}

ELEMENT skin_of(ELEMENT instance) { return dom_child(dom_resolve(instance, "url"), "skin"); }

// The name of a skin source's first parameter: JOINT, TRANSFORM or WEIGHT.
std::string source_kind(ELEMENT source) { return dom_attribute(dom_descendant(source, "param"), "name"); }

// Joints live in the skeleton's table, which owns them, so a node whose sid names no free entry of
// the table gets no joint, and the nodes below it none either.
void build_joint(SKELETON *skeleton, ROOT_LINK *link, JOINT *parent, ELEMENT node, int depth) {
    const int index = joint_name_index(dom_attribute(node, "sid"));
    if (index < 0 || skeleton->joints[index]) return;
    if (depth > MODEL_MAX_DEPTH)
        refuse("joint \"%s\" is nested deeper than %d joints", dom_id(node).c_str(), MODEL_MAX_DEPTH);
    JOINT *joint = parent ? joint_add_child(parent) : (link->joint = new JOINT);
    joint->name = dom_id(node);
    joint->index = index;
    skeleton->joints[index] = joint;
    if (ELEMENT matrix = dom_child(node, "matrix"))
        read_matrix_text(matrix, false, joint->rest_matrix);
    else
        read_node_transform(node, false, joint->rest_matrix);
    for (ELEMENT child : dom_children(node))
        if (dom_attribute(child, "type") == "JOINT") build_joint(skeleton, link, joint, child, depth + 1);
}

void build_skeleton(ELEMENT skeleton_element, MODEL3D *model, ELEMENT instance) {
    ELEMENT root = find_element_by_id(without_first(std::string(dom_text(skeleton_element))), collada_import.visual_scene);
    if (!root) return;
    ELEMENT skin = skin_of(instance);
    for (ELEMENT source : dom_children_named(skin, "source")) {
        if (source_kind(source) != "JOINT") continue;
        if (!model->skeleton) {
            // The table has one entry per name the list holds, whatever its count attribute says.
            collada_import.joint_names = words_of(dom_text(dom_child(source, "Name_array")));
            model->skeleton = new SKELETON;
            skeleton_init(model->skeleton, (uint32_t)collada_import.joint_names.size());
            if (ELEMENT bind_shape = dom_child(skin, "bind_shape_matrix"))
                read_matrix_text(bind_shape, false, model->skeleton->bind_shape_matrix);
        }
        const int index = joint_name_index(dom_attribute(root, "sid"));
        if (index < 0 || model->skeleton->joints[index]) continue;
        build_joint(model->skeleton, skeleton_add_root(model->skeleton), nullptr, root, 1);
    }
}

void read_inverse_bind_matrices(ELEMENT source, SKELETON *skeleton) {
    const std::vector<float> numbers = read_floats(dom_text(dom_descendant(source, "float_array")));
    for (uint32_t i = 0; i < skeleton->joint_count && 16 * (size_t)i < numbers.size(); i++) {
        JOINT *joint = skeleton->joints[i];
        if (!joint) continue; // an empty entry still takes its 16 numbers
        joint->inverse_bind_matrix =
            matrix_from_text(&numbers[16 * i], numbers.size() - 16 * i, joint->inverse_bind_matrix);
        const int upper_left[9] = {0, 1, 2, 4, 5, 6, 8, 9, 10};
        for (int k = 0; k < 9; k++) joint->inverse_bind_rotation[k] = joint->inverse_bind_matrix[upper_left[k]];
    }
}

struct INFLUENCE {
    int64_t joint;
    float weight;
};

// Keeps the heaviest four influences, heaviest first, ties in document order; weights are not
// renormalised. A vertex without weight is bound wholly to the first joint.
void write_influences(VERTEX &vertex, std::vector<INFLUENCE> &influences, int64_t joint_count) {
    const size_t keep = std::min(influences.size(), (size_t)MAX_INFLUENCES);
    float sum = 0;
    for (int i = 0; i < MAX_INFLUENCES; i++) vertex.joint_indices[i] = vertex.joint_weights[i] = 0;
    for (size_t i = 0; i < keep; i++) {
        int best = -1;
        float best_weight = -1;
        for (size_t k = 0; k < influences.size(); k++) {
            if (influences[k].weight > best_weight) {
                best = (int)k;
                best_weight = influences[k].weight;
            }
        }
        vertex.joint_indices[i] = (float)influences[best].joint;
        vertex.joint_weights[i] = influences[best].weight;
        influences[best].weight = -2;
        sum += best_weight;
    }
    if (sum == 0) {
        // With no joint at all the vertex keeps to the bind shape instead.
        vertex.joint_indices[0] = joint_count > 0 ? 0.0f : -1.0f;
        vertex.joint_weights[0] = 1;
    }
}

void read_skin_weights(ELEMENT instance, MODEL3D *model, const std::vector<uint32_t> &positions) {
    ELEMENT skin = skin_of(instance);
    if (!skin) return;
    std::vector<float> weights;
    int64_t joint_count = -1;
    for (ELEMENT source : dom_children_named(skin, "source")) {
        const std::string kind = source_kind(source);
        if (kind == "JOINT" && joint_count < 0)
            joint_count = (int64_t)words_of(dom_text(dom_child(source, "Name_array"))).size();
        else if (kind == "TRANSFORM" && model->skeleton)
            read_inverse_bind_matrices(source, model->skeleton);
        else if (kind == "WEIGHT")
            weights = read_counted_floats(dom_descendant(source, "float_array"), "weight");
    }
    joint_count = std::max<int64_t>(joint_count, 0);
    ELEMENT vertex_weights = dom_child(skin, "vertex_weights");
    if (!vertex_weights) return;
    const std::vector<int64_t> vcount = read_integers(dom_text(dom_child(vertex_weights, "vcount")));
    const std::vector<int64_t> v = read_integers(dom_text(dom_child(vertex_weights, "v")));

    // Where each position's (joint, weight) pairs start in v, checked before any is read.
    std::vector<size_t> first_pair(vcount.size());
    size_t pairs = 0;
    for (size_t i = 0; i < vcount.size(); i++) {
        if (vcount[i] < 0 || (uint64_t)vcount[i] > v.size() / 2 - pairs)
            refuse("vertex_weights vcount needs more pairs than its v holds");
        first_pair[i] = pairs;
        pairs += (size_t)vcount[i];
    }
    for (size_t pair = 0; pair < pairs; pair++) {
        const int64_t joint = v[2 * pair], weight = v[2 * pair + 1];
        if (joint < -1 || joint >= joint_count)
            refuse("vertex_weights names joint %lld of %lld", (long long)joint, (long long)joint_count);
        if (weight < 0 || (uint64_t)weight >= weights.size())
            refuse("vertex_weights names weight %lld of %zu", (long long)weight, weights.size());
    }

    VERTEX *vertices = model->mesh->drawable_vertices.data;
    std::vector<INFLUENCE> influences;
    for (size_t i = 0; i < positions.size(); i++) {
        const uint32_t position = positions[i];
        if (position >= vcount.size())
            refuse("vertex_weights covers %zu vertices, the mesh has more", vcount.size());
        influences.clear();
        for (size_t pair = first_pair[position]; pair < first_pair[position] + (size_t)vcount[position]; pair++) {
            const float weight = weights[(size_t)v[2 * pair + 1]];
            // Negative and undefined weights pull nothing.
            influences.push_back(INFLUENCE{v[2 * pair], weight > 0 ? weight : 0.0f});
        }
        write_influences(vertices[i], influences, joint_count);
    }
}

} // namespace

int joint_name_index(const std::string &name) {
    const std::vector<std::string> &names = collada_import.joint_names;
    for (size_t i = 0; i < names.size(); i++)
        if (names[i] == name) return (int)i;
    return -1;
}

void import_controller_node(MODEL3D *model, bool top_level, ELEMENT node) {
    model->local_matrix = MATRIX{};
    if (top_level) mat_rotate(model->local_matrix, HALF_PI, 1, 0, 0);
    ELEMENT instance = dom_child(node, "instance_controller");
    if (!instance) return;
    MESH *mesh = model->mesh = new MESH;
    mesh->skinned = true;
    ELEMENT skin = skin_of(instance);
    if (!skin) return;
    const std::string geometry_id = without_first(dom_attribute(skin, "source"));
    ELEMENT geometry;
    for (ELEMENT child : dom_children(collada_import.library_geometries))
        if (dom_id(child) == geometry_id && (geometry = child)) break;
    if (!geometry) return;

    const GEOMETRY_READ read = read_mesh(geometry);
    if (read.parts.size() > 1) {
        warn("skinned geometry \"%s\" has more vertices than 16-bit indices address, skipped", geometry_id.c_str());
        return;
    }
    fill_mesh(mesh, read, 0, instance);
    static const std::vector<uint32_t> none;
    const std::vector<uint32_t> &positions = read.parts.empty() ? none : read.parts[0].positions;
    for (ELEMENT skeleton : dom_children_named(instance, "skeleton")) build_skeleton(skeleton, model, instance);
    read_skin_weights(instance, model, positions);
    buffer_fill_cpu(&mesh->bind_vertices, mesh->drawable_vertices.count, BUFFER_USAGE_STATIC);
    if (mesh->drawable_vertices.count)
        memcpy(mesh->bind_vertices.data, mesh->drawable_vertices.data, mesh->drawable_vertices.count * sizeof(VERTEX));
}
