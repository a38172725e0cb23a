#include "model_json.h"

#include <unordered_map>
#include <vector>

#include "gpu/texture_record.h"
#include "model/model.h"
#include "model/model_file.h"
#include "model/skeleton.h"

static void write_material(JSON_WRITER &json, const MATERIAL *material) {
    // The caller has already written the key, so a submesh without a material still has to supply
    // a value.
    if (!material) return json.null();
    json.begin_object();
    json.key("cull_mode").integer(material->cull_mode);
    json.key("depth_mode").integer(material->depth_mode);
    json.key("blend_mode").integer(material->blend_mode);
    json.key("has_alpha").boolean(material->has_alpha);
    json.key("transparency").real(material->transparency);
    json.key("diffuse").reals(material->diffuse, 4);
    json.key("ambient").reals(material->ambient, 4);
    json.key("specular").reals(material->specular, 4);
    json.key("shininess").real(material->shininess);
    json.key("emission").reals(material->emission, 4);
    json.key("presence");
    json.begin_array(true);
    for (bool present : material->present) json.boolean(present);
    json.end_array();
    json.key("textures");
    json.begin_array(true);
    for (int32_t i = 0; i < material->texture_count; i++) {
        // The texture table itself may be null while texture_count is not zero. Each slot is then
        // written as null, so the array length still equals texture_count.
        const TEXTURE *texture = material->textures ? material->textures[i] : nullptr;
        if (texture)
            json.string(texture->full_path);
        else
            json.null();
    }
    json.end_array();
    json.end_object();
}

static void write_vertex(JSON_WRITER &json, const VERTEX &v) {
    json.begin_object();
    json.key("p").reals(v.position, 4);
    json.key("n").reals(v.normal, 3);
    json.key("t0").reals(v.uv0, 2);
    json.key("t1").reals(v.uv1, 2);
    json.key("j").reals(v.joint_indices, 4);
    json.key("w").reals(v.joint_weights, 4);
    json.end_object();
}

static void write_mesh(JSON_WRITER &json, MESH *mesh, bool with_vertices) {
    if (!mesh) return json.null();
    compute_bounds(mesh);
    const VERTEXBUFFER &vertices = mesh->drawable_vertices;
    json.begin_object();
    json.key("skinned").boolean(mesh->skinned);
    json.key("vertex_count").integer(vertices.count);
    json.key("box_min").reals(mesh->box_min, 4);
    json.key("box_max").reals(mesh->box_max, 4);
    if (with_vertices) {
        json.key("vertices");
        json.begin_array();
        for (uint32_t i = 0; i < vertices.count; i++) write_vertex(json, vertices.data[i]);
        json.end_array();
    }
    json.key("submeshes");
    json.begin_array();
    for (const SUBMESH *part = mesh->submeshes; part; part = part->next) {
        json.begin_object();
        if (part->kind != PRIMITIVE_KIND::TRIANGLES)
            json.key("kind").string(part->kind == PRIMITIVE_KIND::LINES ? "lines" : "points");
        json.key("index_count").integer(part->indices.count);
        if (with_vertices) {
            json.key("indices");
            json.begin_array(true);
            for (uint32_t i = 0; i < part->indices.count; i++) json.integer(part->indices.data[i]);
            json.end_array();
        }
        json.key("box_min").reals(part->box_min, 4);
        json.key("box_max").reals(part->box_max, 4);
        json.key("material");
        write_material(json, part->material);
        json.end_object();
    }
    json.end_array();
    json.end_object();
}

// Joints are listed in file numbering; parents, children and root joints refer to positions in
// that list.
static void write_skeleton(JSON_WRITER &json, const SKELETON *skeleton) {
    if (!skeleton) return json.null();
    // The list may contain null entries, which still take up a position.
    const std::vector<const JOINT *> order = skeleton_joint_order(skeleton);
    // Filled completely before any joint is written, because a joint can refer to a child that
    // comes later in the list. With the order A, null, B the map holds A = 0 and B = 2.
    std::unordered_map<const JOINT *, int64_t> number;
    for (size_t i = 0; i < order.size(); i++)
        if (order[i]) number.emplace(order[i], (int64_t)i);
    // Writes the list position of a joint, or -1 when the pointer is null or the joint is not in
    // the list. A root joint therefore gets the parent -1.
    auto write_number = [&](const JOINT *joint) {
        auto found = joint ? number.find(joint) : number.end();
        json.integer(found == number.end() ? -1 : found->second);
    };
    json.begin_object();
    json.key("bind_shape_matrix").reals(skeleton->bind_shape_matrix.m, 16);
    json.key("joints");
    json.begin_array();
    for (const JOINT *joint : order) {
        // A gap is written as null instead of being skipped; otherwise the positions of all later
        // joints would no longer match the numbers in the map.
        if (!joint) {
            json.null();
            continue;
        }
        json.begin_object();
        // The joint's stored index, as opposed to the list positions used for parent and children.
        json.key("index").integer(joint->index);
        json.key("name").string(joint->name);
        json.key("parent");
        write_number(joint->parent);
        json.key("children");
        json.begin_array(true);
        for (const JOINT *child = joint->first_child; child; child = child->next_sibling) write_number(child);
        json.end_array();
        json.key("animated").boolean(joint->animated);
        json.key("rest_matrix").reals(joint->rest_matrix.m, 16);
        json.key("inverse_bind_matrix").reals(joint->inverse_bind_matrix.m, 16);
        json.key("pose_matrix").reals(joint->pose_matrix.m, 16);
        json.end_object();
    }
    json.end_array();
    json.key("roots");
    json.begin_array();
    for (const ROOT_LINK *link = skeleton->roots; link; link = link->next) {
        json.begin_object();
        // The number stored in the link itself; the joint it leads to is given by list position
        // under the next key.
        json.key("number").integer(link->number);
        json.key("joint");
        write_number(link->joint);
        json.end_object();
    }
    json.end_array();
    json.end_object();
}

static void write_player(JSON_WRITER &json, const MODEL3D *model) {
    const ANIMATION_PLAYER *player = model->player;
    if (!player) return json.null();
    // Turns the last_keyframe pointer into an index by comparing addresses. It stays -1 when the
    // pointer is null or matches no keyframe of this player.
    int64_t shown = -1;
    for (int32_t k = 0; k < player->keyframe_count; k++)
        if (model->last_keyframe == &player->keyframes[k]) shown = k;
    json.begin_object();
    json.key("step").real(player->step);
    json.key("rate").real(player->rate);
    json.key("time").real(player->time);
    json.key("wrapped").boolean(player->wrapped);
    json.key("keyframe_shown").integer(shown);
    json.key("keyframes");
    json.begin_array();
    for (int32_t k = 0; k < player->keyframe_count; k++) {
        const KEYFRAME &keyframe = player->keyframes[k];
        json.begin_object();
        json.key("frame").integer(keyframe.frame);
        json.key("matrices");
        json.begin_array();
        // The matrix count comes from each keyframe, not from the skeleton.
        for (int32_t j = 0; j < keyframe.joint_count; j++) json.reals(keyframe.matrices[j].m, 16);
        json.end_array();
        json.end_object();
    }
    json.end_array();
    json.end_object();
}

// A node's object holds its children's objects: written as the walk enters and leaves each node, so
// a tree of any depth is written.
void write_model_node(JSON_WRITER &json, MODEL3D *model, bool with_vertices) {
    model_walk(
        model,
        [&](MODEL3D *node) {
            json.begin_object();
            json.key("local_matrix").reals(node->local_matrix.m, 16);
            json.key("transparency").real(node->transparency);
            json.key("mesh");
            write_mesh(json, node->mesh, with_vertices);
            json.key("skeleton");
            write_skeleton(json, node->skeleton);
            json.key("player");
            write_player(json, node);
            json.key("children");
            json.begin_array();
            return true;
        },
        [&](MODEL3D *) {
            json.end_array();
            json.end_object();
        });
}
