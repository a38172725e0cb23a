#include "render/shader_source.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "model/skinning.h"
#include "platform/file.h"
#include "platform/log.h"
#include "scene/scene.h"

FILE_CACHE file_cache;

static char *copy_text(const char *text) {
    size_t length = strlen(text) + 1;
    char *copy = static_cast<char *>(malloc(length));
    if (copy) memcpy(copy, text, length);
    return copy;
}

// Paths are compared as text, so two spellings of one file make two records. After a miss, link
// points at the null that ends the list, where the new record is hung. Failures are not
// remembered: the next call tries the disk again.
LOADED_FILE *load_file_cached(const char *path) {
    LOADED_FILE **link = &file_cache.head;
    for (; *link; link = &(*link)->next)
        if (strcmp((*link)->path, path) == 0) return *link;

    std::vector<uint8_t> contents;
    // The limit is lowered by the extra bytes so that capacity still fits an int32_t: with 1 extra
    // byte, 2147483646 + 1 is exactly INT_MAX.
    const FILE_READ read = read_whole_file(path, INT_MAX - file_cache.extra_bytes, &contents);
    // No warning here: both callers in this file log their own when they get null.
    if (read.status == FILE_CANNOT_OPEN) return nullptr;
    if (read.status == FILE_TOO_LARGE) {
        log_warning("shader", "%s: file of %llu bytes is too large", path, (unsigned long long)read.size);
        return nullptr;
    }
    if (read.status != FILE_READ_OK) {
        log_warning("shader", "%s: cannot read the file (%s)", path, strerror(read.error));
        return nullptr;
    }
    const int32_t size = static_cast<int32_t>(contents.size());
    int32_t capacity = size + file_cache.extra_bytes;
    // malloc(0) may return null, which would look like a failure for an empty file, so at least
    // one byte is asked for.
    char *bytes = static_cast<char *>(malloc(capacity > 0 ? capacity : 1));
    if (!bytes) return nullptr;
    if (size > 0) memcpy(bytes, contents.data(), static_cast<size_t>(size));

    LOADED_FILE *record = new LOADED_FILE;
    record->path = copy_text(path);
    record->bytes = bytes;
    record->size = static_cast<int32_t>(size);
    record->capacity = capacity;
    *link = record;
    file_cache.count++;
    return record;
}

void file_cache_release() {
    while (LOADED_FILE *file = file_cache.head) {
        file_cache.head = file->next;
        free(file->path);
        free(file->bytes);
        delete file;
    }
    file_cache.count = 0;
}

static void append_line(std::string &source, const char *text) {
    source += text;
    source += '\n';
}

static void append_define(std::string &source, const char *name, int value) {
    char line[128];
    // Names are padded to 54 columns and must stay shorter than that: from 54 characters on, the
    // value would follow with no space between.
    snprintf(line, sizeof line, "#define %-54s%d", name, value);
    append_line(source, line);
}

// The limits and light types come from the C++ constants, so the shaders are compiled with the
// same numbers the engine uses.
void inject_defines(std::string &source) {
    const std::string rule = "// " + std::string(96, '-');
    append_line(source, rule.c_str());
    append_line(source, "//                           Code injected dynamically by the engine");
    append_line(source, rule.c_str());
    append_line(source, "");
    // GLSL allows only comments and blank space before #version, so this block must come first in
    // the source, and the shader files must not bring a #version of their own.
    append_line(source, "#version 120");
    append_line(source, "");
    append_line(source, "#define _WIN32");
    append_line(source, "");
    append_define(source, "NUMERO_MAXIMO_INFLUENCIAS_POR_VERTICE", MAX_INFLUENCES);
    append_define(source, "NUMERO_MAXIMO_JOINTS_POR_ARMATURE", MAX_JOINTS);
    append_line(source, "#define ACTIVAR_DIFFUSE");
    append_line(source, "#define ACTIVAR_SPECULAR");
    append_line(source, "#define ACTIVAR_TEXTURA");
    append_line(source, "");
    append_line(source, "");
    append_define(source, "LIGHT_TYPE_NONE", LIGHT_TYPE_NONE);
    append_define(source, "LIGHT_TYPE_DIRECTIONAL", LIGHT_TYPE_DIRECTIONAL);
    append_define(source, "LIGHT_TYPE_POINT", LIGHT_TYPE_POINT);
    append_define(source, "LIGHT_TYPE_SPOT", LIGHT_TYPE_SPOT);
    append_line(source, "");
    append_define(source, "MAX_LIGHTS", MAX_LIGHTS);
    append_line(source, "");
    append_define(source, "NUMERO_MAXIMO_TEXTURAS_POR_MATERIAL", MAX_MATERIAL_TEXTURES);
    append_line(source, "#define ANIMACION_DE_TEXTURA_ACTIVA                           1");
    append_line(source, "");
    append_line(source, "");
    append_line(source, rule.c_str());
    append_line(source, ("//" + std::string(76, ' ') + "End of code injection").c_str());
    append_line(source, rule.c_str());
    append_line(source, "");
}

// An include being expanded: the file it names and where its text ends in the source.
struct OPEN_INCLUDE {
    std::string path;
    // One past the last byte. The top file has npos, which no position reaches, so it is never
    // popped and the chain is never empty.
    size_t end;
};

// After each replacement the search resumes at the same position, so directives inside the
// inserted text are expanded next. It is a plain text search that also finds directives in
// comments. Any problem ends the whole pass and leaves this directive and the later ones in the
// text.
void resolve_includes(std::string &source, const char *path) {
    const std::string top = path;
    // Names at every depth are joined to the top file's directory, not to that of the include they
    // stand in.
    const std::string directory = directory_of(top, "./");

    // The chain of files whose text surrounds the current directive; a directive naming one of
    // them would expand without end.
    std::vector<OPEN_INCLUDE> open = {{top, std::string::npos}};
    static const char KEYWORD[] = "#include";
    const size_t keyword_length = sizeof KEYWORD - 1;

    for (size_t p = source.find(KEYWORD); p != std::string::npos; p = source.find(KEYWORD, p)) {
        size_t at = p + keyword_length;
        while (at < source.size() && source[at] == ' ') at++;
        if (at >= source.size()) return;
        char opener = source[at];
        if (opener != '<' && opener != '"') return;
        size_t closer = source.find(opener == '<' ? '>' : '"', at + 1);
        if (closer == std::string::npos) return;
        std::string name = source.substr(at + 1, closer - at - 1);
        if (name.size() > MAX_INCLUDE_NAME) return;
        std::string file_path = directory + name;

        while (open.back().end <= p) open.pop_back();
        // Files that end at or before p have been popped, so including one file twice in a row
        // passes, while including it from within itself does not.
        for (const OPEN_INCLUDE &outer : open) {
            if (outer.path == file_path) {
                log_warning("shader", "%s: include cycle through %s", path, file_path.c_str());
                return;
            }
        }
        LOADED_FILE *file = load_file_cached(file_path.c_str());
        if (!file) {
            log_warning("shader", "%s: cannot read include %s", path, file_path.c_str());
            return;
        }
        size_t directive_length = closer + 1 - p;
        size_t inserted = static_cast<size_t>(file->size);
        // Checked before the text is changed. The directive is part of the source, so the
        // subtraction cannot wrap below zero.
        if (source.size() - directive_length + inserted > MAX_SHADER_SOURCE) {
            log_warning("shader", "%s: includes make the source longer than %zu bytes", path, MAX_SHADER_SOURCE);
            return;
        }
        source.replace(p, directive_length, file->bytes, inserted);
        // Every open file surrounds the directive, so its end moves by the change in length: an
        // end at 500 becomes 600 when 20 bytes give way to 120.
        for (OPEN_INCLUDE &outer : open)
            if (outer.end != std::string::npos) outer.end = outer.end - directive_length + inserted;
        // Pushed after the shift, since this end already counts the new text. An empty file ends
        // at p and is popped in the next round.
        open.push_back({file_path, p + inserted});
    }
}

bool assemble_shader_source(std::string &source, const char *path, const std::string &definitions) {
    source.clear();
    file_cache.extra_bytes = 1;
    LOADED_FILE *file = load_file_cached(path);
    if (!file) {
        log_warning("shader", "%s: cannot read the file", path);
        return false;
    }
    if (file->capacity > file->size) file->bytes[file->size] = 0;
    const void *zero = memchr(file->bytes, 0, static_cast<size_t>(file->size));
    size_t length = zero ? static_cast<const char *>(zero) - file->bytes : file->size;
    inject_defines(source);
    source += definitions;
    source.append(file->bytes, length);
    resolve_includes(source, path);
    return true;
}
