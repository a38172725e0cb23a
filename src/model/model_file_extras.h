// The optional block of a model file: what the records hold beyond the original format (a
// material's physically based record and its maps, a mesh's tangents and colours). It follows every
// section the header locates, and the file's last 8 bytes point at it (EXTRAS_MARKER, then the
// block's offset). A reader of the original format finds its sections through the header's offsets
// and never reads past them, so it passes the block over; a file without one ends as it always did.
// A block this reader cannot make sense of is left out with one line logged; the file still loads.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "model/model_file.h"

struct MATERIAL;
struct MODEL3D;
struct TEXTURE;

constexpr uint32_t EXTRAS_MARKER = 0x50425231; // "PBR1"

// How many textures of a material's table the original format keeps: all of them, except for a
// material with a physically based record, whose table keeps only the base colour texture at 0 for
// the Blinn-Phong programs (the other maps go in the block).
int32_t described_texture_count(const MATERIAL *material);

using TEXTURE_NAMER = std::function<void(const TEXTURE *texture, uint32_t *kind, std::string *name)>;
// Appends the block for materials (numbered as the file numbers them) and the meshes of the tree
// in the order the file holds them (depth first, a node's before its children's); nothing when
// none has anything to keep.
void append_model_extras(const MODEL3D *root, const std::vector<const MATERIAL *> &materials, const TEXTURE_NAMER &name,
                         std::vector<uint8_t> *bytes);
// Reads the block of a file whose tree and materials were decoded, if it has one: the records go
// on the materials and meshes, the maps' texture references join the reader's tables.
void read_model_extras(MODEL_FILE_READER *reader, MODEL3D *tree);
