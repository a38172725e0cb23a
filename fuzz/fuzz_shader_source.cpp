// Shader source assembly on arbitrary file text: the define block, the text up to its first zero
// byte, and include resolution against a directory holding the engine's shaders and a few files
// that include themselves, each other, or one file many times.
#include "platform/log.h"
#include "render/shader_source.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

static std::string directory;
static std::string top_path;

static void remove_directory() { std::filesystem::remove_all(directory); }

static void write_text(const std::filesystem::path &path, const char *text) {
    FILE *file = fopen(path.c_str(), "wb");
    if (!file) abort();
    fputs(text, file);
    fclose(file);
}

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    log_set_hook([](const std::string &) {});
    char name[] = "/tmp/fuzzshadersXXXXXX";
    if (!mkdtemp(name)) abort();
    directory = name;
    atexit(remove_directory);
    const std::filesystem::path dir = directory;
    for (const auto &entry : std::filesystem::directory_iterator(SOURCE_DIR "/shaders"))
        std::filesystem::copy_file(entry.path(), dir / entry.path().filename());
    write_text(dir / "self.glsl", "a\n#include \"self.glsl\"\n");
    write_text(dir / "ping.glsl", "#include \"pong.glsl\"\n");
    write_text(dir / "pong.glsl", "#include \"ping.glsl\"\n");
    write_text(dir / "leaf.glsl", "leaf\n");
    write_text(dir / "twice.glsl", "#include \"leaf.glsl\"\n#include <leaf.glsl>\n");
    write_text(dir / "fan.glsl", "#include \"twice.glsl\"#include \"twice.glsl\"#include \"twice.glsl\"\n");
    top_path = (dir / "top.glsl").string();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string source;
    inject_defines(source);
    const void *zero = memchr(data, 0, size);
    source.append(reinterpret_cast<const char *>(data), zero ? static_cast<const uint8_t *>(zero) - data : size);
    const size_t before = source.size();
    resolve_includes(source, top_path.c_str());
    if (source.size() > std::max(before, MAX_SHADER_SOURCE)) abort(); // include expansion went past its bound
    return 0;
}
