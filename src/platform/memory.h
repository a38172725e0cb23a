// Large blocks about to be written whole (vertex buffers, a model file being encoded).
#pragma once
#include <cstddef>

// Asks for the block to be backed by huge pages where the system offers them: a block of many
// megabytes is otherwise faulted in one small page at a time on first write, which costs more than
// the writing itself on a virtual machine. Blocks below a few huge pages are left as they are.
void advise_huge_pages(void *data, size_t bytes);
