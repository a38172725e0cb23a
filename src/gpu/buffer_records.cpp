/*
 * Gives back a record's pool slot before the base destructor frees its CPU copy.
 */
#include "gpu/buffer_records.h"

#include "gpu/pools.h"

VERTEXBUFFER::~VERTEXBUFFER() { pool_delete_slot(&vertex_buffer_pool, &slot); }

INDEXBUFFER::~INDEXBUFFER() { pool_delete_slot(&index_buffer_pool, &slot); }
