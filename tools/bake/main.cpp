// bake: imports a COLLADA document and writes it as a binary model file, the form the engine loads
// without parsing XML. Runs without a GL context: the import keeps everything on the CPU.
#include <cstdio>
#include <cstring>

#include "import/collada/collada.h"
#include "model/model.h"
#include "model/model_file.h"

static const char USAGE[] =
    "usage: bake IN.dae OUT.DAE.bin [--conventions engine|schema]\n"
    "Imports the COLLADA document IN and writes its model tree to OUT as a binary model file.\n"
    "--conventions schema reads IN as the COLLADA schema defines it (right-hand rotations, up axis\n"
    "and unit turned into Y-up metres, every animation element); the default, engine, reads it as\n"
    "the engine's own exporter writes it. What the import passes over is said on stderr.\n"
    "Textures lying below OUT's directory are written relative to it, others as their full path.\n"
    "Exit status: 0 written, 1 IN refused or OUT not written (the reason is on stderr), 2 wrong\n"
    "command line.\n";

int main(int argc, char **argv) {
    if (argc == 2 && (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0)) {
        fputs(USAGE, stdout);
        return 0;
    }
    int conventions = COLLADA_ENGINE_CONVENTIONS;
    const bool with_option = argc == 5 && strcmp(argv[3], "--conventions") == 0;
    if ((argc != 3 && !with_option) || (with_option && !parse_conventions(argv[4], &conventions))) {
        fputs(USAGE, stderr);
        return 2;
    }
    MODEL3D root;
    model_init(&root, nullptr);
    if (!import_collada_scene(&root, argv[1], COLLADA_CPU_ONLY, conventions)) return 1;
    return model_file_write(&root, argv[2], MODEL_FILE_TEXTURES_RELATIVE) ? 0 : 1;
}
