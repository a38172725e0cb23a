// Large blocks about to be written whole (vertex buffers, a model file being encoded), and the
// heap of a short-lived tool.
#pragma once
#include <cstddef>

// Asks for the block to be backed by huge pages where the system offers them: a block of many
// megabytes is otherwise faulted in one small page at a time on first write, which costs more than
// the writing itself on a virtual machine. Blocks below a few huge pages are left as they are.
void advise_huge_pages(void *data, size_t bytes);

// For a process that builds a tree of many megabytes once and exits (bake, inspect, a thumbnail):
// sets aside 256 MB of heap backed by huge pages where the system offers them, and takes blocks of
// up to 32 MB from the heap too, so the tree lands in a few large pages instead of faulting in
// thousands of small ones. Only address space is set aside; pages are made as they are first
// written. Call it first thing, before the heap holds much.
void reserve_heap_in_huge_pages();
