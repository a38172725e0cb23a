#include "depfile.h"

#include <set>

#include "gpu/texture_record.h"
#include "model/model.h"
#include "platform/file.h"

// As make reads a prerequisite: a space or '#' behind a backslash, a dollar doubled.
static std::string escaped(const std::string &path) {
    std::string out;
    for (char c : path) {
        if (c == ' ' || c == '#') out += '\\';
        if (c == '$') out += '$';
        out += c;
    }
    return out;
}

static void collect_node_textures(const MODEL3D *node, std::set<std::string> *paths) {
    if (const MESH *mesh = node->mesh)
        for (const SUBMESH *part = mesh->submeshes; part; part = part->next) {
            const MATERIAL *material = part->material;
            for (int i = 0; material && material->textures && i < material->texture_count; i++) {
                const TEXTURE *texture = material->textures[i];
                // Read, not just named; a texture from inside the model's own file has no path.
                if (texture && texture->image.pixels && !texture->full_path.empty()) paths->insert(texture->full_path);
            }
        }
}

static void collect_textures(const MODEL3D *root, std::set<std::string> *paths) {
    model_walk(root, [paths](const MODEL3D *node) {
        collect_node_textures(node, paths);
        return true;
    });
}

std::string depfile_text(const std::string &output, const std::string &input, const MODEL3D *root,
                         const std::vector<std::string> &also) {
    std::set<std::string> textures(also.begin(), also.end());
    collect_textures(root, &textures);
    std::string text = escaped(output) + ": " + escaped(input);
    for (const std::string &path : textures) text += " " + escaped(path);
    return text + "\n";
}

bool write_depfile(const std::string &path, const std::string &text) {
    return write_whole_file(path.c_str(), text.data(), text.size(), "bake");
}
