// A model tree as JSON, one NODE per model node (the layout `inspect --help` documents).
// Boxes are printed as the drawing walk would compute them, from the current vertices.
#pragma once
#include "json_writer.h"

struct MODEL3D;

void write_model_node(JSON_WRITER &json, MODEL3D *model, bool with_vertices);
