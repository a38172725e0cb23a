#include "gpu/buffers.h"

#include <GL/glew.h>

#include <new>

#include "gpu/pools.h"
#include "gpu/slot_name.h"
#include "gpu/state_cache.h"

// Existing contents survive the growth. On failure the old block stays valid and still belongs to
// the buffer, since the caller stores the pointer only after this returns.
static void *grow(void *data, uint32_t bytes) {
    void *grown = realloc(data, bytes);
    if (!grown) throw std::bad_alloc();
    return grown;
}

// One layout serves both kinds of buffer: the element size, pool, slot kind and GL target differ.
struct BUFFER_KIND {
    SLOT_POOL *pool;
    int32_t slot_kind;
    uint32_t element_size;
    GLenum target;
};

static void bind(const BUFFER_KIND &kind, GLuint name) {
    if (kind.target == GL_ARRAY_BUFFER)
        bind_vertex_buffer(name);
    else
        bind_index_buffer(name);
}

static void delete_buffer(uint32_t name) {
    glDeleteBuffers(1, &name);
    // GL may hand out a deleted name again, so the state cache must not go on treating it as
    // bound.
    forget_buffer(name);
}

template <typename ELEMENT>
static void resize(NAMEDBUFFER<ELEMENT> *buffer, const BUFFER_KIND &kind, uint32_t count, int32_t usage) {
    if (buffer->slot < 0) {
        buffer->slot = pool_acquire(kind.pool);
        // Set together with the first GL name, so a pool that never had one has no hook and
        // pool_delete_slot makes no GL call.
        kind.pool->delete_name = delete_buffer;
        POOL_SLOT &slot = kind.pool->slots[buffer->slot];
        slot.kind = kind.slot_kind;
        glGenBuffers(1, &slot.name);
    }
    // Computed in 64 bits so that a large count cannot wrap before the limit check.
    const uint64_t bytes = (uint64_t)count * kind.element_size;
    if (bytes > UINT32_MAX) throw std::bad_alloc(); // capacity is a 32-bit byte count
    // Sizes only grow: after 100 vertices (7600 bytes), a resize to 50 changes count alone and
    // keeps the data, capacity and usage.
    if (bytes > buffer->capacity) {
        buffer->data = (ELEMENT *)grow(buffer->data, (uint32_t)bytes);
        buffer->capacity = (uint32_t)bytes;
        buffer->usage = usage;
        buffer->needs_storage = true;
    }
    buffer->count = count;
    // Also true without growth when a loader filled the CPU copy through buffer_alloc_cpu, which
    // leaves the GL storage to be made here.
    if (buffer->needs_storage) {
        bind(kind, slot_name(*kind.pool, buffer->slot));
        // Allocates the full capacity, not just count, so later sizes within it fit. The null
        // pointer leaves the contents undefined until an upload.
        glBufferData(kind.target, buffer->capacity, nullptr,
                     buffer->usage == BUFFER_USAGE_STATIC ? GL_STATIC_DRAW : GL_DYNAMIC_DRAW);
        buffer->needs_storage = false;
    }
}

template <typename ELEMENT> static void upload(NAMEDBUFFER<ELEMENT> *buffer, const BUFFER_KIND &kind) {
    buffer->upload_pending = false;
    if (buffer->slot < 0 || buffer->count == 0) return; // nothing was ever sized, nothing to send
    bind(kind, slot_name(*kind.pool, buffer->slot));
    // Sends the elements in use from the start of the buffer; storage beyond count keeps what it
    // held.
    glBufferSubData(kind.target, 0, (GLsizeiptr)buffer->count * kind.element_size, buffer->data);
}

static const BUFFER_KIND VERTEX_KIND = {&vertex_buffer_pool, SLOT_KIND_VERTEX_BUFFER, sizeof(VERTEX), GL_ARRAY_BUFFER};
static const BUFFER_KIND INDEX_KIND = {&index_buffer_pool, SLOT_KIND_INDEX_BUFFER, sizeof(uint16_t),
                                       GL_ELEMENT_ARRAY_BUFFER};

void vertexbuffer_resize(VERTEXBUFFER *buffer, uint32_t count, int32_t usage) {
    resize(buffer, VERTEX_KIND, count, usage);
}

void indexbuffer_resize(INDEXBUFFER *buffer, uint32_t count) { resize(buffer, INDEX_KIND, count, BUFFER_USAGE_STATIC); }

void vertexbuffer_upload(VERTEXBUFFER *buffer) { upload(buffer, VERTEX_KIND); }

void indexbuffer_upload(INDEXBUFFER *buffer) { upload(buffer, INDEX_KIND); }

void vertex_stream_upload(int32_t *slot, const void *data, uint32_t bytes) {
    if (*slot < 0) {
        *slot = pool_acquire(&vertex_buffer_pool);
        vertex_buffer_pool.delete_name = delete_buffer;
        POOL_SLOT &entry = vertex_buffer_pool.slots[*slot];
        entry.kind = SLOT_KIND_VERTEX_BUFFER;
        glGenBuffers(1, &entry.name);
    }
    bind_vertex_buffer(slot_name(vertex_buffer_pool, *slot));
    glBufferData(GL_ARRAY_BUFFER, bytes, data, GL_DYNAMIC_DRAW);
}
