#include "render/model_upload.h"

#include "gpu/buffers.h"
#include "gpu/texture.h"
#include "gpu/texture_cache.h"
#include "model/model.h"
#include "render/pbr_draw.h"

void create_model_buffers(MODEL3D *root) {
    model_walk(root, [](MODEL3D *model) {
        if (MESH *mesh = model->mesh) {
            for (VERTEXBUFFER *buffer : {&mesh->drawable_vertices, &mesh->bind_vertices})
                if (buffer->data) vertexbuffer_resize(buffer, buffer->count, buffer->usage);
            for (SUBMESH *part = mesh->submeshes; part; part = part->next)
                if (part->indices.data) indexbuffer_resize(&part->indices, part->indices.count);
            upload_vertex_extras(mesh);
        }
        return true;
    });
}

void upload_model_buffers(MODEL3D *root) {
    model_walk(root, [](MODEL3D *model) {
        if (model->mesh) {
            vertexbuffer_upload(&model->mesh->drawable_vertices);
            for (SUBMESH *part = model->mesh->submeshes; part; part = part->next) indexbuffer_upload(&part->indices);
        }
        return true;
    });
}

// What a loader's record becomes; the record itself goes when a cached texture takes its place.
static TEXTURE *upload_texture(TEXTURE *record) {
    // An OWN_IMAGE record given a slot on an earlier visit returns here, so a second material
    // pointing at it makes no second texture.
    if (record->use_count != 0 || record->slot != -1) return record; // already on the GL side
    switch (record->upload) {
    case TEXTURE_UPLOAD::NONE: return record;
    case TEXTURE_UPLOAD::OWN_IMAGE: {
        TEXTURE_DESC desc;
        desc.width = record->image.width;
        desc.height = record->image.height;
        desc.pixels = record->image.pixels;
        desc.pixel_order = record->image.pixel_order;
        desc.mag_filter = record->sampler.mag_filter;
        desc.wrap_s = record->sampler.wrap_s;
        desc.wrap_t = record->sampler.wrap_t;
        record->slot = texture_create(desc);
        return record;
    }
    case TEXTURE_UPLOAD::CACHE_FILE:
    case TEXTURE_UPLOAD::CACHE_IMAGE: break;
    }
    // The cache is searched first for both kinds, so a file already cached under this full path is
    // not loaded again, even if the record brings its own image.
    TEXTURE *cached = texture_cache_find(record->full_path);
    if (!cached && record->upload == TEXTURE_UPLOAD::CACHE_IMAGE) {
        // On a miss the record itself becomes the cached texture, so it must return before the
        // delete below.
        texture_cache_adopt(record);
        return record;
    }
    if (!cached)
        cached = texture_acquire(record->name.c_str(), record->directory.empty() ? nullptr : record->directory.c_str());
    // The record ends here, so the caller has to store the returned pointer over the old one.
    texture_destroy(record);
    delete record;
    return cached;
}

static void upload_textures(MODEL3D *root) {
    model_walk(root, [](MODEL3D *model) {
        if (model->mesh) {
            for (SUBMESH *part = model->mesh->submeshes; part; part = part->next) {
                MATERIAL *material = part->material;
                for (int32_t i = 0; material && material->textures && i < material->texture_count; i++)
                    if (material->textures[i]) material->textures[i] = upload_texture(material->textures[i]);
            }
        }
        return true;
    });
}

void upload_model(MODEL3D *tree) {
    upload_textures(tree);
    // Storage has to exist before upload_model_buffers fills it.
    create_model_buffers(tree);
    upload_model_buffers(tree);
}
