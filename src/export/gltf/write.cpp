// Writing the encoded document: the .glb in one file, or the .gltf with its buffer and images
// beside it (those first, the document last, so a document never names a file not yet there).
#include "export/gltf/export_local.h"
#include "export/gltf/file_out.h"
#include "export/gltf/glb.h"
#include "platform/file.h"
#include "platform/log.h"

bool gltf_write(const MODEL3D *root, const std::string &path, const GLTF_WRITE_OPTIONS &options,
                GLTF_WRITTEN *written) {
    GLTF_WRITTEN made = gltf_encode(root, path, options);
    for (const std::string &warning : made.warnings) log_warning("gltf", "%s: %s", path.c_str(), warning.c_str());
    bool ok = true;
    if (options.container == GLTF_CONTAINER::GLB) {
        const GLB_LAYOUT layout = glb_layout(made.json.size(), made.bin.size());
        static const char SPACES[4] = {' ', ' ', ' ', ' '}, ZEROS[4] = {0, 0, 0, 0};
        std::vector<BYTE_SPAN> parts{
            {layout.header, sizeof layout.header}, {made.json.data(), made.json.size()}, {SPACES, layout.json_padding}};
        if (!made.bin.empty())
            parts.insert(parts.end(), {{layout.bin_header, sizeof layout.bin_header},
                                       {made.bin.data(), made.bin.size()},
                                       {ZEROS, layout.bin_padding}});
        ok = write_file_whole(path, parts, "gltf");
    } else {
        const std::string directory = directory_of(path);
        for (const GLTF_WRITTEN::FILE_BESIDE &file : made.beside)
            ok = ok && write_file_whole(directory + file.name, {{file.bytes.data(), file.bytes.size()}}, "gltf");
        if (!made.bin.empty())
            ok = ok && write_file_whole(directory + gltf_bin_name(path), {{made.bin.data(), made.bin.size()}}, "gltf");
        ok = ok && write_file_whole(path, {{made.json.data(), made.json.size()}}, "gltf");
    }
    if (written) *written = std::move(made);
    return ok;
}
