/*
 * Keeps a fixed array of matrices and edits the top one in place, moving the cached top pointer
 * whenever the depth changes.
 */
#include "math/math3d.h"

// Copies of the returned record share one array, so release it through just one of them.
MATRIX_STACK stack_create(uint32_t capacity) {
    MATRIX_STACK s;
    s.capacity = capacity;
    s.slots = new MATRIX[capacity];
    s.top = s.slots;
    return s;
}

void stack_push(MATRIX_STACK *s) {
    s->slots[s->depth + 1] = s->slots[s->depth];
    s->depth++;
    s->top = &s->slots[s->depth];
}

// Needs a matching earlier push, since depth 0 is the lowest slot.
void stack_pop(MATRIX_STACK *s) {
    s->depth--;
    s->top = &s->slots[s->depth];
}

void stack_load(MATRIX_STACK *s, const MATRIX &m) { *s->top = m; }

void stack_load_identity(MATRIX_STACK *s) { *s->top = MATRIX{}; }

void stack_multiply(MATRIX_STACK *s, const MATRIX &m) { mat_multiply(*s->top, m); }

MATRIX &stack_top(MATRIX_STACK *s) { return *s->top; }

void stack_release(MATRIX_STACK *s) {
    delete[] s->slots;
    s->slots = nullptr;
    s->top = nullptr;
    s->capacity = 0;
    s->depth = 0;
}
