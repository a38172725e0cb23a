#include <algorithm>
#include <cmath>
#include <cstring>
#include <sstream>
#include <unordered_map>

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

// The skin a controller deforms its mesh with: its own, or (schema conventions) the skin of the
// controller a morph names as its source: the morph blends the skin's source mesh, which the skin
// then deforms. Morphs nest as deep as read_controller_source reads them.
ELEMENT controller_skin(COLLADA_IMPORT &in, ELEMENT controller) {
    for (int depth = 0; depth <= MAX_MORPH_NESTING && controller; depth++) {
        if (ELEMENT skin = dom_child(controller, "skin")) return skin;
        if (!in.rules->morph_controllers) break;
        controller = dom_resolve(in, dom_child(controller, "morph"), "source");
    }
    return ELEMENT();
}

// The name of a skin source's first parameter: JOINT, TRANSFORM or WEIGHT.
std::string source_kind(ELEMENT source) { return dom_attribute(dom_descendant(source, "param"), "name"); }

// The skin's sources of one kind: the one an input of the joints or vertex_weights element names
// by its semantic, else those whose first parameter bears the kind's name, in document order.
std::vector<ELEMENT> skin_sources(COLLADA_IMPORT &in, ELEMENT skin, const char *element, const char *semantic,
                                  const char *kind) {
    for (ELEMENT input : dom_children_named(dom_child(skin, element), "input"))
        if (dom_attribute(input, "semantic") == semantic)
            if (ELEMENT source = dom_resolve(in, input, "source")) return {source};
    std::vector<ELEMENT> sources;
    for (ELEMENT source : dom_children_named(skin, "source"))
        if (source_kind(source) == kind) sources.push_back(source);
    return sources;
}

std::vector<ELEMENT> joint_sources(COLLADA_IMPORT &in, ELEMENT skin) {
    return skin_sources(in, skin, "joints", "JOINT", "JOINT");
}

// A joint list is a Name_array of sids or an IDREF_array of node ids.
ELEMENT joint_array(ELEMENT source, bool &ids) {
    ELEMENT names = dom_child(source, "Name_array");
    ids = !names;
    return names ? names : dom_child(source, "IDREF_array");
}

// A node's entry in the joint list: by its sid, or by its id in a list of ids. Under the schema's
// conventions a joint node that a list of sids misses is looked for by its name, as some exporters
// list the names.
int joint_index_of_node(COLLADA_IMPORT &in, ELEMENT node) {
    const int index = joint_name_index(in, dom_attribute(node, "sid"));
    if (index >= 0) return index;
    if (in.joint_names_are_ids) return joint_name_index(in, dom_id(node));
    return in.rules->joints_by_name && dom_attribute(node, "type") == "JOINT"
               ? joint_name_index(in, dom_attribute(node, "name"))
               : -1;
}

// Joints live in the skeleton's table, which owns them, so a node whose sid names no free entry of
// the table gets no joint, and the nodes below it none either. The nodes still to be made are kept
// in a list with the joint they go under, so a hierarchy of any depth is read, in document order.
void build_joint(COLLADA_IMPORT &in, SKELETON *skeleton, ROOT_LINK *link, ELEMENT root) {
    std::vector<std::pair<ELEMENT, JOINT *>> pending{{root, nullptr}};
    while (!pending.empty()) {
        const auto [node, parent] = pending.back();
        pending.pop_back();
        const int index = joint_index_of_node(in, node);
        if (index < 0 || skeleton->joints[index]) continue;
        JOINT *joint = parent ? joint_add_child(parent) : (link->joint = new JOINT);
        joint->name = dom_id(node);
        joint->index = index;
        skeleton->joints[index] = joint;
        read_node_matrix(in, node, false, joint->rest_matrix);
        const std::vector<ELEMENT> children = dom_children(node);
        for (auto child = children.rbegin(); child != children.rend(); ++child) // the first on top
            if (dom_attribute(*child, "type") == "JOINT") pending.push_back({*child, joint});
    }
}

// The world matrix of a node's parent node in the converted scene.
MATRIX parent_node_world(COLLADA_IMPORT &in, ELEMENT node) {
    std::vector<ELEMENT> ancestors;
    for (ELEMENT up = node.parent(); dom_name(up) == "node"; up = up.parent()) ancestors.push_back(up);
    MATRIX world = in.up_and_unit;
    for (auto up = ancestors.rbegin(); up != ancestors.rend(); ++up)
        mat_multiply(world, compose_transform_elements(in, *up, {}));
    return world;
}

// The nodes a skeleton starts from. Under the engine's conventions that is the node named, joint or
// not. The schema makes the named node where the search for the joints begins, so an exporter's
// armature above the root joint works too: the topmost nodes at or below it that the list names.
void find_root_joints(COLLADA_IMPORT &in, ELEMENT start, std::vector<ELEMENT> &roots) {
    std::vector<ELEMENT> pending{start}; // the next to look at on top: document order
    while (!pending.empty()) {
        const ELEMENT node = pending.back();
        pending.pop_back();
        if (!in.rules->skeleton_search || (dom_name(node) == "node" && joint_index_of_node(in, node) >= 0)) {
            roots.push_back(node);
            continue;
        }
        const std::vector<ELEMENT> children = dom_children(node);
        for (auto child = children.rbegin(); child != children.rend(); ++child)
            if (dom_name(*child) == "node") pending.push_back(*child);
    }
}

// The node a skeleton element names. Under the schema's conventions exporters also name the visual
// scene, or a node it does not hold: the search then covers the whole scene.
ELEMENT skeleton_search_start(COLLADA_IMPORT &in, ELEMENT skeleton) {
    const std::string id = without_first(std::string(dom_text(skeleton)));
    ELEMENT start = find_element_by_id(id, in.visual_scene);
    if (start || !in.rules->skeleton_search) return start;
    if (id != dom_id(in.visual_scene))
        warn(in, "skeleton \"%s\" names no node of the scene; the joints are looked for in the whole scene",
             std::string(dom_text(skeleton)).c_str());
    return in.visual_scene;
}

// search is the node a skeleton element names, or the visual scene.
void build_skeleton(COLLADA_IMPORT &in, ELEMENT search, MODEL3D *model, ELEMENT skin) {
    if (!search) return;
    for (ELEMENT source : joint_sources(in, skin)) {
        if (!model->skeleton) {
            // The table has one entry per name the list holds, whatever its count attribute says.
            in.joint_names = words_of(dom_text(joint_array(source, in.joint_names_are_ids)));
            model->skeleton = new SKELETON;
            skeleton_init(model->skeleton, (uint32_t)in.joint_names.size());
            if (ELEMENT bind_shape = dom_child(skin, "bind_shape_matrix"))
                read_matrix_text(in, bind_shape, false, model->skeleton->bind_shape_matrix);
        }
        std::vector<ELEMENT> roots;
        find_root_joints(in, search, roots);
        for (ELEMENT root : roots) {
            const int index = joint_index_of_node(in, root);
            if (index < 0 || model->skeleton->joints[index]) continue;
            ROOT_LINK *link = skeleton_add_root(model->skeleton);
            build_joint(in, model->skeleton, link, root);
            if (in.rules->place_skeleton_roots && link->joint)
                in.skeleton_roots.push_back({model,
                                             link->joint,
                                             root,
                                             parent_node_world(in, root),
                                             MATRIX{},
                                             link->joint->rest_matrix,
                                             false,
                                             {}});
        }
    }
}

// The world matrices of the skinned models in the tree below root.
void skinned_model_worlds(const MODEL3D *root, const MATRIX &placement,
                          std::unordered_map<const MODEL3D *, MATRIX> &worlds) {
    std::vector<MATRIX> matrices{placement};
    model_walk(
        root,
        [&](const MODEL3D *model) {
            MATRIX world = matrices.back();
            mat_multiply(world, model->local_matrix);
            if (model->skeleton) worlds[model] = world;
            matrices.push_back(world);
            return true;
        },
        [&](const MODEL3D *) { matrices.pop_back(); });
}

void read_inverse_bind_matrices(COLLADA_IMPORT &in, ELEMENT source, SKELETON *skeleton) {
    const SOURCE_VALUES matrices = read_source(in, source, 16, 16, "inverse bind matrix");
    for (uint32_t i = 0; i < skeleton->joint_count && i < matrices.count; i++) {
        JOINT *joint = skeleton->joints[i];
        if (!joint) continue; // an empty entry still takes its matrix
        joint->inverse_bind_matrix = matrix_from_text(matrices.element(i), 16, joint->inverse_bind_matrix);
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

// A skin's influences, read once for every mesh cut from its geometry: per position of the
// geometry, where its tuples start in v and how many there are.
struct SKIN_INFLUENCES {
    bool present = false; // a vertex_weights element that can be read
    int64_t joint_count = 0;
    SOURCE_VALUES weights;
    int64_t joint_offset = 0, weight_offset = 1, tuple = 2; // the joint and weight entry of each tuple in v
    std::vector<int64_t> vcount, v;
    std::vector<size_t> first, counts;
};

// Also gives the skeleton its inverse bind matrices.
SKIN_INFLUENCES read_skin_influences(COLLADA_IMPORT &in, ELEMENT skin, SKELETON *skeleton) {
    SKIN_INFLUENCES read;
    const std::vector<ELEMENT> joints = joint_sources(in, skin);
    bool ids = false;
    if (!joints.empty()) read.joint_count = (int64_t)words_of(dom_text(joint_array(joints[0], ids))).size();
    const std::vector<ELEMENT> matrices = skin_sources(in, skin, "joints", "INV_BIND_MATRIX", "TRANSFORM");
    if (!matrices.empty() && skeleton) read_inverse_bind_matrices(in, matrices[0], skeleton);
    const std::vector<ELEMENT> weight_sources = skin_sources(in, skin, "vertex_weights", "WEIGHT", "WEIGHT");
    if (!weight_sources.empty()) read.weights = read_source(in, weight_sources.back(), 1, 1, "weight"); // the last wins

    ELEMENT vertex_weights = dom_child(skin, "vertex_weights");
    if (!vertex_weights) return read;
    if (dom_child(vertex_weights, "input")) {
        read.tuple = 1;
        for (ELEMENT each : dom_children_named(vertex_weights, "input")) {
            int64_t offset = 0;
            read_integer(dom_text_attribute(each, "offset"), offset);
            if (offset < 0 || offset > 255) {
                warn(in, "vertex_weights input offset %lld is out of range, weights skipped", (long long)offset);
                return read;
            }
            if (dom_attribute(each, "semantic") == "JOINT") read.joint_offset = offset;
            if (dom_attribute(each, "semantic") == "WEIGHT") read.weight_offset = offset;
            read.tuple = std::max(read.tuple, offset + 1);
        }
        read.tuple = std::max({read.tuple, read.joint_offset + 1, read.weight_offset + 1}); // an entry no input names
    }
    read.present = true;
    read.vcount = read_integers(dom_text(dom_child(vertex_weights, "vcount")));
    read.v = read_integers(dom_text(dom_child(vertex_weights, "v")));

    // Influences v does not hold are not read.
    read.first.resize(read.vcount.size());
    read.counts.resize(read.vcount.size());
    size_t used = 0;
    const size_t available = read.v.size() / (size_t)read.tuple;
    for (size_t i = 0; i < read.vcount.size(); i++) {
        read.first[i] = used;
        const bool short_v = read.vcount[i] < 0 || (uint64_t)read.vcount[i] > available - used;
        read.counts[i] = read.vcount[i] < 0 ? 0 : short_v ? available - used : (size_t)read.vcount[i];
        if (short_v) warn(in, "vertex_weights vcount needs more influences than its v holds; those it holds are read");
        used += read.counts[i];
    }
    return read;
}

// The influences of the positions a mesh's vertices came from.
void bind_influences(COLLADA_IMPORT &in, const SKIN_INFLUENCES &read, MESH *mesh,
                     const std::vector<uint32_t> &positions) {
    if (!read.present) return;
    VERTEX *vertices = mesh->drawable_vertices.data;
    std::vector<INFLUENCE> influences;
    for (size_t i = 0; i < positions.size(); i++) {
        const uint32_t position = positions[i];
        influences.clear();
        if (position >= read.vcount.size())
            warn(in, "vertex_weights covers %zu vertices, the mesh has more; those are bound to the first joint",
                 read.vcount.size());
        for (size_t k = 0; position < read.vcount.size() && k < read.counts[position]; k++) {
            const int64_t *entry = &read.v[(read.first[position] + k) * (size_t)read.tuple];
            const int64_t joint = entry[read.joint_offset], weight = entry[read.weight_offset];
            if (joint < -1 || joint >= read.joint_count) {
                warn(in, "vertex_weights names joint %lld of %lld, influence skipped", (long long)joint,
                     (long long)read.joint_count);
                continue;
            }
            if (weight < 0 || (uint64_t)weight >= read.weights.count) {
                warn(in, "vertex_weights names weight %lld of %zu, influence skipped", (long long)weight,
                     read.weights.count);
                continue;
            }
            const float value = read.weights.element((size_t)weight)[0];
            // Negative and undefined weights pull nothing.
            influences.push_back(INFLUENCE{joint, value > 0 ? value : 0.0f});
        }
        write_influences(vertices[i], influences, read.joint_count);
    }
}

} // namespace

int joint_name_index(const COLLADA_IMPORT &in, const std::string &name) {
    const std::vector<std::string> &names = in.joint_names;
    for (size_t i = 0; i < names.size(); i++)
        if (names[i] == name) return (int)i;
    return -1;
}

void import_controller_node(COLLADA_IMPORT &in, MODEL3D *model, bool top_level, ELEMENT node) {
    model->local_matrix = MATRIX{};
    if (!in.rules->controller_quarter_turn)
        read_node_matrix(in, node, top_level, model->local_matrix);
    else if (top_level)
        mat_rotate(model->local_matrix, HALF_PI, 1, 0, 0);
    ELEMENT instance = dom_child(node, "instance_controller");
    if (!instance) return;
    model->mesh = new MESH;
    model->mesh->skinned = true;
    ELEMENT controller = dom_resolve(in, instance, "url");
    ELEMENT skin = controller_skin(in, controller);
    const bool morph = in.rules->morph_controllers && dom_child(controller, "morph");
    if (morph && !skin) {
        fill_static_mesh(in, model, read_controller_source(in, controller, instance), instance);
        return;
    }
    if (!skin) return;
    GEOMETRY_READ read;
    if (in.rules->references_anywhere) { // a geometry in any library or a morph, also by a self-document URL
        ELEMENT source = morph ? controller : dom_resolve(in, skin, "source");
        if (!source) return;
        read = read_controller_source(in, source, instance);
    } else {
        const std::string geometry_id = without_first(dom_attribute(skin, "source"));
        ELEMENT geometry;
        for (ELEMENT child : dom_children(in.library_geometries))
            if (dom_id(child) == geometry_id && (geometry = child)) break;
        if (!geometry) return;
        read = read_mesh(in, geometry);
    }

    // Too many vertices for 16-bit indices: each part becomes a child model, a skinned mesh of its
    // own. The first part takes the skeleton; the others get copies once the animation is read.
    std::vector<MODEL3D *> pieces{model};
    if (read.parts.size() > 1) {
        delete model->mesh;
        model->mesh = nullptr;
        pieces.clear();
        for (size_t i = 0; i < read.parts.size(); i++) {
            MODEL3D *piece = pieces.emplace_back(model_add_child(model));
            piece->mesh = new MESH;
            piece->mesh->skinned = true;
        }
        in.cut_skins.push_back(pieces);
    }
    for (size_t i = 0; i < pieces.size(); i++) fill_mesh(in, pieces[i]->mesh, read, i, instance);
    // Under the schema's conventions an instance without skeleton elements finds its joints anywhere
    // in the scene.
    const std::vector<ELEMENT> skeletons = dom_children_named(instance, "skeleton");
    if (skeletons.empty() && in.rules->skeleton_search) build_skeleton(in, in.visual_scene, pieces[0], skin);
    for (ELEMENT skeleton : skeletons) build_skeleton(in, skeleton_search_start(in, skeleton), pieces[0], skin);
    const SKIN_INFLUENCES influences = read_skin_influences(in, skin, pieces[0]->skeleton);
    for (size_t i = 0; i < pieces.size(); i++) {
        MESH *mesh = pieces[i]->mesh;
        static const std::vector<uint32_t> none;
        bind_influences(in, influences, mesh, i < read.parts.size() ? read.parts[i].positions : none);
        buffer_fill_cpu(&mesh->bind_vertices, mesh->drawable_vertices.count, BUFFER_USAGE_STATIC);
        if (mesh->drawable_vertices.count)
            memcpy(mesh->bind_vertices.data, mesh->drawable_vertices.data,
                   mesh->drawable_vertices.count * sizeof(VERTEX));
    }
}

void place_skeleton_roots(COLLADA_IMPORT &in, MODEL3D *root) {
    std::vector<SKELETON_ROOT> &roots = in.skeleton_roots;
    if (roots.empty()) return;
    std::unordered_map<const MODEL3D *, MATRIX> worlds;
    skinned_model_worlds(root, MATRIX{}, worlds);
    // A root whose placement is the identity is left as it is (until the animation moves it).
    for (SKELETON_ROOT &placed : roots) {
        const MATRIX &world = worlds[placed.model];
        MATRIX inverse;
        // A model flattened to nothing shows nothing wherever its joints are.
        if (std::equal(world.m, world.m + 16, placed.parent_world.m) || !mat_invert(world, inverse)) continue;
        mat_multiply(inverse, placed.parent_world);
        placed.placement = inverse;
        placed.placed = true;
        mat_multiply(inverse, placed.joint->rest_matrix);
        placed.joint->rest_matrix = inverse;
    }
}

void place_skeleton_root_keys(COLLADA_IMPORT &in) {
    for (const SKELETON_ROOT &placed : in.skeleton_roots) {
        const ANIMATION_PLAYER *player = placed.model->player;
        const int32_t joint = placed.joint->index;
        const bool moving = !placed.key_placements.empty(), animated = placed.joint->animated;
        if (!player || !(moving || (animated && placed.placed))) continue;
        for (int32_t k = 0; k < player->keyframe_count; k++) {
            if (joint < 0 || joint >= player->keyframes[k].joint_count) continue;
            MATRIX key = moving ? placed.key_placements[std::min((size_t)k, placed.key_placements.size() - 1)]
                                : placed.placement;
            mat_multiply(key, animated ? player->keyframes[k].matrices[joint] : placed.local);
            player->keyframes[k].matrices[joint] = key;
        }
        if (moving) placed.joint->animated = true;
    }
}

void lift_skins_out_of_animation(COLLADA_IMPORT &in, MODEL3D *root, const std::vector<const MODEL3D *> &animated) {
    auto moves = [&](const MODEL3D *model) {
        return std::find(animated.begin(), animated.end(), model) != animated.end();
    };
    std::vector<MODEL3D *> skins; // each skinned model its joints place, every piece of a cut one
    for (const SKELETON_ROOT &placed : in.skeleton_roots) {
        if (std::find(skins.begin(), skins.end(), placed.model) != skins.end()) continue;
        skins.push_back(placed.model);
        for (const std::vector<MODEL3D *> &pieces : in.cut_skins)
            if (pieces[0] == placed.model) skins.insert(skins.end(), pieces.begin() + 1, pieces.end());
    }
    for (MODEL3D *skin : skins) {
        std::vector<MODEL3D *> path;
        if (!model_path(root, skin, path)) continue;
        size_t first = 1; // the topmost animated model on the way down, if any
        while (first < path.size() && !moves(path[first])) first++;
        if (first == path.size()) continue;
        MODEL3D *to = path[first - 1], *from = path[path.size() - 2];
        // Where the skin stands unanimated, as the skeleton roots were placed.
        MATRIX local = path[first]->local_matrix;
        for (size_t i = first + 1; i < path.size(); i++) mat_multiply(local, path[i]->local_matrix);
        MODEL3D *lifted = skin;
        if (skin->children || moves(skin)) { // the node's model stays for its children and its animation
            lifted = new MODEL3D;
            model_init(lifted, skin->owner);
            std::swap(lifted->mesh, skin->mesh);
            std::swap(lifted->skeleton, skin->skeleton);
            std::swap(lifted->player, skin->player);
            lifted->cpu_skinning = skin->cpu_skinning;
            for (SKELETON_ROOT &placed : in.skeleton_roots)
                if (placed.model == skin) placed.model = lifted;
        } else {
            ACTOR **link = reinterpret_cast<ACTOR **>(&from->children);
            while (*link != skin) link = &(*link)->next;
            *link = skin->next;
            from->child_count--;
        }
        lifted->local_matrix = local;
        ACTOR **link = reinterpret_cast<ACTOR **>(&to->children);
        while (*link != path[first]) link = &(*link)->next;
        lifted->next = path[first];
        *link = lifted;
        to->child_count++;
    }
}

void share_cut_skins(COLLADA_IMPORT &in) {
    for (const std::vector<MODEL3D *> &pieces : in.cut_skins) {
        const MODEL3D *first = pieces[0];
        const ANIMATION_PLAYER *player = first->player;
        const uint64_t key_matrices = player ? (uint64_t)player->keyframe_count * (uint64_t)player->joint_count : 0;
        if (key_matrices * pieces.size() > MAX_KEY_MATRICES)
            refuse("a skinned mesh cut into %zu meshes needs more than %llu key matrices", pieces.size(),
                   (unsigned long long)MAX_KEY_MATRICES);
        for (size_t i = 1; i < pieces.size(); i++) {
            if (first->skeleton) pieces[i]->skeleton = skeleton_copy(first->skeleton);
            if (!player) continue;
            delete pieces[i]->player; // one that only times the piece's morph
            pieces[i]->player = player_copy(player);
        }
    }
}
