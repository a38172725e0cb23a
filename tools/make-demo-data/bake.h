// Turns an authored document into the demo's files: the COLLADA text at path, then the binary model
// file at path + ".bin", converted by the engine's own COLLADA importer and model file writer (the
// same road as the bake tool), without a GL context. Paths are relative to the working directory,
// with textures named relative to the model's folder.
#pragma once
#include <string>

#include "collada_writer.h"

bool bake_document(const std::string &path, const DAE_DOCUMENT &document);
