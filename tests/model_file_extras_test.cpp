// The model file's optional block: physically based materials and tangents and colours kept, and a
// file that a reader of the original format reads as if the block were not there.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "log_capture.h"
#include "model/model.h"
#include "model/model_file.h"
#include "model/model_file_extras.h"

namespace {

uint32_t u32_at(const std::vector<uint8_t> &bytes, size_t at) {
    return (uint32_t)bytes[at] << 24 | (uint32_t)bytes[at + 1] << 16 | (uint32_t)bytes[at + 2] << 8 | bytes[at + 3];
}

TEXTURE *named(const char *name) {
    TEXTURE *texture = new TEXTURE;
    texture->full_path = std::string("models/") + name;
    texture->directory = "models/";
    texture->name = name;
    return texture;
}

// One node of three vertices drawn with a physically based material (base colour, normal and
// emissive maps; tangents and colours), one with a Blinn-Phong material. plain: the same tree as
// the original format holds it (no record, no extras, the base colour texture alone).
void make_tree(MODEL3D *root, bool plain) {
    model_init(root, nullptr);
    for (int n = 0; n < 2; n++) {
        MODEL3D *node = model_add_child(root);
        node->mesh = new MESH;
        buffer_fill_cpu(&node->mesh->drawable_vertices, 3, BUFFER_USAGE_STATIC);
        for (int v = 0; v < 3; v++) {
            VERTEX &vertex = node->mesh->drawable_vertices.data[v];
            vertex = VERTEX{};
            vertex.position[0] = (float)v, vertex.position[1] = (float)n, vertex.position[3] = 1;
            vertex.normal[2] = 1;
            vertex.uv0[0] = 0.5f * v;
        }
        MATERIAL *material = new MATERIAL;
        material->diffuse[0] = 0.25f * (n + 1);
        const bool pbr = n == 0 && !plain;
        const int32_t count = n == 0 ? (plain ? 1 : 4) : 0;
        if (count) {
            material->texture_count = count;
            material->textures = (TEXTURE **)calloc((size_t)count, sizeof(TEXTURE *));
            material->textures[0] = named("base.png");
            if (pbr) material->textures[2] = named("normal.png"), material->textures[3] = named("glow.png");
        }
        if (pbr) {
            auto p = std::make_unique<MATERIAL_PBR>();
            p->base_color[1] = 0.5f;
            p->metallic = 0.25f;
            p->roughness = 0.75f;
            p->emissive[2] = 2;
            p->emissive_strength = 3;
            p->normal_scale = 0.5f;
            p->alpha_mode = ALPHA_MODE::MASK;
            p->alpha_cutoff = 0.3f;
            p->ior = 1.33f;
            p->clearcoat = 0.9f;
            p->base_color_map.texture = 0;
            p->normal_map.texture = 2;
            p->normal_map.texcoord = 1;
            p->normal_map.rotation = 0.5f;
            p->normal_map.scale[0] = 2;
            p->emissive_map.texture = 3;
            p->emissive_map.offset[1] = 0.25f;
            material->pbr = std::move(p);
            node->mesh->extras = std::make_unique<VERTEX_EXTRAS>();
            node->mesh->extras->has_tangents = node->mesh->extras->has_colors = true;
            for (int v = 0; v < 3; v++)
                node->mesh->extras->vertices.push_back({{0, 1, 0, v == 2 ? -1.0f : 1.0f}, {0.1f * v, 0.5f, 1, 1}});
        }
        SUBMESH *part = mesh_add_submesh(node->mesh);
        submesh_set_material(part, material);
        buffer_fill_cpu(&part->indices, 3, BUFFER_USAGE_STATIC);
        for (uint32_t i = 0; i < 3; i++) part->indices.data[i] = i;
    }
}

std::vector<uint8_t> encode(bool plain) {
    MODEL3D root;
    make_tree(&root, plain);
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(model_file_encode(&root, "models/x.DAE.bin", MODEL_FILE_TEXTURES::RELATIVE, &bytes));
    return bytes;
}

bool load(const std::vector<uint8_t> &bytes, MODEL3D *root) {
    model_init(root, nullptr);
    MODEL_FILE_READER reader;
    const bool ok =
        open_model_buffer(bytes.data(), bytes.size(), "models/x.DAE.bin", &reader) && load_model_file(&reader, root);
    close_model_file(&reader);
    return ok;
}

MODEL3D *child(MODEL3D &root, int n) {
    ACTOR *a = root.children;
    for (int i = 0; i < n; i++) a = a->next;
    return static_cast<MODEL3D *>(a);
}

} // namespace

TEST(ModelFileExtras, TheOriginalFormatIsUntouchedAndTheBlockLiesPastIt) {
    const std::vector<uint8_t> plain = encode(true), full = encode(false);
    // The original format's bytes come first, unchanged: a reader of that format finds every
    // section through the header's offsets, all inside them, and never reads on.
    ASSERT_GT(full.size(), plain.size());
    EXPECT_TRUE(std::equal(plain.begin(), plain.end(), full.begin()));
    for (size_t offset_at : {8, 12, 16}) EXPECT_LT(u32_at(plain, offset_at), plain.size());
    EXPECT_EQ(u32_at(full, plain.size()), EXTRAS_MARKER);
    EXPECT_EQ(u32_at(full, full.size() - 8), EXTRAS_MARKER);
    EXPECT_EQ(u32_at(full, full.size() - 4), plain.size());
    // What the original format holds reads alike from both: the block adds, never changes.
    MODEL3D a, b;
    ASSERT_TRUE(load(plain, &a));
    ASSERT_TRUE(load(full, &b));
    for (int n = 0; n < 2; n++) {
        const MATERIAL *ma = child(a, n)->mesh->submeshes->material, *mb = child(b, n)->mesh->submeshes->material;
        EXPECT_EQ(memcmp(ma->diffuse, mb->diffuse, sizeof ma->diffuse), 0);
        ASSERT_GE(mb->texture_count, ma->texture_count);
        for (int32_t t = 0; t < ma->texture_count; t++)
            EXPECT_EQ(ma->textures[t]->full_path, mb->textures[t]->full_path);
        EXPECT_EQ(memcmp(child(a, n)->mesh->drawable_vertices.data, child(b, n)->mesh->drawable_vertices.data,
                         3 * sizeof(VERTEX)),
                  0);
        EXPECT_EQ(ma->pbr, nullptr);
        EXPECT_EQ(child(a, n)->mesh->extras, nullptr);
    }
}

TEST(ModelFileExtras, RecordsMapsAndVertexStreamsComeBack) {
    MODEL3D original, read;
    make_tree(&original, false);
    ASSERT_TRUE(load(encode(false), &read));
    const MATERIAL *m = child(read, 0)->mesh->submeshes->material;
    const MATERIAL_PBR *want = child(original, 0)->mesh->submeshes->material->pbr.get();
    ASSERT_NE(m->pbr, nullptr);
    const MATERIAL_PBR &got = *m->pbr;
    EXPECT_EQ(memcmp(got.base_color, want->base_color, sizeof got.base_color), 0);
    const struct {
        float got, want;
    } factors[] = {{got.metallic, 0.25f},    {got.roughness, 0.75f},   {got.emissive[2], 2}, {got.emissive_strength, 3},
                   {got.normal_scale, 0.5f}, {got.alpha_cutoff, 0.3f}, {got.ior, 1.33f},     {got.clearcoat, 0.9f}};
    for (const auto &f : factors) EXPECT_EQ(f.got, f.want);
    EXPECT_EQ(got.alpha_mode, ALPHA_MODE::MASK);
    const struct {
        const MATERIAL_MAP &map;
        int texture, texcoord;
        float offset1, rotation, scale0;
        const char *file;
    } maps[] = {
        {got.base_color_map, 0, 0, 0, 0, 1, "models/base.png"},
        {got.normal_map, 2, 1, 0, 0.5f, 2, "models/normal.png"},
        {got.emissive_map, 3, 0, 0.25f, 0, 1, "models/glow.png"},
    };
    ASSERT_EQ(m->texture_count, 4);
    EXPECT_EQ(m->textures[1], nullptr);
    for (const auto &c : maps) {
        EXPECT_EQ(c.map.texture, c.texture);
        EXPECT_EQ(c.map.texcoord, c.texcoord);
        EXPECT_EQ(c.map.offset[1], c.offset1);
        EXPECT_EQ(c.map.rotation, c.rotation);
        EXPECT_EQ(c.map.scale[0], c.scale0);
        ASSERT_NE(m->textures[c.texture], nullptr);
        EXPECT_EQ(m->textures[c.texture]->full_path, c.file);
    }
    EXPECT_FALSE(got.occlusion_map.present());
    const VERTEX_EXTRAS *extras = child(read, 0)->mesh->extras.get();
    ASSERT_NE(extras, nullptr);
    EXPECT_TRUE(extras->has_tangents && extras->has_colors);
    ASSERT_EQ(extras->vertices.size(), 3u);
    EXPECT_EQ(
        memcmp(extras->vertices.data(), child(original, 0)->mesh->extras->vertices.data(), 3 * sizeof(VERTEX_EXTRA)),
        0);
    EXPECT_EQ(child(read, 1)->mesh->submeshes->material->pbr, nullptr);
    EXPECT_EQ(child(read, 1)->mesh->extras, nullptr);
}

TEST(ModelFileExtras, ABlockThatDoesNotFitIsLeftOutAndTheFileStillLoads) {
    const std::vector<uint8_t> plain = encode(true), full = encode(false);
    const size_t block = plain.size();
    auto changed = [&](size_t at, uint32_t value) {
        std::vector<uint8_t> bytes = full;
        for (int i = 0; i < 4; i++) bytes[at + i] = (uint8_t)(value >> (24 - 8 * i));
        return bytes;
    };
    std::vector<uint8_t> cut(full.begin(), full.end() - 20);
    const std::vector<uint8_t> footer(full.end() - 8, full.end());
    cut.insert(cut.end(), footer.begin(), footer.end());
    const struct {
        const char *what;
        std::vector<uint8_t> bytes;
        const char *said; // nullptr: nothing
    } cases[] = {
        {"a later version", changed(block + 4, 2), "is of a later version"},
        {"cut short", cut, "left out"},
        {"a texture reference count that throws the rest off", changed(block + 8, 0), "left out"},
        {"the footer pointing past the file", changed(full.size() - 4, (uint32_t)full.size()), nullptr},
        {"the footer pointing at something else", changed(full.size() - 4, 8), "does not open as one"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        LOG_CAPTURE log;
        MODEL3D root;
        ASSERT_TRUE(load(c.bytes, &root));
        const MATERIAL *m = child(root, 0)->mesh->submeshes->material;
        EXPECT_EQ(m->pbr, nullptr);
        EXPECT_EQ(child(root, 0)->mesh->extras, nullptr);
        EXPECT_EQ(m->texture_count, 1);
        if (c.said) {
            ASSERT_EQ(log.lines.size(), 1u);
            EXPECT_NE(log.lines[0].find(c.said), std::string::npos) << log.lines[0];
        }
    }
}
