// bake: imports a COLLADA document or a glTF file and writes it as a binary model file, the form the
// engine loads without parsing text. Runs without a GL context: the import keeps everything on the CPU.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <string>
#include <vector>

#include "runtime/command_line.h"
#include "depfile.h"
#include "embedded_textures.h"
#include "export/gltf/gltf_write.h"
#include "import/collada/collada.h"
#include "import/model_loaders.h"
#include "model/model.h"
#include "model/model_file.h"
#include "platform/file.h"
#include "platform/log.h"
#include "platform/memory.h"

static const char USAGE[] =
    "usage: bake [--depfile FILE] [--conventions auto|engine|schema] [--clip N] [--format glb|gltf|model]\n"
    "            [--compress meshopt|draco] IN.dae|IN.gltf|IN.glb OUT.bin|OUT.glb|OUT.gltf\n"
    "Imports the COLLADA document or glTF 2.0 file IN and writes its model tree to OUT as a binary\n"
    "model file, or as glTF 2.0 when OUT ends in .glb (one file, images inside) or .gltf (with OUT's\n"
    "stem .bin and the images beside it; glTF output also reads binary model files, and keeps every\n"
    "clip as an animation); the same input gives the same bytes on every run. glTF is recognised by\n"
    "its name (.gltf, .glb) or by its first bytes; anything else is read as COLLADA.\n"
    "Textures lying below OUT's directory are written relative to it, others as their full path.\n"
    "Images inside a glTF file are written beside OUT, as the PNG or JPEG bytes they are (a mask's as\n"
    "PNG), and named by the model file (OUT robot.bin: robot-texture0.png, robot-texture1.jpg, ...).\n"
    "  --depfile FILE  also write FILE, a make-style dependency rule: OUT depends on IN and on\n"
    "                  every texture the import read (for make, ninja or CMake's DEPFILE)\n"
    "  --format glb|gltf|model\n"
    "                  the writer, whatever OUT's name says\n"
    "  --compress meshopt|draco\n"
    "                  glTF output: vertex attributes and indices compressed (EXT_meshopt_compression),\n"
    "                  or each triangle primitive of a mesh without morph targets as a Draco stream\n"
    "                  (KHR_draco_mesh_compression: positions to 18 bits, normals 10, texture\n"
    "                  coordinates 12)\n"
    "  --conventions auto|engine|schema\n"
    "                  engine reads IN as the engine's own exporter writes it; schema as the\n"
    "                  COLLADA schema defines it (right-hand rotations, up axis and unit turned\n"
    "                  into Y-up metres, every animation element); auto (the default) picks engine\n"
    "                  for the engine's own documents (by their authoring_tool), schema for any\n"
    "                  other; glTF has one convention\n"
    "  --clip N        the animation of a glTF file, or the clip of a COLLADA document read under\n"
    "                  schema conventions, that is baked, counted from 0 (default 0; a clip the file\n"
    "                  does not offer is refused)\n"
    "What the import passes over is said on stderr, one line per kind of warning, and so are nodes\n"
    "animated without a skeleton that carry meshes (--conventions schema, and glTF): they are written\n"
    "in their first pose, a glTF node at its own transform (skins below them keep playing: their\n"
    "joints are keyed).\n"
    "Exit status: 0 written, 1 IN refused or OUT not written (the reason is on stderr), 2 wrong\n"
    "command line.\n";

static bool holds_mesh(const MODEL3D *model) {
    return model_find(model, [](const MODEL3D *node) { return node->mesh != nullptr; });
}

// Nodes animated without a skeleton (schema conventions, and glTF) that carry a mesh: the model file
// keeps players of skeletons only, so these nodes are written as the import left them standing (a
// COLLADA node in its first pose, a glTF node at its own transform). Skins below animated
// nodes were moved out from under them on import, their joints keyed instead; a player that keys
// no matrices only times a morph.
static int animated_nodes(const MODEL3D *root) {
    int count = 0;
    model_walk(root, [&](const MODEL3D *model) {
        count += model->player && !model->skeleton && model->player->joint_count > 0 && holds_mesh(model);
        return true;
    });
    return count;
}

// Meshes whose morph weights are animated: the model file holds the mesh as the importer blended
// it, at the document's static or default weights.
static int animated_morphs(const MODEL3D *root) {
    int count = 0;
    model_walk(root, [&](const MODEL3D *model) {
        count += model->mesh && model->mesh->morph;
        return true;
    });
    return count;
}

enum class OUTPUT_FORMAT {
    BY_NAME,
    GLB,
    GLTF,
    MODEL_FILE
};

static OUTPUT_FORMAT format_by_name(const std::string &out) {
    auto ends_with = [&out](const char *ending) {
        const size_t n = strlen(ending);
        return out.size() >= n && strcasecmp(out.c_str() + out.size() - n, ending) == 0;
    };
    return ends_with(".glb")    ? OUTPUT_FORMAT::GLB
           : ends_with(".gltf") ? OUTPUT_FORMAT::GLTF
                                : OUTPUT_FORMAT::MODEL_FILE;
}

// glTF keeps every clip: the file is read once more for each clip after the first, each reading's
// players giving one animation.
static bool write_gltf(const std::string &in, const std::string &out, const std::string &depfile, OUTPUT_FORMAT format,
                       GLTF_COMPRESSION compression, const MODEL_LOADER *loader, LOAD_OPTIONS options,
                       const LOAD_RESULT &result) {
    GLTF_WRITE_OPTIONS write;
    write.container = format == OUTPUT_FORMAT::GLB ? GLTF_CONTAINER::GLB : GLTF_CONTAINER::GLTF;
    write.compression = compression;
    std::vector<LOAD_RESULT> readings;
    readings.reserve(result.report.clips.size());
    const int read = options.clip;
    for (size_t i = 0; i < result.report.clips.size(); i++) {
        const LOAD_RESULT *reading = &result;
        if ((int)i != read) {
            options.clip = (int)i;
            readings.push_back(loader->load(in.c_str(), options));
            if (!readings.back().tree) return false;
            reading = &readings.back();
        }
        write.clips.push_back({result.report.clips[i].name, reading->tree.get()});
    }
    GLTF_WRITTEN written;
    if (!gltf_write(result.tree.get(), out, write, &written)) return false;
    return depfile.empty() || write_depfile(depfile, depfile_text(out, in, result.tree.get(), written.read));
}

int main(int argc, char **argv) {
    reserve_heap_in_huge_pages();
    std::string depfile, error;
    COLLADA_CONVENTIONS conventions = COLLADA_CONVENTIONS::AUTO;
    int clip = 0;
    OUTPUT_FORMAT format = OUTPUT_FORMAT::BY_NAME;
    GLTF_COMPRESSION compression = GLTF_COMPRESSION::NONE;
    std::vector<std::string> files;
    const OPTIONS_RESULT parsed = walk_command_line(
        argc, argv,
        [](const std::string &name) {
            return name == "--depfile" || name == "--conventions" || name == "--clip" || name == "--format" ||
                           name == "--compress"
                       ? OPTION_VALUE
                       : OPTION_UNKNOWN;
        },
        [&depfile, &conventions, &clip, &format, &compression](const std::string &name, const std::string &value,
                                                               std::string *why) {
            if (name == "--compress") {
                compression = value == "meshopt" ? GLTF_COMPRESSION::MESHOPT
                              : value == "draco" ? GLTF_COMPRESSION::DRACO
                                                 : GLTF_COMPRESSION::NONE;
                if (compression == GLTF_COMPRESSION::NONE)
                    *why = "option --compress takes meshopt or draco, not \"" + value + "\"";
                return why->empty();
            }
            if (name == "--format") {
                format = value == "glb"     ? OUTPUT_FORMAT::GLB
                         : value == "gltf"  ? OUTPUT_FORMAT::GLTF
                         : value == "model" ? OUTPUT_FORMAT::MODEL_FILE
                                            : OUTPUT_FORMAT::BY_NAME;
                if (format == OUTPUT_FORMAT::BY_NAME)
                    *why = "option --format takes glb, gltf or model, not \"" + value + "\"";
                return why->empty();
            }
            if (name == "--clip") {
                char *end = nullptr;
                const long number = strtol(value.c_str(), &end, 10);
                if (value.empty() || *end || number < 0 || number > 1000000)
                    *why = "option --clip takes a whole number from 0, not \"" + value + "\"";
                clip = (int)number;
                return why->empty();
            }
            if (name == "--conventions") {
                if (!parse_conventions(value.c_str(), &conventions))
                    *why = "option --conventions takes auto, engine or schema, not \"" + value + "\"";
                return why->empty();
            }
            depfile = value;
            if (value.empty()) *why = "option --depfile needs a non-empty value";
            return !value.empty();
        },
        &files, &error);
    if (parsed == OPTIONS_HELP) {
        fputs(USAGE, stdout);
        return 0;
    }
    if (parsed == OPTIONS_RUN && files.size() != 2)
        error = "IN (a COLLADA .dae or a glTF .gltf or .glb) and OUT (a model file .bin, or .glb or .gltf) expected";
    if (parsed == OPTIONS_ERROR || files.size() != 2) {
        fprintf(stderr, "bake: %s (see --help)\n", error.c_str());
        return 2;
    }
    const std::string &in = files[0], &out = files[1];
    if (format == OUTPUT_FORMAT::BY_NAME) format = format_by_name(out);
    // Anything but glTF is read as COLLADA for a model file: a binary model file is refused as what
    // it is. glTF output takes every file the engine reads.
    const MODEL_LOADER *loader = model_loader_for(in.c_str());
    if (loader->format != MODEL_FORMAT::GLTF && format == OUTPUT_FORMAT::MODEL_FILE)
        loader = model_loader_of(MODEL_FORMAT::COLLADA);
    LOAD_OPTIONS options;
    options.conventions = conventions;
    options.clip = clip;
    // A model file names its images; a glTF file takes every map with its image, which only a
    // load for drawing keeps.
    options.pixels = format != OUTPUT_FORMAT::MODEL_FILE;
    const LOAD_RESULT result = loader->load(in.c_str(), options);
    if (!result.tree) return 1;
    MODEL3D &root = *result.tree;
    if (format != OUTPUT_FORMAT::MODEL_FILE)
        return write_gltf(in, out, depfile, format, compression, loader, options, result) ? 0 : 1;
    if (const int nodes = animated_nodes(&root))
        log_warning("bake", "%s: %d animated node(s) written %s: a model file does not store node animation",
                    in.c_str(), nodes,
                    loader->format == MODEL_FORMAT::GLTF ? "at their own transform" : "in their first pose");
    if (const int morphs = animated_morphs(&root))
        log_warning(
            "bake",
            "%s: %d mesh(es) written at their static morph weights: a model file does not store morph animation",
            in.c_str(), morphs);
    const std::string dependencies = depfile_text(out, in, &root); // what was read, not what is written
    if (!write_embedded_textures(&root, out)) return 1;
    if (!model_file_write(&root, out.c_str(), MODEL_FILE_TEXTURES::RELATIVE)) return 1;
    return depfile.empty() || write_depfile(depfile, dependencies) ? 0 : 1;
}
