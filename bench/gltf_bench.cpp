// glTF import time against Assimp and tinygltf reading the same files in the same run. The files
// are generated (tests/support/gltf_fixture.h):
//   character.glb   a skinned grid of 262 144 vertices (position, normal, texture coordinates,
//                   four influences; 32-bit indices, so the import cuts it into five meshes),
//                   40 joints in a chain, a rotation and a translation channel of 60 keys each
//   character.gltf  the same with its buffer as a base64 data: URI in the JSON
//   city.glb        2 000 nodes in a two-level hierarchy instancing 20 small meshes of 24 vertices
// For each file: ours (import_gltf_file, without GL: file to CPU tree, the tree destroyed after),
// Assimp (Assimp::Importer::ReadFile, no post-processing) and tinygltf (LoadBinaryFromFile /
// LoadASCIIFromFile), each reading the file itself, in processor time: five repetitions each, the
// medians compared. The files hold no images, so nobody decodes any; nothing is compressed.
// tinygltf parses the JSON and copies the buffers (the BIN chunk, or the decoded data: URI) and
// stops there; Assimp and ours also build their meshes.
// All three run with the same allocator policy: below 32 MB from a heap that is never trimmed.
// Otherwise glibc's adaptive thresholds decide, from what ran before, whether a reader's large
// blocks come back to it already mapped or must be faulted in again page by page (on a virtual
// machine, several microseconds a page) — which made the comparison depend on the order of runs.
// A process that loads one file pays for every page it touches whatever the policy: the whole
// processes below show that.
// With bake and assimp at hand it also times the whole processes: `bake FILE OUT` against
// `assimp info FILE`, the median processor time (user and system) of five runs of each.
// The program ends by printing the medians and the ratios.
#include <assimp/Importer.hpp>
#include <assimp/scene.h>
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <tiny_gltf.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "gltf_fixture.h"
#include "median_reporter.h"
#include "import/gltf/gltf.h"
#include "model/model.h"
#include "platform/log.h"

namespace {

constexpr int GRID = 512; // vertices per side
constexpr int JOINTS = 40;
constexpr int KEYS = 60;
constexpr int CITY_NODES = 2000;

enum READER {
    OURS,
    ASSIMP,
    TINYGLTF,
    READERS
};
const char *const READER_NAMES[] = {"ours", "assimp", "tinygltf"};

std::string character_members(GLTF_FIXTURE &f) {
    std::vector<float> positions, normals, uvs, weights, ibm, key_times, rotations, translations;
    std::vector<uint8_t> joints;
    std::vector<uint32_t> indices;
    for (int y = 0; y < GRID; y++)
        for (int x = 0; x < GRID; x++) {
            const float height = std::sin(x * 0.1f) * std::cos(y * 0.1f);
            positions.insert(positions.end(), {x * 0.05f, y * 0.05f, height});
            normals.insert(normals.end(), {0, 0, 1});
            uvs.insert(uvs.end(), {x / float(GRID - 1), y / float(GRID - 1)});
            const int joint = y * JOINTS / GRID;
            joints.insert(joints.end(), {(uint8_t)joint, (uint8_t)std::min(joint + 1, JOINTS - 1), 0, 0});
            weights.insert(weights.end(), {0.75f, 0.25f, 0, 0});
        }
    for (int y = 0; y + 1 < GRID; y++)
        for (int x = 0; x + 1 < GRID; x++) {
            const uint32_t a = y * GRID + x, b = a + 1, c = a + GRID, d = c + 1;
            indices.insert(indices.end(), {a, b, d, a, d, c});
        }
    for (int j = 0; j < JOINTS; j++) {
        const float y = j * GRID * 0.05f / JOINTS;
        ibm.insert(ibm.end(), {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, -y, 0, 1});
    }
    for (int k = 0; k < KEYS; k++) {
        key_times.push_back(k / 30.0f);
        const float angle = 0.2f * std::sin(k * 0.2f);
        rotations.insert(rotations.end(), {0, 0, std::sin(angle / 2), std::cos(angle / 2)});
        translations.insert(translations.end(), {0, GRID * 0.05f / JOINTS, 0.01f * k});
    }
    const int p = f.floats(positions, "VEC3"), n = f.floats(normals, "VEC3"), t = f.floats(uvs, "VEC2");
    const int j = f.accessor(f.view(joints.data(), joints.size()), 5121, joints.size() / 4, "VEC4");
    const int w = f.floats(weights, "VEC4"), m = f.floats(ibm, "MAT4");
    const int i = f.accessor(f.view(indices.data(), indices.size() * 4), 5125, indices.size(), "SCALAR");
    const int in = f.floats(key_times, "SCALAR"), r = f.floats(rotations, "VEC4"), tr = f.floats(translations, "VEC3");
    std::string nodes = "{\"mesh\": 0, \"skin\": 0}", joint_list, channels,
                samplers = "{\"input\": " + std::to_string(in) + ", \"output\": " + std::to_string(r) +
                           "}, {\"input\": " + std::to_string(in) + ", \"output\": " + std::to_string(tr) + "}";
    for (int k = 0; k < JOINTS; k++) {
        nodes += ", {\"name\": \"bone" + std::to_string(k) + "\"" +
                 (k + 1 < JOINTS ? ", \"children\": [" + std::to_string(k + 2) + "]" : "") + "}";
        joint_list += (k ? ", " : "") + std::to_string(k + 1);
        for (int s = 0; s < 2; s++)
            channels += std::string(k || s ? ", " : "") + "{\"sampler\": " + std::to_string(s) +
                        ", \"target\": {\"node\": " + std::to_string(k + 1) + ", \"path\": \"" +
                        (s ? "translation" : "rotation") + "\"}}";
    }
    return "\"meshes\": [{\"primitives\": [{\"attributes\": {\"POSITION\": " + std::to_string(p) +
           ", \"NORMAL\": " + std::to_string(n) + ", \"TEXCOORD_0\": " + std::to_string(t) +
           ", \"JOINTS_0\": " + std::to_string(j) + ", \"WEIGHTS_0\": " + std::to_string(w) +
           "}, \"indices\": " + std::to_string(i) +
           "}]}], "
           "\"skins\": [{\"joints\": [" +
           joint_list + "], \"inverseBindMatrices\": " + std::to_string(m) +
           "}], "
           "\"nodes\": [" +
           nodes +
           "], \"scenes\": [{\"nodes\": [0, 1]}], \"scene\": 0, "
           "\"animations\": [{\"channels\": [" +
           channels + "], \"samplers\": [" + samplers + "]}]";
}

std::string city_members(GLTF_FIXTURE &f) {
    std::string meshes, nodes = "{\"children\": [";
    for (int m = 0; m < 20; m++) {
        std::vector<float> positions, normals;
        std::vector<uint16_t> indices;
        for (int face = 0; face < 6; face++) {
            const float s = face % 2 ? 1.0f : -1.0f;
            const int axis = face / 2;
            for (int c = 0; c < 4; c++) {
                float v[3], nv[3] = {0, 0, 0};
                v[axis] = s * (1 + m * 0.1f);
                v[(axis + 1) % 3] = c & 1 ? 1.0f : -1.0f;
                v[(axis + 2) % 3] = c & 2 ? 1.0f : -1.0f;
                nv[axis] = s;
                positions.insert(positions.end(), v, v + 3);
                normals.insert(normals.end(), nv, nv + 3);
            }
            const uint16_t b = (uint16_t)(face * 4);
            indices.insert(indices.end(),
                           {b, (uint16_t)(b + 1), (uint16_t)(b + 3), b, (uint16_t)(b + 3), (uint16_t)(b + 2)});
        }
        const int p = f.floats(positions, "VEC3"), n = f.floats(normals, "VEC3"), i = f.indices(indices);
        meshes += std::string(m ? ", " : "") +
                  "{\"primitives\": [{\"attributes\": {\"POSITION\": " + std::to_string(p) +
                  ", \"NORMAL\": " + std::to_string(n) + "}, \"indices\": " + std::to_string(i) + "}]}";
    }
    for (int k = 1; k <= CITY_NODES; k++) nodes += (k > 1 ? ", " : "") + std::to_string(k);
    nodes += "]}";
    for (int k = 0; k < CITY_NODES; k++)
        nodes += ", {\"mesh\": " + std::to_string(k % 20) + ", \"translation\": [" + std::to_string(k % 50 * 3) +
                 ", 0, " + std::to_string(k / 50 * 3) + "], \"rotation\": [0, 0.38268343, 0, 0.9238795]}";
    return "\"meshes\": [" + meshes + "], \"nodes\": [" + nodes + "], \"scenes\": [{\"nodes\": [0]}], \"scene\": 0";
}

void write_file(const std::string &path, const std::vector<uint8_t> &bytes) {
    std::ofstream(path, std::ios::binary).write((const char *)bytes.data(), (std::streamsize)bytes.size());
}

void register_file(const std::string &path) {
    const std::string name = std::filesystem::path(path).filename().string();
    const bool binary = name.size() > 4 && name.substr(name.size() - 4) == ".glb";
    auto reader = [&](READER which, std::function<bool()> load) {
        benchmark::RegisterBenchmark((std::string(READER_NAMES[which]) + "/" + name).c_str(),
                                     [=](benchmark::State &state) {
                                         for (auto _ : state)
                                             if (!load()) state.SkipWithError("the file did not load");
                                     })
            ->Unit(benchmark::kMillisecond)
            ->Repetitions(5);
    };
    reader(OURS, [=] {
        MODEL3D root;
        model_init(&root, nullptr);
        return import_gltf_file(&root, path.c_str()) && root.children;
    });
    reader(ASSIMP, [=] {
        Assimp::Importer importer;
        const aiScene *scene = importer.ReadFile(path, 0);
        return scene && scene->mNumMeshes > 0;
    });
    reader(TINYGLTF, [=] {
        tinygltf::TinyGLTF loader;
        tinygltf::Model model;
        std::string error, warning;
        return binary ? loader.LoadBinaryFromFile(&model, &error, &warning, path)
                      : loader.LoadASCIIFromFile(&model, &error, &warning, path);
    });
}

// Median processor time (user and system) of a program's runs, in ms; negative when it failed.
double process_ms(const std::vector<std::string> &arguments, int runs) {
    std::vector<char *> argv;
    for (const std::string &argument : arguments) argv.push_back(const_cast<char *>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
    std::vector<double> times;
    for (int i = 0; i < runs; i++) {
        pid_t pid;
        int status = 0;
        rusage usage{};
        if (posix_spawnp(&pid, argv[0], &quiet, nullptr, argv.data(), environ) != 0 ||
            wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
            break;
        times.push_back(1000.0 * (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                        (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0);
    }
    posix_spawn_file_actions_destroy(&quiet);
    if ((int)times.size() < runs) return -1;
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

} // namespace

int main(int argc, char **argv) {
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, INT_MAX);
    benchmark::Initialize(&argc, argv);
    log_set_hook([](const std::string &) {});
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "gltf_bench";
    std::filesystem::create_directories(dir);
    GLTF_FIXTURE character, city;
    const std::string character_json = character_members(character), city_json = city_members(city);
    const std::vector<std::string> files = {(dir / "character.glb").string(), (dir / "character.gltf").string(),
                                            (dir / "city.glb").string()};
    write_file(files[0], character.glb(character_json));
    write_file(files[1], text_bytes(character.gltf_data_uri(character_json)));
    write_file(files[2], city.glb(city_json));
    for (const std::string &file : files) {
        printf("file: %s, %llu bytes\n", file.c_str(), (unsigned long long)std::filesystem::file_size(file));
        register_file(file);
    }
    MEDIAN_REPORTER reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    printf("\nmedians of processor time\n%-16s %10s %10s %11s %12s %14s\n", "file", "ours ms", "Assimp ms",
           "tinygltf ms", "ours/Assimp", "ours/tinygltf");
    for (const std::string &file : files) {
        const std::string name = std::filesystem::path(file).filename().string();
        double ms[READERS];
        for (int r = 0; r < READERS; r++) ms[r] = 1000 * reporter.median(std::string(READER_NAMES[r]) + "/" + name);
        if (ms[OURS] > 0 && ms[ASSIMP] > 0 && ms[TINYGLTF] > 0)
            printf("%-16s %10.2f %10.2f %11.2f %12.3f %14.3f\n", name.c_str(), ms[OURS], ms[ASSIMP], ms[TINYGLTF],
                   ms[OURS] / ms[ASSIMP], ms[OURS] / ms[TINYGLTF]);
    }
    // Whole processes, when the programs are at hand.
    const std::string bake = BAKE_PROGRAM;
    if (std::filesystem::exists(bake) && std::system("command -v assimp > /dev/null 2>&1") == 0) {
        for (const std::string &file : files) {
            const double ours = process_ms({bake, file, (dir / "out.bin").string()}, 5);
            const double theirs = process_ms({"assimp", "info", file}, 5);
            if (ours > 0 && theirs > 0)
                printf("process %-14s bake %.1f ms, assimp info %.1f ms, ratio %.3f\n",
                       std::filesystem::path(file).filename().c_str(), ours, theirs, ours / theirs);
        }
    }
    if (!getenv("GLTF_BENCH_KEEP")) std::filesystem::remove_all(dir);
    benchmark::Shutdown();
    return 0;
}
