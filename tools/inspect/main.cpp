// inspect: loads a model the way the engine does and prints what it holds as JSON, for people
// debugging assets and for tests.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "import/collada/collada.h"
#include "import/model_loaders.h"
#include "json_writer.h"
#include "model/model.h"
#include "platform/memory.h"
#include "model_json.h"
#include "scene/scene.h"

// The exit statuses promised in the help text; scripts may depend on the numbers, so both must
// change together.
enum {
    EXIT_LOADED = 0,
    EXIT_REFUSED = 1,
    EXIT_USAGE = 2
};

static const char USAGE[] =
    "usage: inspect model FILE [--steps N] [--vertices] [--conventions auto|engine|schema] [--clip N]\n"
    "       inspect --help\n";

static void print_help() {
    printf("%s", USAGE);
    printf("\n"
           "Loads FILE into a root model exactly as the engine's loaders do (no OpenGL: the\n"
           "tree a loader makes before it is uploaded), runs N update steps of\n"
           "1/90 s (default 0: nothing animated yet), and prints one JSON object on stdout:\n"
           "\n"
           "  {\"ok\": true, \"warnings\": [W...], \"root\": NODE}                    loaded   exit 0\n"
           "  {\"ok\": b, \"conventions\": \"engine\" | \"schema\", ...}                  a COLLADA document\n"
           "                                      read under --conventions auto: the ones it chose\n"
           "  {\"ok\": true, \"warnings\": [W...], \"clips\": [CLIP...], \"root\": NODE}  a glTF file, or a\n"
           "                                      COLLADA document with clips read under schema conventions\n"
           "  {\"ok\": false, \"error\": REASON, \"warnings\": [], \"root\": NODE}     refused  exit 1\n"
           "\n"
           "A refused file leaves the root as it was made: no mesh, no children. The warnings say\n"
           "what a COLLADA or glTF import passed over and why, each kind once, \"(N times)\" when\n"
           "repeated. CLIP = {\"name\": s, \"duration\": seconds}: every animation of a glTF file, every\n"
           "animation_clip of a COLLADA document.\n"
           "\n"
           "Options:\n"
           "  --steps N    run N update steps (animation playback, pose, CPU skinning) first\n"
           "  --vertices   also list every vertex of every mesh and every index of every submesh\n"
           "  --conventions auto|engine|schema\n"
           "               how a COLLADA document is read: as the engine's own exporter writes it\n"
           "               (engine), or as the COLLADA schema defines it (schema: right-hand rotations,\n"
           "               up axis and unit turned into Y-up metres, every animation element); auto,\n"
           "               the default, picks engine for the engine's own documents (by their\n"
           "               authoring_tool) and schema for any other\n"
           "  --clip N     the animation a glTF file plays, or the clip of a COLLADA document under\n"
           "               schema conventions, counted from 0 (default 0; one past the last plays none,\n"
           "               one beyond is refused)\n"
           "  --help       this text\n"
           "\n"
           "Readers, picked by the end of FILE's name (upper or lower case alike), or by its\n"
           "first bytes when the name ends otherwise (the GLB magic or JSON: glTF; XML: COLLADA):\n");
    int count = 0;
    const MODEL_LOADER *loaders = model_loaders(&count);
    for (int i = 0; i < count; i++) printf("  %-8s %s\n", loaders[i].ending, loaders[i].description);
    printf("\n"
           "NODE = {\"local_matrix\": [16], \"transparency\": f,\n"
           "        \"mesh\": null | MESH, \"skeleton\": null | SKELETON, \"player\": null | PLAYER,\n"
           "        \"children\": [NODE...]}\n"
           "MESH = {\"skinned\": b, \"vertex_count\": n, \"box_min\": [4], \"box_max\": [4],\n"
           "        \"vertices\": [{\"p\": [4], \"n\": [3], \"t0\": [2], \"t1\": [2], \"j\": [4], \"w\": [4]}...],  "
           "(--vertices)\n"
           "        \"submeshes\": [{\"index_count\": n, \"indices\": [n...] (--vertices),\n"
           "                       \"box_min\": [4], \"box_max\": [4], \"material\": null | MATERIAL}...]}\n"
           "MATERIAL = {\"cull_mode\": n, \"depth_mode\": n, \"blend_mode\": n, \"has_alpha\": b,\n"
           "            \"transparency\": f, \"diffuse\": [4], \"ambient\": [4], \"specular\": [4],\n"
           "            \"shininess\": f, \"emission\": [4], \"presence\": [6 b],\n"
           "            \"textures\": [full path | null...]}\n"
           "SKELETON = {\"bind_shape_matrix\": [16],\n"
           "            \"joints\": [{\"index\": n, \"name\": s, \"parent\": n | -1, \"children\": [n...],\n"
           "                        \"animated\": b, \"rest_matrix\": [16], \"inverse_bind_matrix\": [16],\n"
           "                        \"pose_matrix\": [16]} | null...],\n"
           "            \"roots\": [{\"number\": n, \"joint\": n | -1}...]}\n"
           "PLAYER = {\"step\": f, \"rate\": f, \"time\": f, \"wrapped\": b, \"keyframe_shown\": n | -1,\n"
           "          \"keyframes\": [{\"frame\": n, \"matrices\": [[16]...]}...]}\n"
           "\n"
           "Reading the output:\n"
           "  - Matrices are 16 reals in column-major order (translation at 12, 13, 14).\n"
           "  - Reals have 9 significant digits, enough to read back the same single-precision\n"
           "    value; a real that is not finite is the string \"NaN\", \"Infinity\" or \"-Infinity\".\n"
           "  - Vertices are the mesh's drawable vertices: for a skinned mesh after --steps, the\n"
           "    skinned positions and normals.\n"
           "  - Boxes are recomputed from those vertices, as the drawing walk does every frame.\n"
           "  - \"presence\" says which of diffuse, ambient, specular, shininess, emission and the\n"
           "    reserved colour came from the file; \"textures\" are full paths as the texture\n"
           "    cache knows them (null: the reference yields no texture).\n"
           "  - Joints are listed in file numbering: the joint table, then the joints it lacks\n"
           "    that root links or child lists lead to (an empty table entry is null).\n"
           "    \"parent\", \"children\" and the roots' \"joint\" are positions in that list, -1 for\n"
           "    none; \"index\" is the joint's own index (its keyframe matrix and skinning slot).\n"
           "  - \"keyframe_shown\" is the keyframe whose pose was computed last; -1 before the first\n"
           "    step, or when the pose came from the rest matrices.\n"
           "\n"
           "Diagnostics go to stderr, one line each: the reason a file was refused (also in\n"
           "\"error\"), images that did not load. Exit status: 0 loaded, 1 refused, 2 wrong\n"
           "command line.\n"
           "\n"
           "Examples:\n"
           "  inspect model data/old/Spartan/Spartan.DAE.bin\n"
           "  inspect model \"data/PruebaAnimacion - TuboCuadrado.DAE.bin\" --steps 61 --vertices\n"
           "  inspect model data/teapot.DAE | python3 -m json.tool\n");
}

// fmt must hold exactly one %s, which receives what; a message without an argument is passed as
// what under a plain "%s". The status is returned so that a caller can report and leave in one
// statement.
static int usage_error(const char *fmt, const char *what) {
    fprintf(stderr, "inspect: ");
    fprintf(stderr, fmt, what);
    fprintf(stderr, "\n%s(inspect --help explains)\n", USAGE);
    return EXIT_USAGE;
}

// A file given where the command goes: commands are plain words, so a name with a dot or a slash,
// or one naming a file that exists, is taken for a file.
static bool names_a_file(const char *arg) {
    struct stat st;
    return strchr(arg, '.') || strchr(arg, '/') || (stat(arg, &st) == 0 && S_ISREG(st.st_mode));
}

struct OPTIONS {
    const char *file = nullptr;
    long steps = 0;
    bool vertices = false;
    COLLADA_CONVENTIONS conventions = COLLADA_CONVENTIONS::AUTO;
    long clip = 0;
};

// Serves --clip as well as --steps. Accepts a decimal number from 0 to 100000000 and leaves the
// target untouched on failure. "61" passes; "6x" fails because parsing stops at the x, "" because
// no digit was read, and "-1" because it is negative.
static bool parse_steps(const char *text, long *steps) {
    char *end = nullptr;
    // strtol sets errno on overflow but does not clear it on success, so an older error would
    // otherwise reject a good number.
    errno = 0;
    const long value = strtol(text, &end, 10);
    if (errno || end == text || *end || value < 0 || value > 100000000) return false;
    *steps = value;
    return true;
}

static int inspect_model(const OPTIONS &options) {
    const MODEL_LOADER *loader = model_loader_for(options.file);
    LOAD_OPTIONS load;
    load.conventions = options.conventions;
    load.clip = (int)options.clip;
    load.pixels = false; // the tree is printed, not drawn
    LOAD_RESULT result = loader->load(options.file, load);
    const bool loaded = result.tree != nullptr;
    // A refused file is shown as the root it would have filled: a model of its own, empty.
    MODEL3D empty;
    model_init(&empty, nullptr);
    MODEL3D *root = loaded ? result.tree.get() : &empty;
    if (loaded)
        for (long i = 0; i < options.steps; i++) model_step(root);

    JSON_WRITER json(stdout);
    json.begin_object();
    json.key("ok").boolean(loaded);
    // The choice auto made is said; conventions asked for by name are not.
    if (options.conventions == COLLADA_CONVENTIONS::AUTO && !result.report.conventions.empty())
        json.key("conventions").string(result.report.conventions);
    if (!loaded) json.key("error").string(result.report.refusal);
    json.key("warnings").begin_array();
    for (const std::string &warning : import_warning_lines(result.report)) json.string(warning);
    json.end_array();
    // A glTF file always lists its animations; a COLLADA document only the clips it has.
    if (loaded && (loader->format == MODEL_FORMAT::GLTF || !result.report.clips.empty())) {
        json.key("clips").begin_array();
        for (const IMPORT_CLIP &clip : result.report.clips) {
            json.begin_object();
            json.key("name").string(clip.name);
            json.key("duration").real(clip.duration);
            json.end_object();
        }
        json.end_array();
    }
    json.key("root");
    write_model_node(json, root, options.vertices);
    json.end_object();
    json.finish();
    return loaded ? EXIT_LOADED : EXIT_REFUSED;
}

int main(int argc, char **argv) {
    reserve_heap_in_huge_pages();
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "--help") == 0 || strcmp(argv[i], "-h") == 0) {
            print_help();
            return EXIT_LOADED;
        }
    }
    if (argc < 2) return usage_error("%s", "no command given");
    if (strcmp(argv[1], "model") != 0) {
        if (names_a_file(argv[1])) {
            fprintf(stderr, "inspect: unknown command \"%s\"; a file is read with: inspect model %s\n", argv[1],
                    argv[1]);
            return EXIT_USAGE;
        }
        return usage_error("unknown command \"%s\"", argv[1]);
    }
    OPTIONS options;
    for (int i = 2; i < argc; i++) {
        const char *arg = argv[i];
        if (strcmp(arg, "--vertices") == 0) {
            options.vertices = true;
        } else if (strcmp(arg, "--conventions") == 0) {
            if (i + 1 >= argc) return usage_error("%s needs auto, engine or schema", arg);
            if (!parse_conventions(argv[++i], &options.conventions))
                return usage_error("--conventions takes auto, engine or schema, not \"%s\"", argv[i]);
        } else if (strcmp(arg, "--clip") == 0) {
            if (i + 1 >= argc) return usage_error("%s needs a number", arg);
            if (!parse_steps(argv[++i], &options.clip))
                return usage_error("--clip takes a whole number from 0, not \"%s\"", argv[i]);
        } else if (strcmp(arg, "--steps") == 0) {
            if (i + 1 >= argc) return usage_error("%s needs a number", arg);
            if (!parse_steps(argv[++i], &options.steps))
                return usage_error("--steps takes a whole number from 0 to 100000000, not \"%s\"", argv[i]);
        } else if (arg[0] == '-' && arg[1]) {
            return usage_error("unknown option \"%s\"", arg);
        } else if (options.file) {
            return usage_error("one FILE only; \"%s\" is a second", arg);
        } else {
            options.file = arg;
        }
    }
    if (!options.file) return usage_error("%s", "model needs a FILE");
    return inspect_model(options);
}
