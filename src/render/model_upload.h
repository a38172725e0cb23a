// The upload pass: a model tree made without GL (by any loader, on any thread) gets its GL objects
// on the thread that owns the context, when it enters a world: every buffer a loader filled gets
// its GL buffer with the elements sent, and every texture record a loader put in a material
// becomes what its TEXTURE_UPLOAD says (the texture cache's texture of the file, or one of its own).
#pragma once

struct MODEL3D;

void upload_model(MODEL3D *tree);
// The GL buffers of every buffer in the tree that a loader filled, storage specified.
void create_model_buffers(MODEL3D *model);
// Sends each mesh's drawable vertices and then its submeshes' indices, the tree in list order.
void upload_model_buffers(MODEL3D *model);
