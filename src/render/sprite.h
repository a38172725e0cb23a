// Sprites: actors that show one image on a flat quad in the 3D scene, drawn with the sprites
// program through the same draw lists as model meshes. Each frame a sprite may turn towards the
// camera (billboarding). Every sprite owns its four-vertex quad mesh and the quad's material;
// the image texture comes from the texture cache and is shared by every sprite showing that file.
// Sprites are created into a layer of a render world and live for the program's life.
#pragma once
#include <cstdint>

#include "math/math3d.h"
#include "model/model.h"
#include "scene/scene.h"

struct RENDER_WORLD;
struct WORLD_LAYER;

enum {
    BILLBOARD_NONE = 0,
    BILLBOARD_CAMERA_PITCH = 1, // turns about x by the camera's pitch
    BILLBOARD_FACE_CAMERA = 2,  // turns about the vertical axis towards the camera
};

// A textured quad in the z = 0 plane, centred on the origin.
struct DRAWABLE_IMAGE_BASE {
    bool vertices_changed = false; // positions rewritten and not yet sent to GL
    bool flip_x = false;           // mirror the texture horizontally
    bool flip_y = false;           // mirror the texture vertically
    MESH quad;                     // 4 vertices; one submesh of 6 indices with its own material
    float width = 1;               // model units
    float height = 1;
    DRAWABLE_IMAGE_BASE(); // needs the GL context: writes the quad's buffers
    DRAWABLE_IMAGE_BASE(const DRAWABLE_IMAGE_BASE &) = delete;
    DRAWABLE_IMAGE_BASE &operator=(const DRAWABLE_IMAGE_BASE &) = delete;
    virtual ~DRAWABLE_IMAGE_BASE() = default;
};

struct SPRITE_BASE : DRAWABLE_IMAGE_BASE, DRAW_PROPERTIES {};

struct SPRITE3D : ACTOR, SPRITE_BASE {
    MATRIX billboard_matrix;    // recomputed each frame in the billboard modes
    float color[3] = {1, 1, 1}; // the quad material's emission each frame
    int32_t billboard_mode = BILLBOARD_NONE;
    SPRITE3D(RENDER_WORLD *world);
    ~SPRITE3D() override;
};

// Appended at the tail of the world's layer 0 or 1 sprite list.
SPRITE3D *sprite_new(int layer, RENDER_WORLD *world);

// Quad positions (w by h) and the default texture rectangle; uploads.
void set_size(DRAWABLE_IMAGE_BASE *image, float width, float height);
// Texture coordinates of texture 0 from the rectangle, after the flips; uploads.
void set_uv(DRAWABLE_IMAGE_BASE *image, float s0, float t0, float s1, float t1);

// Shows the image file on the sprite through the texture cache: the quad becomes one unit wide
// with the image's aspect ratio (1 x 1 when the image did not load).
void sprite_set_image(SPRITE3D *sprite, const char *path);

// Per-frame billboard update towards camera and one draw entry per quad submesh, placed by
// placement (the layer's base matrix). Nothing is queued without a camera.
void sprite_queue(SPRITE3D *sprite, RENDER_WORLD *world, const CAMERA3D *camera, const MATRIX &placement);
// sprite_queue towards engine.current_camera, placed by the top of engine.matrix_stack. Defined with
// the other current-object forms.
void sprite_submit(SPRITE3D *sprite, RENDER_WORLD *world);
// The layer pass's sprite step: sprite_queue for every sprite of the layer that is not hidden.
void queue_sprites(RENDER_WORLD *world, WORLD_LAYER *layer, const CAMERA3D *camera, const MATRIX &placement);
