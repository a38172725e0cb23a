// The .glb container's framing around a document and its buffer, for writing the parts where
// they lie.
#pragma once
#include <cstddef>
#include <cstdint>

struct GLB_LAYOUT {
    uint8_t header[20];    // file header and JSON chunk header
    size_t json_padding;   // spaces after the JSON
    uint8_t bin_header[8]; // BIN chunk header; none when the buffer is empty
    size_t bin_padding;    // zeros after the buffer
};
GLB_LAYOUT glb_layout(size_t json_size, size_t bin_size);
