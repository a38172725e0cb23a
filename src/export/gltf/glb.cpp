// The .glb container: a 12-byte header, the JSON chunk padded with spaces and the BIN chunk
// padded with zeros, each to 4 bytes.
#include <cstring>

#include "export/gltf/export_local.h"
#include "export/gltf/glb.h"

namespace {

void put32(uint8_t *at, uint32_t value) {
    for (int i = 0; i < 4; i++) at[i] = (uint8_t)(value >> (8 * i));
}

} // namespace

GLB_LAYOUT glb_layout(size_t json_size, size_t bin_size) {
    GLB_LAYOUT layout;
    layout.json_padding = (4 - json_size % 4) % 4;
    layout.bin_padding = (4 - bin_size % 4) % 4;
    const size_t json_chunk = json_size + layout.json_padding, bin_chunk = bin_size + layout.bin_padding;
    const size_t total = 12 + 8 + json_chunk + (bin_size ? 8 + bin_chunk : 0);
    uint8_t *h = layout.header;
    memcpy(h, "glTF", 4);
    put32(h + 4, 2);
    put32(h + 8, (uint32_t)total);
    put32(h + 12, (uint32_t)json_chunk);
    memcpy(h + 16, "JSON", 4);
    put32(layout.bin_header, (uint32_t)bin_chunk);
    memcpy(layout.bin_header + 4, "BIN\0", 4);
    return layout;
}

std::vector<uint8_t> glb_container(const GLTF_WRITTEN &written) {
    const GLB_LAYOUT layout = glb_layout(written.json.size(), written.bin.size());
    std::vector<uint8_t> out(layout.header, layout.header + 20);
    out.insert(out.end(), written.json.begin(), written.json.end());
    out.insert(out.end(), layout.json_padding, ' ');
    if (!written.bin.empty()) {
        out.insert(out.end(), layout.bin_header, layout.bin_header + 8);
        out.insert(out.end(), written.bin.begin(), written.bin.end());
        out.insert(out.end(), layout.bin_padding, 0);
    }
    return out;
}
