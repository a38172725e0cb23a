/*
 * Checks model data from the bookkeeping up to GL. The first tests build models, meshes, materials
 * and slot pools in plain memory and compare list links, counts and bounding boxes, with no GL
 * fixture. The later ones derive from GL_TEST and follow a buffer or texture from its CPU copy,
 * through a pool slot that holds the GL name, to what GL reports back. They share process-wide
 * state: the pools, the texture cache, the cached bindings in render_state and the recorded GL
 * calls. That is why call counts are reset just before the step they measure and cache sizes are
 * compared with a starting value.
 */
#include <GL/glew.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>

#include "gl_counter.h"
#include "gl_fixture.h"
#include "gpu/pools.h"
#include "gpu/texture_cache.h"
#include "gpu/buffers.h"
#include "render/model_upload.h"
#include "gpu/state_cache.h"
#include "gpu/texture.h"
#include "model/model.h"
#include "platform/image/png_write.h"
#include "render/render_world.h"

namespace {

// CPU copies only: enough for everything that does not touch GL.
void fill_vertices(VERTEXBUFFER &buffer, std::initializer_list<VEC3> positions) {
    // The three size fields use different units: count is in vertices while capacity is in bytes.
    // The slot is left as the buffer was constructed, so no GL storage stands behind these
    // vertices.
    buffer.data = (VERTEX *)calloc(positions.size(), sizeof(VERTEX));
    buffer.capacity = (uint32_t)(positions.size() * sizeof(VERTEX));
    buffer.count = (uint32_t)positions.size();
    uint32_t i = 0;
    for (const VEC3 &p : positions) {
        VERTEX &v = buffer.data[i++];
        v.position[0] = p.x;
        v.position[1] = p.y;
        v.position[2] = p.z;
        v.position[3] = 1;
    }
}

// Allocates one element more than asked, so an empty list still gets a real block. The capacity
// includes the spare element and count does not: three indices give a count of 3 and a capacity of
// 8 bytes.
void fill_indices(INDEXBUFFER &buffer, std::initializer_list<uint16_t> indices) {
    buffer.data = (uint16_t *)calloc(indices.size() + 1, sizeof(uint16_t));
    buffer.capacity = (uint32_t)((indices.size() + 1) * sizeof(uint16_t));
    buffer.count = (uint32_t)indices.size();
    std::copy(indices.begin(), indices.end(), buffer.data);
}

// Compares exactly, without a tolerance, which works because a box only picks coordinates out of
// the vertices. The fourth component has to be 1, so a box corner can be used as a homogeneous
// point.
void expect_box(const float *box, float x, float y, float z, const char *what) {
    EXPECT_EQ(box[0], x) << what;
    EXPECT_EQ(box[1], y) << what;
    EXPECT_EQ(box[2], z) << what;
    EXPECT_EQ(box[3], 1) << what;
}

} // namespace

TEST(ModelRecords, NewModelsAndChildren) {
    RENDER_WORLD world;
    std::unique_ptr<MODEL3D> model(model_new(&world));
    std::unique_ptr<MODEL3D> second(model_new(&world));
    // The layer keeps its models as a linked list in creation order: the first model stays the
    // head and the second hangs off its next pointer.
    EXPECT_EQ(world.layers[0].models, model.get());
    EXPECT_EQ(model->next, second.get());
    EXPECT_EQ(world.layers[0].model_count, 2);
    EXPECT_EQ(model->owner, &world);
    EXPECT_EQ(model->transparency, 0.999f);
    EXPECT_TRUE(model->cpu_skinning);
    EXPECT_EQ(model->cull_mode, 1);
    EXPECT_EQ(model->depth_mode, 3);
    // The marker is the address of a dedicated object, not null, so that "no keyframe" remains a
    // value of its own that a new model does not match either.
    EXPECT_EQ(model->last_keyframe, &pose_never_applied);
    EXPECT_NE(model->last_keyframe, nullptr) << "a new model's pose matches no keyframe, not even none";

    MODEL3D *first = model_add_child(model.get());
    MODEL3D *last = model_add_child(model.get());
    EXPECT_EQ(model->children, first);
    EXPECT_EQ(first->next, last);
    EXPECT_EQ(model->child_count, 2);
    // A child takes over the owner of its parent. The world's layer list is not how a child is
    // reached; it hangs off the parent's children pointer.
    EXPECT_EQ(last->owner, &world);
    EXPECT_EQ(last->transparency, 0.999f);

    MATERIAL material;
    EXPECT_EQ(material.transparency, 1);
    EXPECT_EQ(material.ambient[0], 0.2f);
}

TEST(ModelRecords, SubmeshesAppendAtTheTail) {
    MESH mesh;
    SUBMESH *a = mesh_add_submesh(&mesh), *b = mesh_add_submesh(&mesh);
    EXPECT_EQ(mesh.submeshes, a);
    EXPECT_EQ(a->next, b);
    EXPECT_EQ(mesh.submesh_count, 2);
    EXPECT_EQ(b->box_min[3], 1);
    // A slot of -1 means that no pool slot has been taken yet, since 0 is a valid slot.
    EXPECT_EQ(b->indices.slot, -1);
    EXPECT_EQ(b->material, nullptr);
}

TEST(ComputeBounds, SubmeshAndMeshBoxes) {
    MESH mesh;
    fill_vertices(mesh.drawable_vertices, {{0, 0, 0}, {1, 2, 3}, {-1, 5, 0}, {4, -6, 1}, {0, 0, -9}});
    SUBMESH *triangle = mesh_add_submesh(&mesh);
    fill_indices(triangle->indices, {0, 1, 2});
    SUBMESH *empty = mesh_add_submesh(&mesh);
    // Plants a value that no vertex has, so that any write to the box of a submesh without indices
    // shows up.
    empty->box_min[0] = 77;
    SUBMESH *second = mesh_add_submesh(&mesh);
    fill_indices(second->indices, {3, 4, 3, 99}); // 99 names no vertex and is passed over

    compute_bounds(&mesh);
    // Vertices 0, 1 and 2 are (0,0,0), (1,2,3) and (-1,5,0). Taking each axis on its own gives a
    // minimum of (-1,0,0) and a maximum of (1,5,3), so a corner need not be a vertex.
    expect_box(triangle->box_min, -1, 0, 0, "triangle min");
    expect_box(triangle->box_max, 1, 5, 3, "triangle max");
    EXPECT_EQ(empty->box_min[0], 77) << "a submesh without indices contributes nothing";
    expect_box(second->box_min, 0, -6, -9, "second min");
    expect_box(second->box_max, 4, 0, 1, "second max");
    // The mesh box is the union of the submesh boxes: the minimum x of -1 comes from the triangle,
    // while y of -6 and z of -9 come from the second submesh.
    expect_box(mesh.box_min, -1, -6, -9, "mesh min");
    expect_box(mesh.box_max, 4, 5, 3, "mesh max");

    // Positions that moved (CPU skinning) move the boxes on the next call.
    mesh.drawable_vertices.data[1].position[0] = 10;
    compute_bounds(&mesh);
    EXPECT_EQ(triangle->box_max[0], 10);
    EXPECT_EQ(mesh.box_max[0], 10);

    MESH nothing_indexed;
    mesh_add_submesh(&nothing_indexed);
    compute_bounds(&nothing_indexed);
    // With nothing to measure, the box stays inside out, minimum above maximum. Code that reads a
    // mesh box has to expect this and not take it for a huge box.
    expect_box(nothing_indexed.box_min, 1e9f, 1e9f, 1e9f, "empty mesh min");
    expect_box(nothing_indexed.box_max, -1e9f, -1e9f, -1e9f, "empty mesh max");
}

// Boxes worked out one index at a time, for large and small meshes where the indices outnumber the
// vertices and where they do not, with indices that name no vertex among them.
TEST(ComputeBounds, AgreesWithAPlainWalkOverTheIndices) {
    // The fixed seed makes each run draw the same sequence, so a failure can be repeated.
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> coordinate(-50, 50);
    // The largest index drawn is 20000 + 99 = 20099, which still fits the 16-bit index type. The
    // last shape has a single index, and as index 0 of the walk names no vertex, it covers the
    // empty result with 1000 vertices present.
    const struct {
        uint32_t vertices, indices;
    } shapes[] = {{20000, 60001}, {20000, 17}, {3000, 9001}, {3000, 17}, {5, 6}, {1000, 1}};
    for (const auto &shape : shapes) {
        MESH mesh;
        buffer_fill_cpu(&mesh.drawable_vertices, shape.vertices, BUFFER_USAGE_STATIC);
        for (uint32_t v = 0; v < shape.vertices; v++)
            for (int axis = 0; axis < 3; axis++) mesh.drawable_vertices.data[v].position[axis] = coordinate(rng);
        SUBMESH *part = mesh_add_submesh(&mesh);
        buffer_fill_cpu(&part->indices, shape.indices, BUFFER_USAGE_STATIC);
        // The starting values lie far outside the -50..50 range of the coordinates, so the first
        // valid vertex replaces them on all axes.
        float lo[3] = {1e30f, 1e30f, 1e30f}, hi[3] = {-1e30f, -1e30f, -1e30f};
        for (uint32_t i = 0; i < shape.indices; i++) {
            // One index in seven names no vertex (the first index always does).
            const uint16_t index = (uint16_t)(i % 7 == 0 ? shape.vertices + rng() % 100 : rng() % shape.vertices);
            part->indices.data[i] = index;
            if (index >= shape.vertices) continue;
            for (int axis = 0; axis < 3; axis++) {
                lo[axis] = std::min(lo[axis], mesh.drawable_vertices.data[index].position[axis]);
                hi[axis] = std::max(hi[axis], mesh.drawable_vertices.data[index].position[axis]);
            }
        }
        compute_bounds(&mesh);
        // Looking at x alone is enough, because a valid index updates all three axes together. If
        // none was valid, lo is still 1e30 and hi -1e30, and the expected box is the inside-out
        // one of 1e9.
        const bool named = lo[0] <= hi[0];
        for (int axis = 0; axis < 3; axis++) {
            EXPECT_EQ(mesh.box_min[axis], named ? lo[axis] : 1e9f) << shape.vertices << " vertices, axis " << axis;
            EXPECT_EQ(mesh.box_max[axis], named ? hi[axis] : -1e9f) << shape.vertices << " vertices, axis " << axis;
        }
    }
}

// Release empties the material but leaves the object itself alive, so the test deletes it
// afterwards. The use count decides about a texture: 0 means the material owns it and frees it,
// above 0 means it belongs to the cache.
TEST(Materials, ReleaseKeepsCachedTextures) {
    TEXTURE *cached = new TEXTURE;
    cached->use_count = 1;
    cached->full_path = "data/kept.png";
    MATERIAL *material = new MATERIAL;
    material->texture_count = 3;
    // The zeroed array leaves entry 2 null, so the release also has to pass over an empty texture
    // place.
    material->textures = (TEXTURE **)calloc(3, sizeof(TEXTURE *));
    material->textures[0] = new TEXTURE; // made by its owner: use count 0
    material->textures[1] = cached;
    material_release(material);
    EXPECT_EQ(material->texture_count, 0);
    EXPECT_EQ(material->textures, nullptr);
    EXPECT_EQ(cached->full_path, "data/kept.png") << "cached textures live for the run";
    EXPECT_EQ(cached->use_count, 1u);
    delete material;
    // Still owned by the test, because the release left it alone.
    delete cached;
}

// A material counts the submeshes that point to it and goes when the count reaches zero. Here
// three submeshes spread over two meshes share one material, so neither mesh may free it on its
// own while the tree is torn down.
TEST(Materials, SharedMaterialIsReleasedOnceAfterItsLastSubmesh) {
    auto root = std::make_unique<MODEL3D>();
    model_init(root.get(), nullptr);
    MODEL3D *child = model_add_child(root.get());
    root->mesh = new MESH;
    child->mesh = new MESH;
    MATERIAL *shared = new MATERIAL, *single = new MATERIAL, *replaced = new MATERIAL;
    shared->textures = (TEXTURE **)calloc(1, sizeof(TEXTURE *));
    shared->textures[0] = new TEXTURE;
    shared->texture_count = 1;
    SUBMESH *a = mesh_add_submesh(root->mesh);
    submesh_set_material(a, shared);
    submesh_set_material(mesh_add_submesh(root->mesh), shared);
    submesh_set_material(mesh_add_submesh(child->mesh), shared);
    SUBMESH *c = mesh_add_submesh(child->mesh);
    submesh_set_material(c, replaced);
    submesh_set_material(c, single); // frees `replaced`, which nothing uses any more
    EXPECT_EQ(shared->users, 3);
    EXPECT_EQ(single->users, 1);
    submesh_set_material(a, shared);
    EXPECT_EQ(shared->users, 3) << "setting the same material again counts it once";
    // Freeing a material twice, or never, is what the allocator and the sanitizer builds catch here.
    root.reset();
}

TEST(SlotPools, FreeListIsAStack) {
    SLOT_POOL pool;
    EXPECT_TRUE(pool.slots.empty());
    EXPECT_GE(pool.slots.capacity(), 512u);
    EXPECT_EQ(pool_acquire(&pool), 0);
    EXPECT_EQ(pool_acquire(&pool), 1);
    EXPECT_EQ(pool_acquire(&pool), 2);
    // The name 12 is only a number written by hand. The pool does bookkeeping and does not ask GL
    // about it.
    pool.slots[1] = {SLOT_KIND_TEXTURE, 12};
    pool_release(&pool, 1);
    pool_release(&pool, 0);
    EXPECT_EQ(pool.slots[1].kind, SLOT_KIND_FREE);
    EXPECT_EQ(pool.slots[1].name, 0u);
    // Slots 1 and 0 were released in that order, so the last one, 0, comes back first and then 1.
    // Only when the free list is empty does the pool grow, which gives slot 3 and a size of 4.
    EXPECT_EQ(pool_acquire(&pool), 0);
    EXPECT_EQ(pool_acquire(&pool), 1);
    EXPECT_EQ(pool.slots[1].kind, SLOT_KIND_RESERVED);
    EXPECT_EQ(pool.slots[1].name, 0u);
    EXPECT_EQ(pool_acquire(&pool), 3);
    EXPECT_EQ(pool.slots.size(), 4u);
}

class GlBuffers : public GL_TEST {};

// Queries GL directly, behind the back of the binding cache. Afterwards both GL and the cache are
// set to no buffer; if the cache kept an old name, a later bind of that name could be skipped
// although GL has nothing bound.
static GLint buffer_parameter(GLenum target, GLuint name, GLenum parameter) {
    glBindBuffer(target, name);
    GLint value = 0;
    glGetBufferParameteriv(target, parameter, &value);
    glBindBuffer(target, 0);
    bind_vertex_buffer(0);
    bind_index_buffer(0);
    return value;
}

// The capacities follow from 76 bytes per vertex: 10 vertices take 760 bytes and 20 take 1520. A
// requested usage only takes effect when storage is made anew, so the two static requests that fit
// into 760 bytes leave the storage dynamic.
TEST_F(GlBuffers, VertexBufferOnlyGrows) {
    struct {
        uint32_t count;
        int32_t usage;
        uint32_t capacity;
        int stores;     // glBufferData calls this resize makes
        GLint gl_usage; // of the storage afterwards
    } steps[] = {
        {10, BUFFER_USAGE_DYNAMIC, 760, 1, GL_DYNAMIC_DRAW},
        {5, BUFFER_USAGE_STATIC, 760, 0, GL_DYNAMIC_DRAW}, // smaller: only the count changes
        {10, BUFFER_USAGE_STATIC, 760, 0, GL_DYNAMIC_DRAW},
        {20, BUFFER_USAGE_STATIC, 1520, 1, GL_STATIC_DRAW},
    };
    auto buffer = std::make_unique<VERTEXBUFFER>();
    int32_t first_slot = -1;
    for (const auto &s : steps) {
        // Cleared for each step, so the count covers this one resize and not the ones before it.
        gl_calls_reset();
        vertexbuffer_resize(buffer.get(), s.count, s.usage);
        EXPECT_EQ(buffer->count, s.count);
        EXPECT_EQ(buffer->capacity, s.capacity);
        EXPECT_EQ(gl_call_count("glBufferData", GL_ARRAY_BUFFER), s.stores) << "resize to " << s.count;
        EXPECT_FALSE(buffer->needs_storage);
        if (first_slot < 0) first_slot = buffer->slot;
        EXPECT_EQ(buffer->slot, first_slot) << "one slot for the buffer's whole life";
        const GLuint name = vertex_buffer_pool.slots[buffer->slot].name;
        EXPECT_EQ(buffer_parameter(GL_ARRAY_BUFFER, name, GL_BUFFER_SIZE), (GLint)s.capacity);
        EXPECT_EQ(buffer_parameter(GL_ARRAY_BUFFER, name, GL_BUFFER_USAGE), s.gl_usage);
    }
    ASSERT_GE(buffer->slot, 0);
    EXPECT_EQ(vertex_buffer_pool.slots[buffer->slot].kind, SLOT_KIND_VERTEX_BUFFER);

    // Contents reach GL in one call from offset 0.
    for (uint32_t i = 0; i < buffer->count; i++) buffer->data[i].position[0] = (float)i;
    gl_calls_reset();
    vertexbuffer_upload(buffer.get());
    EXPECT_EQ(gl_call_count("glBufferSubData", GL_ARRAY_BUFFER, 0), 1);
    const GLuint name = vertex_buffer_pool.slots[buffer->slot].name;
    EXPECT_EQ(render_state.bound_vertex_buffer, name);
    // Holds exactly the 20 vertices of the last step. The read below goes to whatever buffer is
    // bound, so it depends on the upload leaving its buffer bound.
    VERTEX back[20];
    glGetBufferSubData(GL_ARRAY_BUFFER, 0, sizeof back, back);
    EXPECT_EQ(memcmp(back, buffer->data, sizeof back), 0);

    // Deleting the bound buffer frees its name and slot and makes the cache forget it.
    const int32_t slot = buffer->slot;
    buffer.reset();
    EXPECT_FALSE(glIsBuffer(name));
    EXPECT_EQ(render_state.bound_vertex_buffer, 0u);
    EXPECT_EQ(vertex_buffer_pool.slots[slot].kind, SLOT_KIND_FREE);
    // Being last in the free list, this slot is the next one handed out, so a stale copy of the
    // number would soon refer to another buffer.
    EXPECT_EQ(vertex_buffer_pool.free_list.back(), slot);
}

TEST_F(GlBuffers, IndexBufferIsStaticAndUploads) {
    INDEXBUFFER indices;
    indexbuffer_resize(&indices, 3);
    ASSERT_GE(indices.slot, 0);
    EXPECT_EQ(index_buffer_pool.slots[indices.slot].kind, SLOT_KIND_INDEX_BUFFER);
    EXPECT_EQ(indices.capacity, 6u);
    EXPECT_EQ(indices.usage, BUFFER_USAGE_STATIC);
    const GLuint name = index_buffer_pool.slots[indices.slot].name;
    // The query leaves no index buffer bound, so the binding checked after the upload must come
    // from the upload itself.
    EXPECT_EQ(buffer_parameter(GL_ELEMENT_ARRAY_BUFFER, name, GL_BUFFER_USAGE), GL_STATIC_DRAW);
    const uint16_t values[3] = {7, 8, 9};
    memcpy(indices.data, values, sizeof values);
    indexbuffer_upload(&indices);
    EXPECT_EQ(render_state.bound_index_buffer, name);
    uint16_t back[3] = {0, 0, 0};
    glGetBufferSubData(GL_ELEMENT_ARRAY_BUFFER, 0, sizeof back, back);
    EXPECT_EQ(memcmp(back, values, sizeof back), 0);
}

TEST_F(GlBuffers, UploadModelBuffersWalksTheTreeInOrder) {
    auto root = std::make_unique<MODEL3D>();
    model_init(root.get(), nullptr);
    // This node has no mesh. The walk must pass through it and still reach the leaf below.
    MODEL3D *bare = model_add_child(root.get());
    MODEL3D *leaf = model_add_child(bare);
    root->mesh = new MESH;
    leaf->mesh = new MESH;
    vertexbuffer_resize(&root->mesh->drawable_vertices, 3, BUFFER_USAGE_STATIC);
    vertexbuffer_resize(&leaf->mesh->drawable_vertices, 3, BUFFER_USAGE_STATIC);
    // Naming the root's mesh twice gives it two submeshes, while the leaf gets one.
    for (MESH *mesh : {root->mesh, root->mesh, leaf->mesh}) indexbuffer_resize(&mesh_add_submesh(mesh)->indices, 3);
    gl_calls_reset();
    upload_model_buffers(root.get());
    std::vector<int64_t> targets;
    for (const GL_CALL &call : gl_calls())
        if (!strcmp(call.name, "glBufferSubData")) targets.push_back(call.arg0);
    // Each mesh sends its vertices first and then the indices of its submeshes, parent before
    // child: one plus two uploads for the root, one plus one for the leaf.
    const std::vector<int64_t> expected = {GL_ARRAY_BUFFER, GL_ELEMENT_ARRAY_BUFFER, GL_ELEMENT_ARRAY_BUFFER,
                                           GL_ARRAY_BUFFER, GL_ELEMENT_ARRAY_BUFFER};
    EXPECT_EQ(targets, expected);
}

class TextureCache : public GL_TEST {};

TEST_F(TextureCache, OneLoadPerPathAndThePathRule) {
    // A writable array, because mkdtemp replaces the X characters in place with the name it chose.
    char directory_template[] = "/tmp/texture_cache_XXXXXX";
    ASSERT_NE(mkdtemp(directory_template), nullptr);
    const std::string directory = std::string(directory_template) + "/";
    const uint8_t pixels[4 * 4] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
    ASSERT_TRUE(png_write((directory + "wood.png").c_str(), 2, 2, pixels, false));

    // The cache outlives a single test, so its size is compared with this starting value and not
    // with zero.
    const int32_t entries = texture_cache.count;
    gl_calls_reset();
    TEXTURE *first = texture_acquire("./wood.png", directory.c_str());
    TEXTURE *again = texture_acquire("./wood.png", directory.c_str());
    TEXTURE *same_file = texture_acquire("wood.png", directory.c_str());
    EXPECT_EQ(first, again);
    EXPECT_EQ(first, same_file) << "the key is the full path, not the name";
    EXPECT_EQ(first->use_count, 3u);
    EXPECT_EQ(first->full_path, directory + "wood.png");
    // The name stays as the first caller wrote it; the later request for "wood.png" does not
    // change it.
    EXPECT_EQ(first->name, "./wood.png");
    EXPECT_EQ(first->directory, directory);
    EXPECT_EQ(first->image.width, 2);
    EXPECT_EQ(gl_call_count("glTexImage2D"), 1) << "the file is loaded once";
    EXPECT_EQ(texture_cache.count, entries + 1);

    // Without a directory the name is the path: a second entry, even though the file is missing.
    TEXTURE *bare = texture_acquire("wood.png", nullptr);
    EXPECT_NE(bare, first);
    EXPECT_EQ(bare->full_path, "wood.png");
    EXPECT_EQ(bare->use_count, 1u);
    EXPECT_GE(bare->slot, 0) << "a file that fails to load still gets its entry and GL texture";
    EXPECT_EQ(texture_acquire("wood.png", nullptr), bare);
    EXPECT_EQ(bare->use_count, 2u);

    // Any name starting with "." loses two characters; a lone "." only itself.
    EXPECT_EQ(texture_acquire(".xwood.png", directory.c_str()), first);
    // A lone "." leaves an empty name, so the path is the directory itself. Together with wood.png
    // in the directory and the bare wood.png, that makes three new entries.
    EXPECT_EQ(texture_acquire(".", directory.c_str())->full_path, directory);
    EXPECT_EQ(texture_cache.count, entries + 3);

    // A material holding a cached texture leaves it loaded when it goes.
    MATERIAL *material = new MATERIAL;
    material->textures = (TEXTURE **)calloc(1, sizeof(TEXTURE *));
    material->textures[0] = first;
    material->texture_count = 1;
    // Frees the material and its texture array, so neither may be touched after this. Only the
    // cached texture remains.
    material_destroy(material);
    ASSERT_GE(first->slot, 0);
    EXPECT_TRUE(glIsTexture(texture_pool.slots[first->slot].name));

    unlink((directory + "wood.png").c_str());
    rmdir(directory_template);
}

TEST_F(TextureCache, DotsInTheDirectoryDoNotPickTheReader) {
    char directory_template[] = "/tmp/texture_cache_XXXXXX";
    ASSERT_NE(mkdtemp(directory_template), nullptr);
    // The dot in "maps.v2" comes before the one in "wood.png", so a search for the first dot of
    // the path would find "v2/wood.png" as the extension.
    const std::string directory = std::string(directory_template) + "/maps.v2/";
    ASSERT_EQ(mkdir(directory.c_str(), 0700), 0);
    const uint8_t pixels[4] = {255, 0, 0, 255};
    ASSERT_TRUE(png_write((directory + "wood.png").c_str(), 1, 1, pixels, false));

    TEXTURE *texture = texture_acquire("wood.png", directory.c_str());
    EXPECT_EQ(texture->full_path, directory + "wood.png");
    EXPECT_EQ(texture->image.width, 1) << "the extension is the file name's, not the directory's";

    // A directory can only be removed when it is empty, so the removal goes from the file
    // outwards.
    unlink((directory + "wood.png").c_str());
    rmdir(directory.c_str());
    rmdir(directory_template);
}
