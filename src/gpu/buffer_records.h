// Buffer records: the CPU copy of a vertex or index buffer and the slot of vertex_buffer_pool or
// index_buffer_pool naming its GL buffer, which the GL side (gpu/buffers.h) makes and fills. The
// record owns both; it is made, filled and destroyed without GL when it never got a slot.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/memory.h"

struct VERTEX {
    float position[4]; // w is 1 after loading
    float normal[3];
    float uv0[2];           // texture unit 0
    float uv1[2];           // texture unit 1
    float joint_indices[4]; // truncated when used; -1 = the bind shape alone
    float joint_weights[4];
};
static_assert(sizeof(VERTEX) == 76, "the interleaved vertex is 76 bytes in memory and in GL");

enum {
    BUFFER_USAGE_STATIC = 0,
    BUFFER_USAGE_DYNAMIC = 2
};

// CPU side of a buffer; the derived classes own the GL buffer named through the slot.
template <typename ELEMENT> struct NAMEDBUFFER {
    int32_t slot = -1;       // vertex_buffer_pool or index_buffer_pool slot
    ELEMENT *data = nullptr; // grown with realloc, never shrunk
    uint32_t capacity = 0;   // bytes allocated at data
    int32_t usage = BUFFER_USAGE_DYNAMIC;
    bool needs_storage = false;  // the GL storage must be specified again at capacity
    uint32_t count = 0;          // elements in use
    bool upload_pending = false; // the CPU copy changed after the GL buffer was filled
    NAMEDBUFFER() = default;
    NAMEDBUFFER(const NAMEDBUFFER &) = delete;
    NAMEDBUFFER &operator=(const NAMEDBUFFER &) = delete;
    virtual ~NAMEDBUFFER() {
        free(data);
        data = nullptr;
        capacity = 0;
        usage = BUFFER_USAGE_DYNAMIC;
    }
};
using NAMEDBUFFERVERT = NAMEDBUFFER<VERTEX>;
using NAMEDBUFFERIDX = NAMEDBUFFER<uint16_t>;

struct VERTEXBUFFER : NAMEDBUFFERVERT {
    ~VERTEXBUFFER() override;
};
struct INDEXBUFFER : NAMEDBUFFERIDX {
    ~INDEXBUFFER() override;
};

// Loaders fill the CPU copy alone: count elements, the usage recorded and the GL storage still to
// be specified. The upload pass (render/model_upload.h) later gives every buffer so filled in a
// tree its GL buffer, as vertexbuffer_resize / indexbuffer_resize would have.
// buffer_alloc_cpu leaves the elements for the caller to write, every byte of them; buffer_fill_cpu
// zeroes them.
template <typename ELEMENT> void buffer_alloc_cpu(NAMEDBUFFER<ELEMENT> *buffer, uint32_t count, int32_t usage) {
    if ((uint64_t)count * sizeof(ELEMENT) > UINT32_MAX) throw std::bad_alloc(); // capacity counts bytes in 32 bits
    free(buffer->data);
    buffer->data = (ELEMENT *)malloc(count ? count * sizeof(ELEMENT) : 1);
    if (!buffer->data) throw std::bad_alloc();
    advise_huge_pages(buffer->data, (size_t)count * sizeof(ELEMENT));
    buffer->capacity = count * (uint32_t)sizeof(ELEMENT);
    buffer->count = count;
    buffer->usage = usage;
    buffer->needs_storage = count > 0;
}
template <typename ELEMENT> void buffer_fill_cpu(NAMEDBUFFER<ELEMENT> *buffer, uint32_t count, int32_t usage) {
    buffer_alloc_cpu(buffer, count, usage);
    memset(buffer->data, 0, (size_t)count * sizeof(ELEMENT));
}
