#include <gtest/gtest.h>

#include <GL/glew.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

#include "gl_fixture.h"
#include "gpu/pools.h"
#include "gpu/texture_cache.h"
#include "gpu/state_cache.h"
#include "gpu/texture.h"
#include "log_capture.h"
#include "model/model.h"
#include "model/model_file.h"
#include "platform/file.h"
#include "render/model_upload.h"
#include "model/skeleton.h"

namespace {

// Element i holds base + i / 4. Quarters are exact in a float at these sizes, so the matrices can
// be compared bit for bit, and different bases reveal two matrices that were swapped.
MATRIX numbered_matrix(float base) {
    MATRIX m;
    for (int i = 0; i < 16; i++) m[i] = base + 0.25f * (float)i;
    return m;
}

VERTEX vertex(float x, float y, float z) {
    // Everything not set here is zero, which matters because vertices are later compared as raw
    // bytes.
    VERTEX v{};
    // The file holds three coordinates and the reader supplies a fourth of 1, so a vertex needs 1
    // here to come back the same.
    v.position[0] = x, v.position[1] = y, v.position[2] = z, v.position[3] = 1;
    v.normal[2] = 1;
    return v;
}

VERTEX skinned_vertex(float x, float joint0, float joint1, float weight0, float weight1) {
    VERTEX v = vertex(x, 2 * x, -x);
    // A value in both texture coordinate sets makes the writer keep both of them.
    v.uv0[0] = x, v.uv1[1] = -x;
    // The last two influences name -1 and 0 but keep weight 0, so they move nothing while their
    // numbers still have to survive the file.
    v.joint_indices[0] = joint0, v.joint_indices[1] = joint1, v.joint_indices[2] = -1, v.joint_indices[3] = 0;
    v.joint_weights[0] = weight0, v.joint_weights[1] = weight1;
    return v;
}

template <typename ELEMENT> void set_elements(NAMEDBUFFER<ELEMENT> *buffer, std::initializer_list<ELEMENT> elements) {
    // This gives the buffer its count and its memory, so it has to come before the copy into data.
    buffer_fill_cpu(buffer, (uint32_t)elements.size(), BUFFER_USAGE_STATIC);
    std::copy(elements.begin(), elements.end(), buffer->data);
}

void add_part(MESH *mesh, MATERIAL *material, std::initializer_list<uint16_t> indices) {
    SUBMESH *part = mesh_add_submesh(mesh);
    // One material may be attached to several parts, also of different meshes, so it is attached
    // through the call and not by plain assignment.
    submesh_set_material(part, material);
    set_elements(&part->indices, indices);
}

// A null in the list is an empty entry of the texture table, which the file must keep in its
// place.
MATERIAL *material_with_textures(std::initializer_list<TEXTURE *> textures) {
    MATERIAL *material = new MATERIAL;
    material->texture_count = (int32_t)textures.size();
    // The table comes from calloc, so it has to be released with free and not with delete[].
    material->textures = (TEXTURE **)calloc(textures.size(), sizeof(TEXTURE *));
    std::copy(textures.begin(), textures.end(), material->textures);
    return material;
}

// The joints start unlinked, each numbered by its place in the table. Zero joints are allowed and
// give an empty skeleton.
SKELETON *new_skeleton(uint32_t joints) {
    SKELETON *skeleton = new SKELETON;
    skeleton_init(skeleton, joints);
    for (uint32_t i = 0; i < joints; i++) {
        skeleton->joints[i] = new JOINT;
        skeleton->joints[i]->index = (int32_t)i;
    }
    return skeleton;
}

// Child lists as the file holds them: the first child, then each next sibling.
void link_children(SKELETON *skeleton, uint32_t parent, std::initializer_list<uint32_t> children) {
    // The variable points at the pointer to fill next: first the parent's first_child, then the
    // next_sibling of the child just added. For children {3, 1} of joint 0, first_child becomes
    // joint 3 and its next_sibling joint 1.
    JOINT **link = &skeleton->joints[parent]->first_child;
    for (uint32_t child : children) {
        *link = skeleton->joints[child];
        // The child's count in the parent is not kept here; the comparison counts the list
        // instead.
        skeleton->joints[child]->parent = skeleton->joints[parent];
        link = &(*link)->next_sibling;
    }
}

// A tree with every feature the format carries: a static root mesh with one texture coordinate
// set, a node without mesh, a skinned grandchild with skeleton and keyframes, a static mesh with
// no texture coordinates, and two materials shared between submeshes.
struct SAMPLE {
    TEXTURE wood, stone; // held with use count 1, so releasing the materials leaves them alone
    MODEL3D root;

    SAMPLE() {
        wood.full_path = "models/images/wood.png";
        stone.full_path = "/textures/stone.png";
        wood.use_count = stone.use_count = 1;
        // The second argument is null because the root has no parent.
        model_init(&root, nullptr);
        root.local_matrix = numbered_matrix(100);

        MATERIAL *red = material_with_textures({&wood, nullptr});
        // The numbers differ from field to field where they can, so a reader that swaps two fields
        // is caught.
        red->cull_mode = 2, red->depth_mode = 1, red->blend_mode = 2, red->reserved_number = 9;
        red->transparency = 0.5f, red->has_alpha = true;
        float *values[] = {red->reserved_parameters, red->diffuse, red->ambient, red->specular, red->emission,
                           red->reserved_color};
        // Sevenths rarely have an exact binary form, so a value rounded on its way through the
        // file would show. Element 2 of specular, for example, is 32 / 7.
        for (int i = 0; i < 6; i++)
            for (int k = 0; k < 4; k++) values[i][k] = (float)(10 * i + k) / 7;
        red->shininess = 12.5f;
        // A value marked absent is left out of the file and comes back as a default. With every
        // flag set, all six optional values make the trip.
        for (bool &present : red->present) present = true;
        MATERIAL *blue = material_with_textures({&stone});

        root.mesh = new MESH;
        VERTEX a = vertex(0, 0, 0), b = vertex(1, 2, 3), c = vertex(-1, 5, 0);
        // Set 0 has values other than zero and set 1 has none, so this mesh is written with one
        // set.
        a.uv0[0] = 0.5f, b.uv0[1] = 0.25f;
        set_elements(&root.mesh->drawable_vertices, {a, b, c});
        add_part(root.mesh, red, {0, 1, 2});

        // A node without a mesh between two with one checks that the reader finds the next node
        // when the mesh block is missing.
        MODEL3D *bare = model_add_child(&root);
        bare->local_matrix = numbered_matrix(200);
        MODEL3D *skinned = model_add_child(bare);
        skinned->local_matrix = numbered_matrix(300);
        skinned->mesh = new MESH;
        skinned->mesh->skinned = true;
        // The first vertex has two joints that weigh, the third has weights that do not add up to
        // 1, and the last names the bind shape with no weight at all. Joint numbers that weigh
        // stay below 4, the size of the skeleton.
        std::initializer_list<VERTEX> bind = {skinned_vertex(1, 0, 3, 0.5f, 0.5f), skinned_vertex(2, 1, -1, 1, 0),
                                              skinned_vertex(3, 2, 0, 0.25f, 0), skinned_vertex(4, -1, 1, 0, 0)};
        set_elements(&skinned->mesh->bind_vertices, bind);
        // The file holds one vertex list for a skinned mesh and the reader fills both buffers from
        // it, so they must start out equal.
        set_elements(&skinned->mesh->drawable_vertices, bind);
        add_part(skinned->mesh, red, {0, 1, 2});
        // The second material is used here and again by the last mesh, so sharing is tested across
        // nodes and not just within one mesh.
        add_part(skinned->mesh, blue, {0, 2, 3, 3, 2, 1});

        SKELETON *skeleton = new_skeleton(4);
        skinned->skeleton = skeleton;
        skeleton->bind_shape_matrix = numbered_matrix(400);
        // Joint 3 is listed before joint 1, so a reader that sorts children by number is found
        // out.
        link_children(skeleton, 0, {3, 1});
        link_children(skeleton, 1, {2});
        for (uint32_t i = 0; i < 4; i++) {
            JOINT *joint = skeleton->joints[i];
            // One joint differs from the rest, so a flag read from the wrong place is likely to
            // show.
            joint->animated = i != 2;
            joint->rest_matrix = numbered_matrix(500 + 10 * (float)i);
            joint->inverse_bind_matrix = numbered_matrix(600 + 10 * (float)i);
        }
        ROOT_LINK *link = skeleton_add_root(skeleton);
        link->number = 77;
        link->joint = skeleton->joints[0];

        skinned->player = new ANIMATION_PLAYER;
        // Three keyframes of four matrices. The matrix count must equal the skeleton's joint
        // count, because the file does not store it with the keyframes.
        player_alloc_keyframes(skinned->player, 3, 4);
        for (int k = 0; k < 3; k++) {
            // The frame numbers start at 10, so they cannot be mistaken for the keyframe's index.
            skinned->player->keyframes[k].frame = 10 + (uint32_t)k;
            for (int j = 0; j < 4; j++)
                skinned->player->keyframes[k].matrices[j] = numbered_matrix(1000 + 100 * (float)k + (float)j);
        }

        MODEL3D *plain = model_add_child(&root);
        plain->mesh = new MESH;
        // No texture coordinates at all: this mesh is written with zero sets.
        set_elements(&plain->mesh->drawable_vertices, {vertex(7, 8, 9), vertex(9, 8, 7), vertex(8, 8, 8)});
        add_part(plain->mesh, blue, {2, 1, 0});
    }
};

// The path is needed though nothing is written to disk, because texture names are made relative to
// its directory. A failed encoding marks the test as failed but does not stop it.
std::vector<uint8_t> encode(const MODEL3D &root, const char *path = "models/sample.DAE.bin",
                            MODEL_FILE_TEXTURES texture_paths = MODEL_FILE_TEXTURES::RELATIVE) {
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(model_file_encode(&root, path, texture_paths, &bytes));
    return bytes;
}

// The no-GL decode of bytes into root, as the fuzz target runs it.
bool decode(const std::vector<uint8_t> &bytes, MODEL3D *root, MODEL_FILE_READER *reader) {
    // The second step needs the reader that the first one sets up, so it runs only when opening
    // succeeded.
    return open_model_buffer(bytes.data(), bytes.size(), "models/sample.DAE.bin", reader) &&
           decode_model_file(reader, root);
}

// Keeps the reader beside the tree, so that tests can look at the texture references and the
// material table as well.
struct DECODED {
    MODEL_FILE_READER reader;
    MODEL3D root;
    bool ok = false;
    // The bytes are often a temporary that ends with the constructor call, so afterwards only the
    // tree and the reader's tables may be used.
    explicit DECODED(const std::vector<uint8_t> &bytes) {
        model_init(&root, nullptr);
        ok = decode(bytes, &root, &reader);
    }
};

// Refused with exactly one line, which names the file and contains the reason.
void expect_refused(const std::vector<uint8_t> &bytes, const std::string &reason) {
    // The capture must exist before the decoding starts, or the line would be missed.
    LOG_CAPTURE log;
    DECODED decoded(bytes);
    EXPECT_FALSE(decoded.ok);
    ASSERT_EQ(1u, log.lines.size());
    EXPECT_EQ(0u, log.lines[0].find("model file: models/sample.DAE.bin: ")) << log.lines[0];
    EXPECT_NE(std::string::npos, log.lines[0].find(reason)) << log.lines[0];
    // The root began empty and must still be empty: no half-read tree may be left on it.
    EXPECT_EQ(nullptr, decoded.root.mesh);
    EXPECT_EQ(nullptr, decoded.root.children);
}

// The most significant byte comes first, so 00 00 00 18 reads as 24. The caller must leave four
// bytes from the offset on, as nothing is checked here.
uint32_t u32_at(const std::vector<uint8_t> &bytes, size_t at) {
    // The casts come before the shifts because a byte promotes to int, where a set top bit shifted
    // by 24 would reach the sign.
    return (uint32_t)bytes[at] << 24 | (uint32_t)bytes[at + 1] << 16 | (uint32_t)bytes[at + 2] << 8 | bytes[at + 3];
}

// Overwrites four bytes in place, so the length and every other offset stay as they were.
void put_u32(std::vector<uint8_t> *bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; i++) (*bytes)[at + i] = (uint8_t)(value >> (24 - 8 * i));
}

// memcmp that allows the empty blocks of empty buffers.
bool same_bytes(const void *a, const void *b, size_t size) { return size == 0 || memcmp(a, b, size) == 0; }

void expect_same_matrix(const MATRIX &expected, const MATRIX &actual) {
    // Compares bits and not values, so 0 and -0 count as different.
    EXPECT_EQ(0, memcmp(expected.m, actual.m, sizeof expected.m));
}

// The texture pointers are left out, as two trees need not share them; the tests on texture paths
// look at those separately.
void expect_same_material(const MATERIAL &a, const MATERIAL &b) {
    EXPECT_EQ(a.cull_mode, b.cull_mode);
    EXPECT_EQ(a.depth_mode, b.depth_mode);
    EXPECT_EQ(a.blend_mode, b.blend_mode);
    EXPECT_EQ(a.reserved_number, b.reserved_number);
    EXPECT_EQ(a.transparency, b.transparency);
    EXPECT_EQ(a.has_alpha, b.has_alpha);
    EXPECT_EQ(0, memcmp(a.reserved_parameters, b.reserved_parameters, sizeof a.reserved_parameters));
    EXPECT_EQ(0, memcmp(a.diffuse, b.diffuse, sizeof a.diffuse));
    EXPECT_EQ(0, memcmp(a.ambient, b.ambient, sizeof a.ambient));
    EXPECT_EQ(0, memcmp(a.specular, b.specular, sizeof a.specular));
    EXPECT_EQ(a.shininess, b.shininess);
    EXPECT_EQ(0, memcmp(a.emission, b.emission, sizeof a.emission));
    EXPECT_EQ(0, memcmp(a.reserved_color, b.reserved_color, sizeof a.reserved_color));
    EXPECT_EQ(0, memcmp(a.present, b.present, sizeof a.present));
    EXPECT_EQ(a.texture_count, b.texture_count);
}

void expect_same_skeleton(const MODEL3D &a, const MODEL3D &b) {
    // A failed assertion leaves this function but not its caller, which goes on to compare the
    // children.
    ASSERT_EQ(a.skeleton != nullptr, b.skeleton != nullptr);
    // Neither node has a skeleton. This also skips the player, which these trees have only beside
    // a skeleton.
    if (!a.skeleton) return;
    const SKELETON &x = *a.skeleton, &y = *b.skeleton;
    expect_same_matrix(x.bind_shape_matrix, y.bind_shape_matrix);
    ASSERT_EQ(x.joint_count, y.joint_count);
    // Joints of two skeletons live at different addresses, so links are compared by table number.
    // Null gives -1, and so does a pointer to a joint outside the table.
    auto number = [](const SKELETON &s, const JOINT *joint) {
        for (uint32_t i = 0; i < s.joint_count; i++)
            if (s.joints[i] == joint) return (int)i;
        return -1;
    };
    for (uint32_t i = 0; i < x.joint_count; i++) {
        const JOINT &p = *x.joints[i], &q = *y.joints[i];
        EXPECT_EQ((int32_t)i, q.index);
        EXPECT_EQ(number(x, p.parent), number(y, q.parent)) << "joint " << i;
        // The lists are collected in link order, so the same children in another order count as a
        // difference.
        std::vector<int> children_x, children_y;
        for (const JOINT *c = p.first_child; c; c = c->next_sibling) children_x.push_back(number(x, c));
        for (const JOINT *c = q.first_child; c; c = c->next_sibling) children_y.push_back(number(y, c));
        EXPECT_EQ(children_x, children_y) << "joint " << i;
        // Only the count on the decoded side is checked, against the list itself, because the
        // trees built here do not set theirs.
        EXPECT_EQ((int)children_y.size(), q.child_count);
        EXPECT_EQ(p.animated, q.animated);
        expect_same_matrix(p.rest_matrix, q.rest_matrix);
        expect_same_matrix(p.inverse_bind_matrix, q.inverse_bind_matrix);
        // The upper left three by three of a column-major matrix: three elements of each of the
        // first three columns, with the fourth skipped. The decoded joint must hold these nine a
        // second time, packed.
        const int rotation[9] = {0, 1, 2, 4, 5, 6, 8, 9, 10};
        for (int k = 0; k < 9; k++) EXPECT_EQ(q.inverse_bind_matrix[rotation[k]], q.inverse_bind_rotation[k]);
    }
    ASSERT_EQ(x.root_count, y.root_count);
    // The counts were found equal above, so the two walks end together.
    for (const ROOT_LINK *l = x.roots, *m = y.roots; l && m; l = l->next, m = m->next) {
        EXPECT_EQ(l->number, m->number);
        EXPECT_EQ(number(x, l->joint), number(y, m->joint));
    }
    ASSERT_EQ(a.player != nullptr, b.player != nullptr);
    if (!a.player) return;
    ASSERT_EQ(a.player->keyframe_count, b.player->keyframe_count);
    for (int k = 0; k < a.player->keyframe_count; k++) {
        EXPECT_EQ(a.player->keyframes[k].frame, b.player->keyframes[k].frame);
        // Each keyframe must have a matrix for every joint, or the loop below would read past its
        // end.
        ASSERT_EQ((int32_t)x.joint_count, b.player->keyframes[k].joint_count);
        for (uint32_t j = 0; j < x.joint_count; j++)
            expect_same_matrix(a.player->keyframes[k].matrices[j], b.player->keyframes[k].matrices[j]);
    }
}

// Every field the format carries; materials shared in one tree are shared alike in the other.
void expect_same_tree(const MODEL3D &a, const MODEL3D &b, std::map<const MATERIAL *, const MATERIAL *> *materials) {
    expect_same_matrix(a.local_matrix, b.local_matrix);
    ASSERT_EQ(a.mesh != nullptr, b.mesh != nullptr);
    if (a.mesh) {
        const MESH &x = *a.mesh, &y = *b.mesh;
        EXPECT_EQ(x.skinned, y.skinned);
        ASSERT_EQ(x.drawable_vertices.count, y.drawable_vertices.count);
        EXPECT_TRUE(
            same_bytes(x.drawable_vertices.data, y.drawable_vertices.data, x.drawable_vertices.count * sizeof(VERTEX)));
        // A static mesh has no bind vertices: both counts are 0 and the byte comparison passes
        // without touching the pointers.
        ASSERT_EQ(x.bind_vertices.count, y.bind_vertices.count);
        EXPECT_TRUE(same_bytes(x.bind_vertices.data, y.bind_vertices.data, x.bind_vertices.count * sizeof(VERTEX)));
        ASSERT_EQ(x.submesh_count, y.submesh_count);
        for (const SUBMESH *p = x.submeshes, *q = y.submeshes; p && q; p = p->next, q = q->next) {
            ASSERT_EQ(p->indices.count, q->indices.count);
            // An index takes two bytes in memory, though four in the file.
            EXPECT_TRUE(same_bytes(p->indices.data, q->indices.data, p->indices.count * 2));
            // The first meeting of a material records its partner. A later meeting leaves the
            // entry as it is, so a material that was split into two copies shows up as a different
            // partner.
            auto known = materials->emplace(p->material, q->material);
            EXPECT_EQ(known.first->second, q->material) << "material sharing differs";
            expect_same_material(*p->material, *q->material);
        }
    }
    expect_same_skeleton(a, b);
    // Compared before the walk, which would otherwise stop quietly at the end of the shorter list.
    ASSERT_EQ(a.child_count, b.child_count);
    for (const ACTOR *p = a.children, *q = b.children; p && q; p = p->next, q = q->next)
        expect_same_tree(*static_cast<const MODEL3D *>(p), *static_cast<const MODEL3D *>(q), materials);
}

// Starts with an empty map and uses that one for the whole tree, because nodes share materials.
void expect_same_tree(const MODEL3D &a, const MODEL3D &b) {
    std::map<const MATERIAL *, const MATERIAL *> materials;
    expect_same_tree(a, b, &materials);
}

// A file spelled out byte by byte, independent of the writer: integers most significant byte
// first, reals as IEEE singles least significant byte first.
struct FILE_BYTES {
    std::vector<uint8_t> bytes;
    // The value 24 becomes the bytes 00 00 00 18.
    void u32(uint32_t value) {
        for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back((uint8_t)(value >> shift));
    }
    // The value 1 has the bits 3F800000 and becomes the bytes 00 00 80 3F, the reverse of the
    // integer order.
    void real(float value) {
        uint32_t bits = 0;
        memcpy(&bits, &value, 4);
        for (int shift = 0; shift < 32; shift += 8) bytes.push_back((uint8_t)(bits >> shift));
    }
    void reals(std::initializer_list<float> values) {
        for (float value : values) real(value);
    }
    void matrix(float base) { // element i holds base + i / 2
        for (int i = 0; i < 16; i++) real(base + 0.5f * (float)i);
    }
    // The length comes first and no terminating zero follows the characters.
    void name(const char *text) {
        u32((uint32_t)strlen(text));
        bytes.insert(bytes.end(), text, text + strlen(text));
    }
    // Fills in an offset in the header once the place it points to is known.
    void put_at(size_t at, uint32_t value) { put_u32(&bytes, at, value); }
};

// The counterpart of FILE_BYTES::matrix, with steps of one half. These sums are exact in a float,
// so no tolerance is needed.
void expect_matrix_from(float base, const MATRIX &actual, const char *what) {
    for (int i = 0; i < 16; i++) EXPECT_EQ(base + 0.5f * (float)i, actual[i]) << what << " element " << i;
}

// The length of the expected list decides how many floats are read from the actual ones.
void expect_floats(std::initializer_list<float> expected, const float *actual, const char *what) {
    EXPECT_EQ(std::vector<float>(expected), std::vector<float>(actual, actual + expected.size())) << what;
}

TEST(ModelFile, HandWrittenBytesReadAsTheFormatSays) {
    FILE_BYTES f;
    // The version text takes the first eight bytes. Four words follow, which makes a header of 24
    // bytes.
    f.bytes = {'2', '0', '1', '2', '0', '3', '2', '9'};
    f.u32(0); // node tree offset, set below
    // The material section starts right behind the header, so its offset is known already.
    f.u32(24);
    f.u32(0); // animation section offset, set below
    // The reader keeps this word without judging it, so a striking value is enough.
    f.u32(0xDEADBEEF);

    // Material section: two texture references, two materials.
    f.u32(2), f.u32(2);
    // Two words come before the path kind, which is 0 here for a path relative to the file; the
    // next reference has kind 1, a path used as it stands.
    f.u32(11), f.u32(12), f.u32(0), f.name("wood.png");
    f.u32(0), f.u32(0), f.u32(1), f.name("/tex/stone.png");
    f.u32(2), f.u32(1), f.u32(2), f.u32(9); // cull, depth, blend, reserved number
    f.real(0.5f), f.u32(1), f.reals({0.125f, 0.25f, 0.375f, 0.625f});
    // A flag stands before each optional value. After a 0 no value follows, and the next flag
    // comes at once.
    f.u32(1), f.reals({0.1f, 0.2f, 0.3f, 0.4f}); // diffuse
    f.u32(0);                                    // no ambient
    f.u32(1), f.reals({0.5f, 0.6f, 0.7f, 0.8f}); // specular
    f.u32(1), f.real(12.5f);                     // shininess
    f.u32(0);                                    // no emission
    f.u32(1), f.reals({0.9f, 1, 1.1f, 1.2f});    // reserved colour
    // Listed as 1, then 0, so that a reader which numbers textures by position instead of by
    // reference is caught.
    f.u32(2), f.u32(1), f.u32(0);                // textures: reference 1, then 0
    // The second material gives just the fixed fields. Its six flags are 0 and its texture list is
    // empty.
    f.u32(1), f.u32(3), f.u32(0), f.u32(0), f.real(1), f.u32(0), f.reals({0, 0, 0, 0});
    for (int i = 0; i < 6; i++) f.u32(0);
    f.u32(0);

    // Root: a static mesh with one texture coordinate set, then two children.
    const size_t node = f.bytes.size();
    // The root starts here, so the header's node offset can be filled in.
    f.put_at(8, (uint32_t)node);
    f.u32(SECTION_MARKER), f.u32(0), f.matrix(1);
    // The mesh kind is 1 for static; below, 0 means no mesh and 2 means skinned.
    f.u32(SECTION_MARKER), f.u32(1), f.u32(SECTION_MARKER);
    // Three vertices, one submesh and one texture coordinate set, so a vertex takes 3 + 3 + 2 = 8
    // floats.
    f.u32(3), f.u32(1), f.u32(1);
    f.reals({1, 2, 3, 0, 0, 1, 0.25f, 0.75f});
    f.reals({-4, 5, -6, 0, 1, 0, 1, 0});
    f.reals({7, -8, 9, 1, 0, 0, 0.5f, 0.5f});
    f.u32(SECTION_MARKER);
    // The indices read as 2, 0 and 1: 0x00010000 has nothing in its low sixteen bits.
    f.u32(1), f.u32(3), f.u32(2), f.u32(0x00010000), f.u32(1); // material 1; the high bits dropped
    f.u32(SECTION_MARKER);
    // The child count closes the node's own part, and the two children follow directly.
    f.u32(SECTION_MARKER), f.u32(2);
    // First child: no mesh; the node's second marker follows the mesh kind at once.
    f.u32(SECTION_MARKER), f.u32(0), f.matrix(20);
    // Without a mesh there is no mesh block, so its three markers are missing too.
    f.u32(SECTION_MARKER), f.u32(0);
    f.u32(SECTION_MARKER), f.u32(0);
    // Second child: a skinned mesh with both texture coordinate sets, and its skeleton.
    f.u32(SECTION_MARKER), f.u32(0), f.matrix(40);
    f.u32(SECTION_MARKER), f.u32(2), f.u32(SECTION_MARKER);
    // Both texture coordinate sets and the skinning data make 3 + 3 + 4 + 4 + 4 = 18 floats a
    // vertex.
    f.u32(2), f.u32(1), f.u32(2);
    f.reals({1, 0, 0, 0, 0, 1, 0.1f, 0.2f, 0.3f, 0.4f, 0, 2, -1, -1, 0.75f, 0.25f, 0, 0});
    f.reals({0, 1, 0, 0, 0, -1, 0.5f, 0.6f, 0.7f, 0.8f, 1, -1, -1, -1, 1, 0, 0, 0});
    f.u32(SECTION_MARKER);
    f.u32(0), f.u32(3), f.u32(0), f.u32(1), f.u32(1);
    f.u32(SECTION_MARKER);
    f.u32(SECTION_MARKER), f.u32(0);
    // The skeleton comes after the child count and has no marker in front of it.
    f.u32(3), f.u32(1), f.matrix(60); // joints, root links, bind shape
    // A joint gives its child count, its parent, its children, the animated flag, then the rest
    // and inverse bind matrices. The child numbers sit in the middle, so a joint's size depends on
    // its child count.
    f.u32(2), f.u32(MODEL_FILE_NO_JOINT), f.u32(2), f.u32(1), f.u32(1), f.matrix(80), f.matrix(100); // children 2, 1
    f.u32(0), f.u32(0), f.u32(0), f.matrix(120), f.matrix(140);
    f.u32(0), f.u32(0), f.u32(1), f.matrix(160), f.matrix(180);
    // The root link: its number 77, then the joint it points to.
    f.u32(77), f.u32(0);

    // Animation: the skinned node's two keyframes of three joint matrices.
    f.put_at(16, (uint32_t)f.bytes.size());
    // Only the keyframe count is stored. How many matrices follow each frame number comes from the
    // skeleton, here three.
    f.u32(2);
    f.u32(3), f.matrix(200), f.matrix(220), f.matrix(240);
    f.u32(9), f.matrix(260), f.matrix(280), f.matrix(300);

    DECODED decoded(f.bytes);
    ASSERT_TRUE(decoded.ok);
    const MODEL_FILE_READER &reader = decoded.reader;
    // Both values come straight from the header, the second one unchanged.
    EXPECT_EQ(node, reader.node_offset);
    EXPECT_EQ(0xDEADBEEFu, reader.reserved);
    ASSERT_EQ(2u, reader.texture_refs.size());
    EXPECT_EQ((uint32_t)TEXTURE_PATH_RELATIVE, reader.texture_refs[0].kind);
    EXPECT_EQ("wood.png", reader.texture_refs[0].name);
    EXPECT_EQ((uint32_t)TEXTURE_PATH_AS_IS, reader.texture_refs[1].kind);
    EXPECT_EQ("/tex/stone.png", reader.texture_refs[1].name);
    ASSERT_EQ(2u, reader.material_texture_refs.size());
    // The references keep the order in which the material lists them.
    EXPECT_EQ((std::vector<uint32_t>{1, 0}), reader.material_texture_refs[0]);
    EXPECT_TRUE(reader.material_texture_refs[1].empty());

    const MODEL3D &root = decoded.root;
    expect_matrix_from(1, root.local_matrix, "root matrix");
    ASSERT_NE(nullptr, root.mesh);
    EXPECT_FALSE(root.mesh->skinned);
    // Static vertices go into the drawable buffer alone.
    EXPECT_EQ(0u, root.mesh->bind_vertices.count);
    ASSERT_EQ(3u, root.mesh->drawable_vertices.count);
    const VERTEX *v = root.mesh->drawable_vertices.data;
    // The fourth coordinate is not in the file; the reader sets it to 1.
    expect_floats({1, 2, 3, 1}, v[0].position, "vertex 0 position");
    expect_floats({0, 0, 1}, v[0].normal, "vertex 0 normal");
    expect_floats({0.25f, 0.75f}, v[0].uv0, "vertex 0 set 0");
    // The file has one set for this mesh, so the second must be zero and not left undefined.
    expect_floats({0, 0}, v[0].uv1, "vertex 0 set 1");
    expect_floats({-4, 5, -6, 1}, v[1].position, "vertex 1 position");
    expect_floats({0, 1, 0}, v[1].normal, "vertex 1 normal");
    expect_floats({1, 0}, v[1].uv0, "vertex 1 set 0");
    expect_floats({7, -8, 9, 1}, v[2].position, "vertex 2 position");
    expect_floats({0.5f, 0.5f}, v[2].uv0, "vertex 2 set 0");
    ASSERT_EQ(1, root.mesh->submesh_count);
    const SUBMESH *root_part = root.mesh->submeshes;
    EXPECT_EQ((std::vector<uint16_t>{2, 0, 1}),
              std::vector<uint16_t>(root_part->indices.data, root_part->indices.data + root_part->indices.count));

    // Material 1: read values, and the defaults wherever its flags say absent.
    const MATERIAL &plain = *root_part->material;
    EXPECT_EQ(1, plain.cull_mode);
    EXPECT_EQ(3, plain.depth_mode);
    EXPECT_EQ(0, plain.blend_mode);
    EXPECT_EQ(1.0f, plain.transparency);
    EXPECT_FALSE(plain.has_alpha);
    // The flags stay false although the defaults are filled in, so a tree written again would
    // leave the same values out.
    for (bool present : plain.present) EXPECT_FALSE(present);
    expect_floats({1, 1, 1, 1}, plain.diffuse, "default diffuse");
    EXPECT_EQ(0, plain.texture_count);

    ASSERT_EQ(2, root.child_count);
    const MODEL3D &bare = *static_cast<const MODEL3D *>(root.children);
    expect_matrix_from(20, bare.local_matrix, "first child matrix");
    EXPECT_EQ(nullptr, bare.mesh);
    EXPECT_EQ(nullptr, bare.skeleton);
    EXPECT_EQ(0, bare.child_count);
    ASSERT_NE(nullptr, bare.next);
    const MODEL3D &skinned = *static_cast<const MODEL3D *>(bare.next);
    expect_matrix_from(40, skinned.local_matrix, "second child matrix");
    EXPECT_EQ(0, skinned.child_count);
    ASSERT_NE(nullptr, skinned.mesh);
    EXPECT_TRUE(skinned.mesh->skinned);
    ASSERT_EQ(2u, skinned.mesh->bind_vertices.count);
    ASSERT_EQ(2u, skinned.mesh->drawable_vertices.count);
    // Both buffers are filled from the one vertex list in the file, so the same checks run on
    // each.
    for (const VERTEX *w : {skinned.mesh->bind_vertices.data, skinned.mesh->drawable_vertices.data}) {
        expect_floats({1, 0, 0, 1}, w[0].position, "skinned vertex 0 position");
        expect_floats({0, 0, 1}, w[0].normal, "skinned vertex 0 normal");
        expect_floats({0.1f, 0.2f}, w[0].uv0, "skinned vertex 0 set 0");
        expect_floats({0.3f, 0.4f}, w[0].uv1, "skinned vertex 0 set 1");
        expect_floats({0, 2, -1, -1}, w[0].joint_indices, "skinned vertex 0 joints");
        expect_floats({0.75f, 0.25f, 0, 0}, w[0].joint_weights, "skinned vertex 0 weights");
        expect_floats({0, 1, 0, 1}, w[1].position, "skinned vertex 1 position");
        expect_floats({0, 0, -1}, w[1].normal, "skinned vertex 1 normal");
        expect_floats({0.7f, 0.8f}, w[1].uv1, "skinned vertex 1 set 1");
        expect_floats({1, -1, -1, -1}, w[1].joint_indices, "skinned vertex 1 joints");
        expect_floats({1, 0, 0, 0}, w[1].joint_weights, "skinned vertex 1 weights");
    }
    const SUBMESH *skinned_part = skinned.mesh->submeshes;
    ASSERT_NE(nullptr, skinned_part);
    EXPECT_EQ(
        (std::vector<uint16_t>{0, 1, 1}),
        std::vector<uint16_t>(skinned_part->indices.data, skinned_part->indices.data + skinned_part->indices.count));

    // Material 0: every value the file gives, the defaults where it gives none.
    const MATERIAL &full = *skinned_part->material;
    EXPECT_EQ(2, full.cull_mode);
    EXPECT_EQ(1, full.depth_mode);
    EXPECT_EQ(2, full.blend_mode);
    EXPECT_EQ(9, full.reserved_number);
    EXPECT_EQ(0.5f, full.transparency);
    EXPECT_TRUE(full.has_alpha);
    expect_floats({0.125f, 0.25f, 0.375f, 0.625f}, full.reserved_parameters, "reserved parameters");
    expect_floats({0.1f, 0.2f, 0.3f, 0.4f}, full.diffuse, "diffuse");
    // Its flag was 0, so this value comes from the reader's defaults.
    expect_floats({0.2f, 0.2f, 0.2f, 1}, full.ambient, "default ambient");
    expect_floats({0.5f, 0.6f, 0.7f, 0.8f}, full.specular, "specular");
    EXPECT_EQ(12.5f, full.shininess);
    expect_floats({0, 0, 0, 1}, full.emission, "default emission");
    expect_floats({0.9f, 1, 1.1f, 1.2f}, full.reserved_color, "reserved colour");
    // In file order: diffuse, ambient, specular, shininess, emission, reserved colour. The two
    // false ones are the two left out above.
    EXPECT_EQ((std::vector<bool>{true, false, true, true, false, true}),
              std::vector<bool>(full.present, full.present + 6));
    EXPECT_EQ(2, full.texture_count);

    ASSERT_NE(nullptr, skinned.skeleton);
    const SKELETON &skeleton = *skinned.skeleton;
    expect_matrix_from(60, skeleton.bind_shape_matrix, "bind shape matrix");
    ASSERT_EQ(3u, skeleton.joint_count);
    JOINT *const *joints = skeleton.joints;
    EXPECT_EQ(nullptr, joints[0]->parent);
    EXPECT_EQ(2, joints[0]->child_count);
    // The links follow the file's order 2, 1 and not the order of the joint numbers.
    EXPECT_EQ(joints[2], joints[0]->first_child); // listed first
    EXPECT_EQ(joints[1], joints[2]->next_sibling);
    EXPECT_EQ(nullptr, joints[1]->next_sibling);
    EXPECT_EQ(joints[0], joints[1]->parent);
    EXPECT_EQ(joints[0], joints[2]->parent);
    EXPECT_EQ(nullptr, joints[1]->first_child);
    const bool animated[3] = {true, false, true};
    for (int j = 0; j < 3; j++) {
        SCOPED_TRACE(j);
        EXPECT_EQ(j, joints[j]->index);
        // The format has no joint names, so they come back empty.
        EXPECT_EQ("", joints[j]->name);
        EXPECT_EQ(animated[j], joints[j]->animated);
        // Each joint's two matrices were written 20 apart, and the joints 40 apart: joint 2 has
        // its rest matrix from 160 and its inverse bind matrix from 180.
        expect_matrix_from(80 + 40 * (float)j, joints[j]->rest_matrix, "rest matrix");
        expect_matrix_from(100 + 40 * (float)j, joints[j]->inverse_bind_matrix, "inverse bind matrix");
    }
    // Elements 0, 1, 2, 4, 5, 6, 8, 9, 10 of the inverse bind matrix.
    expect_floats({180, 180.5f, 181, 182, 182.5f, 183, 184, 184.5f, 185}, joints[2]->inverse_bind_rotation,
                  "inverse bind rotation");
    ASSERT_EQ(1, skeleton.root_count);
    EXPECT_EQ(77, skeleton.roots->number);
    EXPECT_EQ(joints[0], skeleton.roots->joint);

    ASSERT_NE(nullptr, skinned.player);
    const ANIMATION_PLAYER &player = *skinned.player;
    // Step, rate and time are not in the file, so these are the values a fresh player starts with.
    EXPECT_EQ(1.0f / 240, player.step);
    EXPECT_EQ(1.0f, player.rate);
    EXPECT_EQ(0.0f, player.time);
    ASSERT_EQ(2, player.keyframe_count);
    EXPECT_EQ(3, player.joint_count);
    EXPECT_EQ(3u, player.keyframes[0].frame);
    EXPECT_EQ(9u, player.keyframes[1].frame);
    for (int k = 0; k < 2; k++)
        for (int j = 0; j < 3; j++) {
            SCOPED_TRACE(testing::Message() << "keyframe " << k << " joint " << j);
            ASSERT_EQ(3, player.keyframes[k].joint_count);
            // Keyframes lie 60 apart and joints 20: the last joint of the second keyframe starts
            // at 200 + 60 + 40 = 300.
            expect_matrix_from(200 + 60 * (float)k + 20 * (float)j, player.keyframes[k].matrices[j], "key matrix");
        }
}

TEST(ModelFile, WriterThenReaderKeepsEveryField) {
    SAMPLE sample;
    DECODED decoded(encode(sample.root));
    ASSERT_TRUE(decoded.ok);
    expect_same_tree(sample.root, decoded.root);
    // Reading twice through the same reader gives the same tree again.
    MODEL3D again;
    model_init(&again, nullptr);
    // The reader still holds the tables of the first run. They have to be replaced and not added
    // to, or the material numbers would lead to the wrong entries.
    ASSERT_TRUE(decode(encode(sample.root), &again, &decoded.reader));
    expect_same_tree(sample.root, again);
}

// Lists are appended at the tails their records keep: loaded and copied skeletons have the right
// tails, so a root or child added afterwards lands at the end; and a file's root links load in time
// linear in their number. Sixteen times the links cost about sixteen times the work, where a walk
// to the tail for each would cost 256 times: compared by this thread's CPU time, the best of three
// loads at each size, with no limit on either time.
TEST(ModelFile, ListsKeepTheirTailsAndManyRootLinksLoadInLinearTime) {
    const auto skeleton_of = [](MODEL3D &root) {
        return static_cast<MODEL3D *>(root.children->children)->skeleton; // the sample's skinned node
    };
    const auto encoded_with_roots = [&](size_t roots) {
        SAMPLE sample;
        SKELETON *skeleton = skeleton_of(sample.root);
        for (size_t i = 1; i < roots; i++) skeleton_add_root(skeleton)->joint = skeleton->joints[i % 4];
        return encode(sample.root);
    };
    const auto cpu_seconds = [] {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return double(now.tv_sec) + 1e-9 * double(now.tv_nsec);
    };
    const auto best_load = [&](const std::vector<uint8_t> &bytes) {
        double best = 1e9;
        for (int run = 0; run < 3; run++) {
            const double start = cpu_seconds();
            DECODED decoded(bytes);
            best = std::min(best, cpu_seconds() - start);
            EXPECT_TRUE(decoded.ok);
        }
        return best;
    };

    DECODED decoded(encoded_with_roots(5));
    ASSERT_TRUE(decoded.ok);
    for (SKELETON *skeleton : {skeleton_of(decoded.root), skeleton_copy(skeleton_of(decoded.root))}) {
        const JOINT *first = skeleton->joints[0];
        ASSERT_EQ(skeleton->joints[1], first->last_child);                        // the file lists 3, then 1
        const std::unique_ptr<JOINT> added(joint_add_child(skeleton->joints[0])); // the table owns none but its own
        EXPECT_EQ(added.get(), first->first_child->next_sibling->next_sibling);
        EXPECT_EQ(added.get(), first->last_child);
        EXPECT_EQ(3, first->child_count);
        skeleton_add_root(skeleton)->number = -1;
        size_t roots = 0;
        const ROOT_LINK *last = nullptr;
        for (const ROOT_LINK *link = skeleton->roots; link; link = link->next) roots++, last = link;
        EXPECT_EQ(6u, roots);
        EXPECT_EQ(last, skeleton->last_root);
        EXPECT_EQ(-1, last->number);
        if (skeleton != skeleton_of(decoded.root)) delete skeleton;
    }

    const size_t few = 4096, many = 16 * few;
    const double few_seconds = best_load(encoded_with_roots(few)), many_seconds = best_load(encoded_with_roots(many));
    EXPECT_LT(many_seconds, 64 * few_seconds)
        << few << " links: " << few_seconds << " s, " << many << ": " << many_seconds << " s";
}

TEST(ModelFile, LineAndPointSubmeshesAreLeftOutSayingSo) {
    SAMPLE sample;
    const std::vector<uint8_t> plain = encode(sample.root);
    MATERIAL *green = new MATERIAL;
    add_part(sample.root.mesh, green, {0, 1, 1, 2});
    sample.root.mesh->submeshes->next->kind = PRIMITIVE_KIND::LINES;
    add_part(sample.root.mesh, green, {2});
    sample.root.mesh->submeshes->next->next->kind = PRIMITIVE_KIND::POINTS;
    LOG_CAPTURE log;
    EXPECT_EQ(plain, encode(sample.root)); // nor does their material enter the table
    ASSERT_EQ(1u, log.lines.size());
    EXPECT_EQ(
        "model file: models/sample.DAE.bin: 2 line and point submeshes left out: a model file holds triangles only",
        log.lines[0]);
}

TEST(ModelFile, TextureCoordinateSetsWrittenAreTheOnesInUse) {
    SAMPLE sample;
    const std::vector<uint8_t> bytes = encode(sample.root);
    // The root is the first node, so the header's offset leads to it, and its set count lies 92
    // bytes further on.
    const uint32_t node = u32_at(bytes, 8);
    EXPECT_EQ(1u, u32_at(bytes, node + 92)); // the root mesh uses set 0 only
    DECODED decoded(bytes);
    ASSERT_TRUE(decoded.ok);
    const VERTEX &b = decoded.root.mesh->drawable_vertices.data[1];
    // The second vertex has its only texture coordinate in the second element, so a reader that
    // mixes up the two elements is caught.
    EXPECT_EQ(0.25f, b.uv0[1]);
    EXPECT_EQ(0.0f, b.uv1[0]); // offset 36 holds nothing read: zero
    EXPECT_EQ(0.0f, b.uv1[1]);
    EXPECT_EQ(1.0f, b.position[3]);
}

TEST(ModelFile, TexturePathsAreRelativeWhereTheyLieBelowTheFile) {
    struct {
        // The directory of the output path decides: what lies below it is written without that
        // prefix. From models/m.bin, models/images/wood.png becomes images/wood.png, while
        // other/a.png stays whole.
        const char *output;
        const char *texture;
        // FULL_PATH turns the shortening off, even for a texture below the file.
        MODEL_FILE_TEXTURES mode;
        uint32_t kind;
        const char *name;
    } cases[] = {
        {"models/m.bin", "models/images/wood.png", MODEL_FILE_TEXTURES::RELATIVE, TEXTURE_PATH_RELATIVE,
         "images/wood.png"},
        {"models/m.bin", "/textures/stone.png", MODEL_FILE_TEXTURES::RELATIVE, TEXTURE_PATH_AS_IS,
         "/textures/stone.png"},
        {"models/m.bin", "other/a.png", MODEL_FILE_TEXTURES::RELATIVE, TEXTURE_PATH_AS_IS, "other/a.png"},
        // The reader drops the first two characters of a name starting with ".".
        {"models/m.bin", "models/.hidden/a.png", MODEL_FILE_TEXTURES::RELATIVE, TEXTURE_PATH_RELATIVE,
         "./.hidden/a.png"},
        {"m.bin", "a.png", MODEL_FILE_TEXTURES::RELATIVE, TEXTURE_PATH_RELATIVE, "a.png"},
        {"m.bin", "../a.png", MODEL_FILE_TEXTURES::RELATIVE, TEXTURE_PATH_AS_IS, "../a.png"},
        {"/out/m.bin", "/out/t/a.png", MODEL_FILE_TEXTURES::RELATIVE, TEXTURE_PATH_RELATIVE, "t/a.png"},
        {"models/m.bin", "models/images/wood.png", MODEL_FILE_TEXTURES::FULL_PATH, TEXTURE_PATH_AS_IS,
         "models/images/wood.png"},
    };
    for (const auto &c : cases) {
        // Declared before the root so that it outlives the tree whose material points at it.
        TEXTURE texture;
        texture.full_path = c.texture;
        texture.use_count = 1;
        MODEL3D root;
        model_init(&root, nullptr);
        root.mesh = new MESH;
        set_elements(&root.mesh->drawable_vertices, {vertex(0, 0, 0)});
        // The null entry must take up a reference of its own, so that the material's texture
        // positions do not shift.
        add_part(root.mesh, material_with_textures({&texture, nullptr}), {0});
        DECODED decoded(encode(root, c.output, c.mode));
        ASSERT_TRUE(decoded.ok);
        ASSERT_EQ(2u, decoded.reader.texture_refs.size());
        EXPECT_EQ(c.kind, decoded.reader.texture_refs[0].kind) << c.output << " " << c.texture;
        EXPECT_EQ(c.name, decoded.reader.texture_refs[0].name) << c.output << " " << c.texture;
        // An empty entry of the table becomes a reference of a kind that yields no texture.
        EXPECT_NE(TEXTURE_PATH_RELATIVE, decoded.reader.texture_refs[1].kind);
        EXPECT_NE(TEXTURE_PATH_AS_IS, decoded.reader.texture_refs[1].kind);
        // Both entries are still listed, the empty one included.
        EXPECT_EQ((std::vector<uint32_t>{0, 1}), decoded.reader.material_texture_refs[0]);
    }
}

TEST(ModelFile, VersionTextMustMatchInEveryByte) {
    SAMPLE sample;
    const std::vector<uint8_t> good = encode(sample.root);
    for (int i = 0; i < 8; i++) {
        std::vector<uint8_t> bytes = good;
        // Changes one bit, so the byte is sure to differ: the character 2, 0x32, becomes 0x12.
        bytes[i] ^= 0x20;
        LOG_CAPTURE log;
        MODEL_FILE_READER reader;
        EXPECT_FALSE(open_model_buffer(bytes.data(), bytes.size(), "x.bin", &reader)) << "byte " << i;
        // A refused reader must not keep hold of the buffer.
        EXPECT_EQ(reader.size, 0u);
        ASSERT_EQ(1u, log.lines.size());
        EXPECT_NE(std::string::npos, log.lines[0].find("not a model file of version 20120329"));
    }
}

TEST(ModelFile, AFileOfAnotherKindIsNamedForWhatItIs) {
    // At 64 bytes the data is longer than the 24-byte header, so its size cannot be what gets it
    // refused.
    std::vector<uint8_t> png(64, 0);
    memcpy(png.data(), "\x89PNG\r\n\x1a\n", 8);
    LOG_CAPTURE log;
    MODEL_FILE_READER reader;
    EXPECT_FALSE(open_model_buffer(png.data(), png.size(), "x.DAE.bin", &reader));
    ASSERT_EQ(1u, log.lines.size());
    EXPECT_NE(std::string::npos, log.lines[0].find("x.DAE.bin: is a PNG image, not a model file")) << log.lines[0];
}

TEST(ModelFile, EveryTruncationIsRefusedWithOneLine) {
    SAMPLE sample;
    const std::vector<uint8_t> good = encode(sample.root);
    // Runs from the empty file to one that lacks a single byte. That each is refused also shows
    // the writer leaves no unused bytes at the end.
    for (size_t size = 0; size < good.size(); size++) {
        LOG_CAPTURE log;
        // The copy has exactly the shortened length, so a read past the cut leaves the vector
        // instead of finding the old bytes.
        DECODED decoded(std::vector<uint8_t>(good.begin(), good.begin() + size));
        EXPECT_FALSE(decoded.ok) << size << " bytes";
        EXPECT_EQ(1u, log.lines.size()) << size << " bytes";
        EXPECT_EQ(nullptr, decoded.root.mesh);
        EXPECT_EQ(0, decoded.root.child_count);
    }
}

TEST(ModelFile, RefusalLeavesTheRootAsItWas) {
    SAMPLE sample;
    std::vector<uint8_t> bytes = encode(sample.root);
    // With just the last byte gone, nearly everything reads well before the refusal, the hardest
    // case for leaving the root untouched.
    bytes.resize(bytes.size() - 1);
    MODEL3D root;
    model_init(&root, nullptr);
    // A matrix and a child of its own, so that an overwrite, a lost child or an added one would
    // each show.
    root.local_matrix = numbered_matrix(5);
    MODEL3D *child = model_add_child(&root);
    MODEL_FILE_READER reader;
    LOG_CAPTURE log;
    EXPECT_FALSE(decode(bytes, &root, &reader));
    expect_same_matrix(numbered_matrix(5), root.local_matrix);
    EXPECT_EQ(child, root.children);
    EXPECT_EQ(1, root.child_count);
    EXPECT_EQ(nullptr, child->next);
    EXPECT_EQ(nullptr, root.mesh);
    // The materials read before the refusal must not stay behind in the reader.
    EXPECT_TRUE(reader.materials.empty());
}

TEST(ModelFile, LoadAppendsTheFileChildrenAfterTheRootsOwn) {
    SAMPLE sample;
    MODEL3D root;
    model_init(&root, nullptr);
    MODEL3D *own = model_add_child(&root);
    MODEL_FILE_READER reader;
    ASSERT_TRUE(decode(encode(sample.root), &root, &reader));
    EXPECT_EQ(own, root.children);
    // The root's own child and the two below the file's root: three in all.
    EXPECT_EQ(3, root.child_count);
    ASSERT_NE(nullptr, own->next);
    // Base 200 marks the first child in the sample, so the order within the file is kept too.
    expect_same_matrix(numbered_matrix(200), static_cast<MODEL3D *>(own->next)->local_matrix);
    // The root mesh's bounds are left to their first use, which finds them from the loaded vertices.
    EXPECT_TRUE(root.mesh->bounds_stale);
    // Among the vertices (0, 0, 0), (1, 2, 3) and (-1, 5, 0), the smallest x is -1 and the largest
    // y is 5.
    compute_bounds(root.mesh);
    EXPECT_EQ(-1.0f, root.mesh->box_min[0]);
    EXPECT_EQ(5.0f, root.mesh->box_max[1]);
}

TEST(ModelFile, SectionMarkersAreReadButNotChecked) {
    SAMPLE sample;
    std::vector<uint8_t> bytes = encode(sample.root);
    int replaced = 0;
    // Goes byte by byte, because texture names of any length push the words behind them off the
    // four-byte grid.
    for (size_t at = 0; at + 4 <= bytes.size(); at++) {
        if (u32_at(bytes, at) == SECTION_MARKER) put_u32(&bytes, at, 0x12345678), replaced++;
    }
    // Four nodes and three meshes make 21. The count also shows that no other data happens to look
    // like a marker and was overwritten.
    EXPECT_EQ(4 * 3 + 3 * 3, replaced); // three per node, three more per mesh
    DECODED decoded(bytes);
    ASSERT_TRUE(decoded.ok);
    expect_same_tree(sample.root, decoded.root);
}

// A small static tree whose layout the tests below patch by offset:
//   24 texture count, 28 material count, 32 texture reference (kind at 40, name length at 44, "a.png"),
//   53 material 0 (no values present; texture count at 117, reference at 121),
//   125 material 1 (texture count at 189), 193 node: vertex count +84, submesh count +88,
//   texture coordinate sets +92, three vertices, submesh 0 material +172, index count +176,
//   indices +180, submesh 1 material +192, child count +220.
struct SMALL {
    TEXTURE texture;
    MODEL3D root;
    SMALL() {
        // Relative to the file this is a.png, five bytes. A longer name would move every offset
        // behind it.
        texture.full_path = "models/a.png";
        texture.use_count = 1;
        model_init(&root, nullptr);
        root.mesh = new MESH;
        // No vertex has texture coordinates, so the set count is 0 and a vertex takes six floats,
        // 24 bytes.
        set_elements(&root.mesh->drawable_vertices, {vertex(0, 0, 0), vertex(1, 0, 0), vertex(0, 1, 0)});
        MATERIAL *first = material_with_textures({&texture});
        MATERIAL *second = new MATERIAL;
        // An absent value costs just its flag. A material is then 68 bytes plus 4 for each
        // texture, which puts the second one at 53 + 72 = 125 and the node at 125 + 68 = 193.
        for (MATERIAL *material : {first, second})
            for (bool &present : material->present) present = false;
        add_part(root.mesh, first, {0, 1, 2});
        add_part(root.mesh, second, {2, 1, 0});
    }
};

constexpr size_t SMALL_NODE = 193;

// When the format changes, this test fails at the offsets themselves, before the tests that patch
// them fail in less obvious ways.
TEST(ModelFile, SmallLayoutIsTheOneTheTestsPatch) {
    SMALL small;
    const std::vector<uint8_t> bytes = encode(small.root);
    EXPECT_EQ(SMALL_NODE, u32_at(bytes, 8));
    EXPECT_EQ(24u, u32_at(bytes, 12));
    EXPECT_EQ(0u, u32_at(bytes, 16));
    EXPECT_EQ(5u, u32_at(bytes, 44));
    EXPECT_EQ(1u, u32_at(bytes, 117));
    EXPECT_EQ(3u, u32_at(bytes, SMALL_NODE + 84));
    EXPECT_EQ(3u, u32_at(bytes, SMALL_NODE + 176));
    EXPECT_EQ(1u, u32_at(bytes, SMALL_NODE + 192));
    // The node takes 224 bytes, so the whole file has 417.
    EXPECT_EQ(SMALL_NODE + 224, bytes.size());
}

TEST(ModelFile, CountsNumbersAndLimitsOutsideTheFileAreRefused) {
    // Each case breaks one word. Counts are large enough that their size in bytes could wrap:
    // 0x40000000 indices of 4 bytes make exactly 2^32, which is 0 in 32 bits. The name lengths
    // 2048 and 2047 lie on either side of the limit, the first refused for itself and the second
    // for the bytes it lacks. Index 0x00020003 is judged by its low sixteen bits, as vertex 3.
    struct {
        size_t at;
        uint32_t value;
        // A part of the expected log line, so that a refusal for some other cause does not pass.
        const char *reason;
    } cases[] = {
        {8, 0, "gives no node tree"},
        {12, 0, "gives no material section"},
        {8, 100000, "node tree offset 100000 lies beyond the end"},
        {16, 100000, "animation section offset 100000 lies beyond the end"},
        {24, 0x01000000, "texture reference count 16777216 needs"},
        {28, 0x01000000, "material count 16777216 needs"},
        {44, 2048, "texture name of 2048 bytes"},
        {44, 2047, "texture name byte count 2047 needs"},
        {117, 0x40000000, "material texture count"},
        {121, 1, "material 0 names texture reference 1 of 1"},
        {SMALL_NODE + 84, 0x40000000, "vertex count 1073741824 needs"},
        {SMALL_NODE + 88, 0x10000000, "submesh count 268435456 needs"},
        {SMALL_NODE + 92, 3, "3 texture coordinate sets"},
        {SMALL_NODE + 172, 2, "names material 2 of 2"},
        {SMALL_NODE + 176, 0x40000000, "index count 1073741824 needs"},
        {SMALL_NODE + 180, 3, "names vertex 3 of a mesh of 3"},
        {SMALL_NODE + 180, 0x00020003, "names vertex 3 of a mesh of 3"},
        {SMALL_NODE + 220, 1, "child node count 1 needs"},
    };
    SMALL small;
    const std::vector<uint8_t> good = encode(small.root);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.reason);
        // A fresh copy for each case, so that one fault is tested at a time.
        std::vector<uint8_t> bytes = good;
        put_u32(&bytes, c.at, c.value);
        expect_refused(bytes, c.reason);
    }
}

TEST(ModelFile, IndexKeepsItsLowSixteenBits) {
    SMALL small;
    std::vector<uint8_t> bytes = encode(small.root);
    // The first index of the first submesh. Its low half is 2, which the mesh of three vertices
    // does have.
    put_u32(&bytes, SMALL_NODE + 180, 0x00010002);
    DECODED decoded(bytes);
    ASSERT_TRUE(decoded.ok);
    EXPECT_EQ(2, decoded.root.mesh->submeshes->indices.data[0]);
}

TEST(ModelFile, UnknownMeshKindIsStaticAndUnknownPathKindIsKept) {
    SMALL small;
    std::vector<uint8_t> bytes = encode(small.root);
    // Kind 3 is none of the three known ones. The bytes behind it are still laid out as a static
    // mesh, so the rest reads correctly only if the kind is taken as static.
    put_u32(&bytes, SMALL_NODE + 76, 3);
    put_u32(&bytes, 40, 7);
    DECODED decoded(bytes);
    ASSERT_TRUE(decoded.ok);
    ASSERT_NE(nullptr, decoded.root.mesh);
    EXPECT_FALSE(decoded.root.mesh->skinned);
    EXPECT_EQ(7u, decoded.reader.texture_refs[0].kind);
}

TEST(ModelFile, MaterialNoSubmeshUsesIsFreedAtLoad) {
    SMALL small;
    std::vector<uint8_t> bytes = encode(small.root);
    put_u32(&bytes, SMALL_NODE + 192, 0); // the second submesh takes the first material too
    DECODED decoded(bytes);
    ASSERT_TRUE(decoded.ok);
    // The unused material leaves a null in the table and not a gap closed up, so the other numbers
    // stay valid.
    ASSERT_EQ(2u, decoded.reader.materials.size());
    EXPECT_NE(nullptr, decoded.reader.materials[0]);
    EXPECT_EQ(nullptr, decoded.reader.materials[1]);
    // Both submeshes now count as users of the first material.
    EXPECT_EQ(2, decoded.reader.materials[0]->users);
}

// A skinned root whose skeleton is the whole tail of the node tree, then one keyframe:
// skeleton block at animation offset - 220 (joint count, root link count, matrix, one joint with
// child count at +72, then its root link's number at -8 and joint at -4).
struct RIGGED {
    MODEL3D root;
    // With one joint the skeleton block takes 72 bytes for counts and matrix, 140 for the joint
    // and 8 for the root link: the 220 that the tests count back from the animation section.
    RIGGED(uint32_t joints = 1) {
        model_init(&root, nullptr);
        root.mesh = new MESH;
        root.mesh->skinned = true;
        // The vertex hangs on joint 0 with its full weight, so the skeleton needs that joint
        // unless a test wants the refusal.
        set_elements(&root.mesh->bind_vertices, {skinned_vertex(1, 0, -1, 1, 0)});
        set_elements(&root.mesh->drawable_vertices, {skinned_vertex(1, 0, -1, 1, 0)});
        MATERIAL *material = new MATERIAL;
        add_part(root.mesh, material, {0, 0, 0});
        root.skeleton = new_skeleton(joints);
        // Without joints there is nothing to point at, so the root link is left out.
        if (joints) skeleton_add_root(root.skeleton)->joint = root.skeleton->joints[0];
        root.player = new ANIMATION_PLAYER;
        player_alloc_keyframes(root.player, 1, (int32_t)joints);
    }
};

TEST(ModelFile, SkeletonAndAnimationCountsBeyondTheFileAreRefused) {
    struct {
        // Counted from the start of the animation section. Negative offsets reach back into the
        // skeleton in front of it.
        long from_animation;
        uint32_t value;
        const char *reason;
    } cases[] = {
        {-220, 0x01000000, "joint count 16777216 needs"},
        {-216, 0x10000000, "root link count 268435456 needs"},
        {-148, 0x10000000, "child joint count 268435456 needs"},
        {0, 0x10000000, "keyframe count 268435456 needs"},
    };
    RIGGED rigged;
    const std::vector<uint8_t> good = encode(rigged.root);
    const uint32_t animation = u32_at(good, 16);
    // Checks that the joint count really is where the offsets assume before anything is patched.
    ASSERT_EQ(1u, u32_at(good, animation - 220));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.reason);
        std::vector<uint8_t> bytes = good;
        put_u32(&bytes, animation + c.from_animation, c.value);
        expect_refused(bytes, c.reason);
    }
}

TEST(ModelFile, JointNumbersOutsideTheSkeletonMeanNoneWhereTheFormatSaysSo) {
    RIGGED rigged;
    std::vector<uint8_t> bytes = encode(rigged.root);
    const uint32_t animation = u32_at(bytes, 16);
    EXPECT_EQ(MODEL_FILE_NO_JOINT, u32_at(bytes, animation - 220 + 76)); // parent of joint 0
    // The table has one joint, so 5 is out of range. For a parent that means none, whereas a child
    // number out of range gets the file refused.
    put_u32(&bytes, animation - 220 + 76, 5);                            // a parent beyond the table
    put_u32(&bytes, animation - 8, 0xFFFFFFFF);                          // any root link number
    put_u32(&bytes, animation - 4, 9);                                   // a root joint beyond the table
    DECODED decoded(bytes);
    ASSERT_TRUE(decoded.ok);
    EXPECT_EQ(nullptr, decoded.root.skeleton->joints[0]->parent);
    // The number is kept as a signed value, so all bits set reads as -1.
    EXPECT_EQ(-1, decoded.root.skeleton->roots->number);
    EXPECT_EQ(nullptr, decoded.root.skeleton->roots->joint);
}

TEST(ModelFile, WithoutAnimationSectionSkinnedNodesGetNoPlayer) {
    RIGGED rigged;
    std::vector<uint8_t> bytes = encode(rigged.root);
    // Offset 0 says that there is no animation section. Its bytes are still in the file, but
    // nothing leads to them.
    put_u32(&bytes, 16, 0);
    DECODED decoded(bytes);
    ASSERT_TRUE(decoded.ok);
    EXPECT_NE(nullptr, decoded.root.skeleton);
    EXPECT_EQ(nullptr, decoded.root.player);
}

TEST(ModelFile, AnimationSectionMayStartAtTheEndOfTheFile) {
    // There it holds nothing: all a tree without skeleton needs, too little for one with a skeleton.
    struct {
        bool rigged;
        // Added to the file's size: 0 puts the section exactly at the end, 1 puts it one byte
        // beyond.
        uint32_t past_end;
        const char *reason; // none: accepted
    } cases[] = {
        {false, 0, nullptr},
        {false, 1, "animation section offset 418 lies beyond the end of the file (417 bytes)"},
        {true, 0, "keyframe count needs 4 bytes, 0 left"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.reason ? c.reason : "accepted");
        SMALL small;
        RIGGED rigged;
        std::vector<uint8_t> bytes = encode(c.rigged ? rigged.root : small.root);
        // For the rigged tree this also turns the offset away from the real section, so its
        // keyframes are no longer found.
        put_u32(&bytes, 16, (uint32_t)bytes.size() + c.past_end);
        if (c.reason) {
            expect_refused(bytes, c.reason);
            continue;
        }
        DECODED decoded(bytes);
        ASSERT_TRUE(decoded.ok);
        expect_same_tree(small.root, decoded.root);
    }
}

TEST(ModelFile, InfluencesThatWeighMustNameTheBindShapeOrAJoint) {
    // Truncation goes towards zero, so -1.5 counts as -1 and 1.9 as 1. Values such as 1e30 or NaN
    // have no int form, and converting them is undefined in C++, so the range has to be settled
    // while the number is still a float. Any weight other than 0 counts, be it negative, tiny or
    // NaN.
    struct {
        float joint;
        float weight;
        bool accepted;
    } cases[] = {
        // Numbers that truncate to -1, 0 or 1 name the bind shape or a joint of the two.
        {-1, 0.5f, true},
        {-1.5f, 0.5f, true},
        {0, 0.5f, true},
        {1.9f, 0.5f, true},
        {-0.5f, 0.5f, true},
        {2, 0.5f, false},
        {-2, 0.5f, false},
        {1e30f, 0.5f, false},
        {-1e30f, 0.5f, false},
        {NAN, 0.5f, false},
        {INFINITY, 0.5f, false},
        {2, -0.25f, false},
        {2, NAN, false},
        {2, 1e-30f, false},
        // An influence of weight 0 adds nothing, whatever it names.
        {2, 0, true},
        {-2, -0.0f, true},
        {1e30f, 0, true},
        {NAN, 0, true},
        {-INFINITY, 0, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.joint << " weighing " << c.weight);
        // Two joints make 0 and 1 the valid numbers and 2 the first one beyond.
        RIGGED rigged(2);
        // The last influence is changed because its weight starts at 0, so the first one goes on
        // holding the vertex in a valid way.
        rigged.root.mesh->bind_vertices.data[0].joint_indices[3] = c.joint;
        rigged.root.mesh->bind_vertices.data[0].joint_weights[3] = c.weight;
        const std::vector<uint8_t> bytes = encode(rigged.root);
        if (!c.accepted) {
            expect_refused(bytes, "vertex 0 names joint");
            continue;
        }
        DECODED decoded(bytes);
        ASSERT_TRUE(decoded.ok);
        // The odd numbers come back unchanged. They are compared as bytes because NaN is not equal
        // to itself.
        EXPECT_TRUE(
            same_bytes(rigged.root.mesh->bind_vertices.data, decoded.root.mesh->bind_vertices.data, sizeof(VERTEX)));
    }
    // With no joint at all, -0.5 truncates to joint 0, which does not exist.
    RIGGED empty(0);
    empty.root.mesh->bind_vertices.data[0].joint_indices[0] = -0.5f;
    expect_refused(encode(empty.root), "names joint -0.5 of a skeleton of 0 joints");
}

TEST(ModelFile, JointChildListsMustFormAForest) {
    struct {
        std::function<void(SKELETON *)> link;
        const char *reason;
    } cases[] = {
        {[](SKELETON *s) { link_children(s, 0, {2}), s->joints[1]->first_child = s->joints[2]; },
         "joint 2 is listed as a child twice"},
        {[](SKELETON *s) { link_children(s, 0, {1}), link_children(s, 1, {0}); },
         "child lists of joint 0 form a cycle"},
        {[](SKELETON *s) { link_children(s, 2, {2}); }, "child lists of joint 2 form a cycle"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.reason);
        RIGGED rigged(3);
        c.link(rigged.root.skeleton);
        expect_refused(encode(rigged.root), c.reason);
    }
    // A child number beyond the table: joint 0 lists joint 1, patched to 7. The skeleton block
    // sits 364 bytes before the animation section: counts and matrix, joint 0 (its child at +80),
    // joint 1, the root link.
    RIGGED rigged(2);
    link_children(rigged.root.skeleton, 0, {1});
    std::vector<uint8_t> bytes = encode(rigged.root);
    const uint32_t child = u32_at(bytes, 16) - 364 + 80;
    ASSERT_EQ(1u, u32_at(bytes, child));
    put_u32(&bytes, child, 7);
    expect_refused(bytes, "joint 0 lists child 7 of a skeleton of 2 joints");
}

// Trees far deeper than any matrix stack, of nodes and of joints, are written and read back whole.
TEST(ModelFile, TenThousandLevelsWriteAndReadBack) {
    constexpr int LEVELS = 10000;
    MODEL3D root;
    model_init(&root, nullptr);
    MODEL3D *node = &root;
    for (int i = 1; i < LEVELS; i++) {
        node = model_add_child(node);
        mat_translate(node->local_matrix, (float)i, 0, 0);
    }
    DECODED nodes(encode(root));
    ASSERT_TRUE(nodes.ok);
    int depth = 1;
    const MODEL3D *read = &nodes.root;
    for (; read->children; depth++) read = read->children;
    EXPECT_EQ(LEVELS, depth);
    EXPECT_EQ(LEVELS - 1, read->local_matrix[12]);

    RIGGED rigged((uint32_t)LEVELS);
    for (int i = 0; i + 1 < LEVELS; i++) link_children(rigged.root.skeleton, (uint32_t)i, {(uint32_t)i + 1});
    DECODED joints(encode(rigged.root));
    ASSERT_TRUE(joints.ok);
    depth = 1;
    for (const JOINT *joint = joints.root.skeleton->roots->joint; joint->first_child; joint = joint->first_child)
        depth++;
    EXPECT_EQ(LEVELS, depth);
    refresh_pose(&joints.root);
}

TEST(ModelFile, WriterRefusesWhatTheReaderWould) {
    RIGGED rigged;
    // The skeleton has one joint and this influence weighs 1, so joint 4 is an error and not an
    // unused number.
    rigged.root.mesh->bind_vertices.data[0].joint_indices[0] = 4;
    const std::string path = std::string(BUILD_DIR) + "/model_file_refused.bin";
    // A file left over from an earlier run would make the check at the end fail.
    remove(path.c_str());
    LOG_CAPTURE log;
    EXPECT_FALSE(model_file_write(&rigged.root, path.c_str()));
    // The writer reports the refusal itself, in one line.
    ASSERT_EQ(1u, log.lines.size());
    EXPECT_NE(std::string::npos, log.lines[0].find("names joint 4"));
    struct stat info;
    EXPECT_NE(0, stat(path.c_str(), &info)) << "a refused tree must not be written";
}

// A file on disk is decoded where it is mapped; a pipe, which cannot be mapped, is read whole:
// both give the written tree, and an empty file is refused for its size either way.
TEST(ModelFile, AFileOnDiskAndThroughAPipeGiveTheSameTree) {
    SAMPLE sample;
    const std::vector<uint8_t> bytes = encode(sample.root);
    const std::string directory = std::string(BUILD_DIR) + "/model_file_pipe/";
    // The result is not looked at, because the directory may be there from an earlier run.
    mkdir(directory.c_str(), 0755);
    const std::string on_disk = directory + "sample.bin", pipe = directory + "pipe.bin",
                      empty = directory + "empty.bin";
    ASSERT_TRUE(write_whole_file(on_disk.c_str(), bytes.data(), bytes.size(), "test"));
    ASSERT_TRUE(write_whole_file(empty.c_str(), "", 0, "test"));
    // mkfifo fails when the name is taken, so an old pipe has to go first.
    remove(pipe.c_str());
    ASSERT_EQ(0, mkfifo(pipe.c_str(), 0600));
    // The writing needs a thread of its own: done here, the open would wait for a reader that this
    // same thread has yet to start.
    std::thread writer([&] { // opening blocks until the reader opens its end
        FILE *file = fopen(pipe.c_str(), "wb");
        if (!file) return;
        fwrite(bytes.data(), 1, bytes.size(), file);
        fclose(file);
    });
    for (const std::string &path : {on_disk, pipe}) {
        SCOPED_TRACE(path);
        MODEL3D root;
        model_init(&root, nullptr);
        // The pipe can be read just once, so this loads it in one go and the loop visits it one
        // time.
        ASSERT_TRUE(model_file_load(path.c_str(), &root));
        expect_same_tree(sample.root, root);
    }
    // The pipe has been read to its end by now, so the writer can finish.
    writer.join();
    LOG_CAPTURE log;
    MODEL3D root;
    model_init(&root, nullptr);
    EXPECT_FALSE(model_file_load(empty.c_str(), &root));
    ASSERT_EQ(1u, log.lines.size());
    EXPECT_NE(std::string::npos, log.lines[0].find("0 bytes are too few")) << log.lines[0];
}

TEST(ModelFile, MissingFileIsRefusedWithTheSystemsReason) {
    LOG_CAPTURE log;
    MODEL3D root;
    model_init(&root, nullptr);
    EXPECT_FALSE(model_file_load("no/such/file.DAE.bin", &root));
    ASSERT_EQ(1u, log.lines.size());
    // The whole line is compared, with the system's text for a missing file in brackets.
    EXPECT_EQ("model file: no/such/file.DAE.bin: cannot open (No such file or directory)", log.lines[0]);
}

// Loading from disk with GL: textures through the cache, buffers in GL.
class ModelFileLoad : public GL_TEST {};

TEST_F(ModelFileLoad, TexturesComeFromTheCacheAndBuffersReachGl) {
    const std::string directory = std::string(BUILD_DIR) + "/model_file_test/";
    mkdir(directory.c_str(), 0755);
    SAMPLE sample;
    // Set before writing, so that the texture lies below the file. It is then stored as
    // images/wood.png and has to come back as this full path, while the other texture keeps its
    // absolute one.
    sample.wood.full_path = directory + "images/wood.png";
    const std::string path = directory + "sample.DAE.bin";
    LOG_CAPTURE log; // the texture files do not exist; the images say so
    ASSERT_TRUE(model_file_write(&sample.root, path.c_str()));

    MODEL3D root;
    model_init(&root, nullptr);
    ASSERT_TRUE(model_file_load(path.c_str(), &root));
    expect_same_tree(sample.root, root);
    // Loading fills the records in memory; the GL buffers read further down exist after this call.
    upload_model(&root);

    const MATERIAL *red = root.mesh->submeshes->material;
    ASSERT_EQ(2, red->texture_count);
    ASSERT_NE(nullptr, red->textures[0]);
    EXPECT_EQ(directory + "images/wood.png", red->textures[0]->full_path);
    // The empty entry is still in its place and yields no texture.
    EXPECT_EQ(nullptr, red->textures[1]);
    // The root's second child is the mesh without texture coordinates, and its one submesh uses
    // the second material.
    const MODEL3D *plain = static_cast<const MODEL3D *>(root.children->next);
    const MATERIAL *blue = plain->mesh->submeshes->material;
    ASSERT_NE(nullptr, blue->textures[0]);
    EXPECT_EQ("/textures/stone.png", blue->textures[0]->full_path);

    // A second load shares the cached textures.
    MODEL3D again;
    model_init(&again, nullptr);
    ASSERT_TRUE(model_file_load(path.c_str(), &again));
    upload_model(&again);
    // The same pointer and not just the same path: the second load found the texture in the cache.
    EXPECT_EQ(red->textures[0], again.mesh->submeshes->material->textures[0]);
    // Two trees hold the texture, so at least two uses must be counted, or releasing one tree
    // could take it from the other.
    EXPECT_LE(2u, red->textures[0]->use_count);

    // The GL buffers hold what the records hold.
    const MODEL3D *skinned = static_cast<const MODEL3D *>(root.children->children);
    for (const VERTEXBUFFER *buffer : {&root.mesh->drawable_vertices, &skinned->mesh->drawable_vertices}) {
        // The slot is used as an index into the pool below, so it has to be valid first.
        ASSERT_GE(buffer->slot, 0);
        EXPECT_EQ(SLOT_KIND_VERTEX_BUFFER, vertex_buffer_pool.slots[buffer->slot].kind);
        std::vector<VERTEX> stored(buffer->count);
        // glGetBufferSubData reads whatever is bound to its target, so the buffer must be bound
        // just before.
        bind_vertex_buffer(vertex_buffer_pool.slots[buffer->slot].name);
        glGetBufferSubData(GL_ARRAY_BUFFER, 0, buffer->count * sizeof(VERTEX), stored.data());
        EXPECT_EQ(0, memcmp(stored.data(), buffer->data, buffer->count * sizeof(VERTEX)));
    }
    // The second submesh has six indices, more than the first, so reading the wrong one would
    // show.
    const INDEXBUFFER &indices = skinned->mesh->submeshes->next->indices;
    std::vector<uint16_t> stored(indices.count);
    bind_index_buffer(index_buffer_pool.slots[indices.slot].name);
    // Two bytes for each index; the GL buffer holds them in the short form and not as the file's
    // words.
    glGetBufferSubData(GL_ELEMENT_ARRAY_BUFFER, 0, indices.count * 2, stored.data());
    EXPECT_EQ((std::vector<uint16_t>{0, 2, 3, 3, 2, 1}), stored);
}

TEST_F(ModelFileLoad, ReferenceOfAnotherPathKindYieldsNoTexture) {
    SMALL small;
    std::vector<uint8_t> bytes = encode(small.root);
    // Kind 2 is neither relative nor as it stands, so there is no path to look for.
    put_u32(&bytes, 40, 2);
    MODEL_FILE_READER reader;
    MODEL3D root;
    model_init(&root, nullptr);
    ASSERT_TRUE(open_model_buffer(bytes.data(), bytes.size(), "models/small.bin", &reader));
    // Taken before the load, so that an entry added for the unusable reference would show.
    const int32_t cached = texture_cache.count;
    // Unlike the decoding used above, this call also looks up the textures.
    ASSERT_TRUE(load_model_file(&reader, &root));
    EXPECT_EQ(nullptr, root.mesh->submeshes->material->textures[0]);
    EXPECT_EQ(cached, texture_cache.count);
    EXPECT_TRUE(reader.materials.empty()); // the lookup tables are gone after the load
}

} // namespace
