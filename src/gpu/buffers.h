// Buffer objects: the GL buffer of a buffer record (gpu/buffer_records.h), named through a slot of
// vertex_buffer_pool or index_buffer_pool. Sizing grows the CPU copy and respecifies the GL
// storage only when it grows; uploads send the elements in use.
#pragma once
#include "gpu/buffer_records.h"

void vertexbuffer_resize(VERTEXBUFFER *buffer, uint32_t count, int32_t usage);
void indexbuffer_resize(INDEXBUFFER *buffer, uint32_t count);
void vertexbuffer_upload(VERTEXBUFFER *buffer); // also clears upload_pending
void indexbuffer_upload(INDEXBUFFER *buffer);
// A vertex stream beside the interleaved vertices: the vertex_buffer_pool slot (made when -1)
// gets a GL buffer holding exactly these bytes.
void vertex_stream_upload(int32_t *slot, const void *data, uint32_t bytes);
