#include "render/sprite.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "gpu/buffers.h"
#include "gpu/pools.h"
#include "gpu/texture.h"
#include "gpu/texture_cache.h"
#include "render/draw_list.h"
#include "render/quad.h"
#include "render/render_world.h"
#include "render/shader.h"

constexpr float MAX_SPRITE_TRANSPARENCY = 0.999f; // a sprite always blends

DRAWABLE_IMAGE_BASE::DRAWABLE_IMAGE_BASE() {
    vertexbuffer_resize(&quad.drawable_vertices, 4, BUFFER_USAGE_STATIC);
    // The sprite shaders do not light the quad; the normals only need to be defined.
    for (uint32_t i = 0; i < 4; i++) {
        // These fields are filled before set_size below, because its upload sends whole vertices.
        // The -1 joint indices with zero weights mark the vertices as bound to no joint.
        VERTEX &v = quad.drawable_vertices.data[i];
        v.normal[0] = 0;
        v.normal[1] = 0;
        v.normal[2] = 1;
        v.uv1[0] = v.uv1[1] = 0;
        for (int k = 0; k < 4; k++) {
            v.joint_indices[k] = -1;
            v.joint_weights[k] = 0;
        }
    }
    set_size(this, 1, 1);

    SUBMESH *part = mesh_add_submesh(&quad);
    indexbuffer_resize(&part->indices, 6);
    fill_quad_indices(part->indices.data, 1);
    indexbuffer_upload(&part->indices);

    MATERIAL *material = new MATERIAL;
    material->program = sprite_program;
    material->has_alpha = true;
    material->cull_mode = CULL_NONE;
    material->depth_mode = DEPTH_TEST_ONLY;
    material->texture_count = 1;
    material->textures = (TEXTURE **)malloc(sizeof(TEXTURE *));
    material->textures[0] = new TEXTURE; // the sprite's own until an image is set
    submesh_set_material(part, material);
}

SPRITE3D::SPRITE3D(RENDER_WORLD *world) {
    owner = world;
    transparency = MAX_SPRITE_TRANSPARENCY; // a new sprite sits in the transparent list
}

SPRITE3D::~SPRITE3D() { hidden = true; }

SPRITE3D *sprite_new(int layer, RENDER_WORLD *world) {
    SPRITE3D *sprite = new SPRITE3D(world);
    // The layer number indexes the array unchecked, so the caller must pass a valid one. The list
    // and its count are updated together.
    WORLD_LAYER &list = world->layers[layer];
    actor_append(list.sprites, sprite);
    list.sprite_count++;
    return sprite;
}

void set_size(DRAWABLE_IMAGE_BASE *image, float width, float height) {
    image->width = width;
    image->height = height;
    const float x = width / 2, y = height / 2;
    // The order is bottom left, top left, top right, bottom right, and set_uv relies on the same
    // order. A 2 by 1 quad has x = 1 and y = 0.5, so its first corner is (-1, -0.5).
    const float corners[4][2] = {{-x, -y}, {-x, y}, {x, y}, {x, -y}};
    for (int i = 0; i < 4; i++) {
        float *p = image->quad.drawable_vertices.data[i].position;
        p[0] = corners[i][0];
        p[1] = corners[i][1];
        p[2] = 0;
        p[3] = 1;
    }
    image->vertices_changed = true;
    // This sends the new positions along with the coordinates. It also replaces any rectangle set
    // earlier, so a custom one must be set after the size.
    set_uv(image, 0, 1, 1, 0);
}

void set_uv(DRAWABLE_IMAGE_BASE *image, float s0, float t0, float s1, float t1) {
    image->vertices_changed = false;
    // A flip swaps two edges of the rectangle. The default (0, 1, 1, 0) gives the bottom left
    // corner (0, 1); with flip_x it gets (1, 1). Changing a flip flag shows only after the next
    // call here.
    if (image->flip_x) std::swap(s0, s1);
    if (image->flip_y) std::swap(t0, t1);
    const float uv[4][2] = {{s0, t0}, {s0, t1}, {s1, t1}, {s1, t0}};
    for (int i = 0; i < 4; i++) {
        float *t = image->quad.drawable_vertices.data[i].uv0;
        t[0] = uv[i][0];
        t[1] = uv[i][1];
    }
    vertexbuffer_upload(&image->quad.drawable_vertices);
}

void sprite_set_image(SPRITE3D *sprite, const char *path) {
    MATERIAL *material = sprite->quad.submeshes->material;
    TEXTURE *previous = material->textures[0];
    // A use count of 0 marks the texture as the sprite's own, made by the constructor and not by
    // the cache, so it is destroyed here. The GL side goes first, while the object still exists.
    if (previous && previous->use_count == 0) {
        texture_destroy(previous);
        delete previous;
        material->textures[0] = nullptr;
    }
    TEXTURE *texture = texture_acquire(path, nullptr);
    material->textures[0] = texture;
    // An image that did not load has no aspect ratio: the quad stays square (the image reader
    // has already said why on stderr).
    const IMAGE_DATA &picture = texture->image;
    // A picture 200 wide and 100 high gives 0.5, and so a quad of 1 by 0.5.
    const float aspect = picture.width > 0 ? float(picture.height) / float(picture.width) : 1.0f;
    set_size(sprite, 1, aspect);
}

// The rotation that billboarding adds after the sprite's own transform.
static void update_billboard(SPRITE3D *sprite, const CAMERA3D *camera) {
    sprite->billboard_matrix = MATRIX();
    if (sprite->billboard_mode == BILLBOARD_CAMERA_PITCH) {
        mat_rotate(sprite->billboard_matrix, camera->rotation.x, 1, 0, 0);
    } else {
        const float dx = camera->position.x - sprite->position.x;
        const float dz = camera->position.z - sprite->position.z;
        // The first term comes from the horizontal offset to the camera and the second takes off
        // the camera's yaw. With dx = 0 and dz = 5 the arctangent is 0, leaving just the negated
        // yaw.
        const float theta = float(-std::atan2(double(dx), double(dz)) - camera->rotation.y);
        mat_rotate(sprite->billboard_matrix, theta, 0, 1, 0);
    }
}

void sprite_queue(SPRITE3D *sprite, RENDER_WORLD *world, const CAMERA3D *camera, const MATRIX &placement) {
    if (!camera) return;
    MATRIX top = placement;
    const int32_t mode = sprite->billboard_mode;
    if (mode == BILLBOARD_NONE || mode == BILLBOARD_CAMERA_PITCH || mode == BILLBOARD_FACE_CAMERA) {
        mat_multiply(top, mat_compose(sprite->position, sprite->rotation, sprite->scale));
        if (mode != BILLBOARD_NONE) {
            update_billboard(sprite, camera);
            mat_multiply(top, sprite->billboard_matrix);
        }
    }

    for (SUBMESH *part = sprite->quad.submeshes; part; part = part->next) {
        MATERIAL *material = part->material;
        material->depth_mode = sprite->depth_mode;
        material->cull_mode = CULL_NONE;
        material->blend_mode = sprite->blend_mode;
        std::copy(sprite->color, sprite->color + 3, material->emission);
        material->present[4] = true; // emission
        material->transparency = std::min(sprite->transparency, MAX_SPRITE_TRANSPARENCY);
        material->has_alpha = sprite->has_alpha;

        DRAW_ENTRY entry;
        entry.matrix = top;
        entry.program = material->program;
        entry.mesh = &sprite->quad;
        entry.skeleton = nullptr;
        entry.cpu_skinning = false;
        entry.part = part;
        entry.alpha = sprite->transparency;
        entry.position[0] = top[12];
        entry.position[1] = top[13];
        entry.position[2] = top[14];
        draw_list_append(world, entry);
    }
}

void queue_sprites(RENDER_WORLD *world, WORLD_LAYER *layer, const CAMERA3D *camera, const MATRIX &placement) {
    for (ACTOR *actor = layer->sprites; actor; actor = actor->next) {
        if (!actor->hidden) sprite_queue(static_cast<SPRITE3D *>(actor), world, camera, placement);
    }
}
