// The skinning kernel for processors with AVX-512: sixteen vertices side by side, one in each lane,
// so each lane does exactly what the eight-lane kernel does for one vertex while every instruction
// serves sixteen. The joint maps are picked per lane from the table held as one row of up to 48
// numbers per coefficient, with register permutes (memory gathers cost far more).
// GCC 12 reports its own AVX-512 headers' deliberately undefined pass-through registers as maybe
// uninitialised wherever they are inlined.
#pragma GCC diagnostic push
#ifndef __clang__ // clang has no such warning, and would warn of the unknown name
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#pragma GCC diagnostic ignored "-Wuninitialized"
#include <immintrin.h>
#pragma GCC diagnostic pop

#include <cstring>

#include "gpu/buffer_records.h"
#include "model/skinning_local.h"

#define WIDE __attribute__((target("avx512f,prfchw")))

namespace {

constexpr uint32_t MAX_ENTRIES = 48;
constexpr uint32_t PREFETCH_AHEAD = 64;   // vertices
constexpr int POSITION_COEFFICIENTS = 12; // column c, row r at 3 * c + r; the translation is column 3
constexpr int COEFFICIENTS = POSITION_COEFFICIENTS + 9;

struct COEFFICIENT_ROWS {
    alignas(64) float entry[COEFFICIENTS][MAX_ENTRIES];
};

struct PICK {
    __m512i entry;  // table entry per lane
    __mmask16 high; // lanes whose entry lies in the third register
};

template <bool THREE_REGISTERS> WIDE inline __m512 pick(const float *row, const PICK &p) {
    __m512 lanes = _mm512_permutex2var_ps(_mm512_load_ps(row), p.entry, _mm512_load_ps(row + 16));
    if (THREE_REGISTERS) lanes = _mm512_mask_permutexvar_ps(lanes, p.high, p.entry, _mm512_load_ps(row + 32));
    return lanes;
}

// Each group of four rows transposed within every 128-bit lane: for the rows 4 * k to 4 * k + 3,
// quad[4 * k + q], lane l, holds number 4 * l + q of each of the four rows.
WIDE inline void transpose_fours(const __m512 *row, __m512 *quad, int count) {
    __m512 pair[16];
    for (int i = 0; i < count; i += 2) {
        pair[i] = _mm512_unpacklo_ps(row[i], row[i + 1]);
        pair[i + 1] = _mm512_unpackhi_ps(row[i], row[i + 1]);
    }
    for (int i = 0; i < count; i += 4) {
        const __m512d a = _mm512_castps_pd(pair[i]), b = _mm512_castps_pd(pair[i + 1]),
                      c = _mm512_castps_pd(pair[i + 2]), d = _mm512_castps_pd(pair[i + 3]);
        quad[i] = _mm512_castpd_ps(_mm512_unpacklo_pd(a, c));
        quad[i + 1] = _mm512_castpd_ps(_mm512_unpackhi_pd(a, c));
        quad[i + 2] = _mm512_castpd_ps(_mm512_unpacklo_pd(b, d));
        quad[i + 3] = _mm512_castpd_ps(_mm512_unpackhi_pd(b, d));
    }
}

// Each vertex's first eight numbers (position, normal, uv0's first) and its last eight (joint
// numbers, weights) as one row of sixteen; out[n] holds number n of every vertex.
WIDE inline void load_columns(const VERTEX *source, __m512 out[16]) {
    __m512 row[16], quad[16];
    for (int i = 0; i < 16; i++) {
        const float *v = source[i].position;
        const __m512d head = _mm512_castps_pd(_mm512_castps256_ps512(_mm256_loadu_ps(v)));
        row[i] =
            _mm512_castpd_ps(_mm512_insertf64x4(head, _mm256_castps_pd(_mm256_loadu_ps(source[i].joint_indices)), 1));
    }
    transpose_fours(row, quad, 16);
    // quad[4 * k + q], 128-bit lane l, holds number 4 * l + q of vertices 4 * k to 4 * k + 3.
    for (int q = 0; q < 4; q++) {
        const __m512 even_a = _mm512_shuffle_f32x4(quad[q], quad[4 + q], _MM_SHUFFLE(2, 0, 2, 0));
        const __m512 odd_a = _mm512_shuffle_f32x4(quad[q], quad[4 + q], _MM_SHUFFLE(3, 1, 3, 1));
        const __m512 even_b = _mm512_shuffle_f32x4(quad[8 + q], quad[12 + q], _MM_SHUFFLE(2, 0, 2, 0));
        const __m512 odd_b = _mm512_shuffle_f32x4(quad[8 + q], quad[12 + q], _MM_SHUFFLE(3, 1, 3, 1));
        out[q] = _mm512_shuffle_f32x4(even_a, even_b, _MM_SHUFFLE(2, 0, 2, 0));
        out[8 + q] = _mm512_shuffle_f32x4(even_a, even_b, _MM_SHUFFLE(3, 1, 3, 1));
        out[4 + q] = _mm512_shuffle_f32x4(odd_a, odd_b, _MM_SHUFFLE(2, 0, 2, 0));
        out[12 + q] = _mm512_shuffle_f32x4(odd_a, odd_b, _MM_SHUFFLE(3, 1, 3, 1));
    }
}

// Vertices 0, 4, 8 and 12 from the 128-bit lanes of first (x, y, z, 1) and second (1, nx, ny, nz):
// two overlapping stores of four write the vertex's first seven numbers and nothing behind them.
WIDE inline void store_four(VERTEX *target, __m512 first, __m512 second) {
    _mm_storeu_ps(target[0].position, _mm512_castps512_ps128(first));
    _mm_storeu_ps(&target[0].position[3], _mm512_castps512_ps128(second));
    _mm_storeu_ps(target[4].position, _mm512_extractf32x4_ps(first, 1));
    _mm_storeu_ps(&target[4].position[3], _mm512_extractf32x4_ps(second, 1));
    _mm_storeu_ps(target[8].position, _mm512_extractf32x4_ps(first, 2));
    _mm_storeu_ps(&target[8].position[3], _mm512_extractf32x4_ps(second, 2));
    _mm_storeu_ps(target[12].position, _mm512_extractf32x4_ps(first, 3));
    _mm_storeu_ps(&target[12].position[3], _mm512_extractf32x4_ps(second, 3));
}

WIDE inline void store_columns(VERTEX *target, const __m512 position[3], const __m512 normal[3]) {
    const __m512 one = _mm512_set1_ps(1);
    const __m512 row[8] = {position[0], position[1], position[2], one, one, normal[0], normal[1], normal[2]};
    __m512 quad[8];
    transpose_fours(row, quad, 8);
    // quad[q], 128-bit lane l, holds the first four numbers of vertex 4 * l + q; quad[4 + q] the next.
    for (int q = 0; q < 4; q++) store_four(target + q, quad[q], quad[4 + q]);
}

// The influence's term added to a sum in the lanes that use it: weight * (((x * c0 + y * c1) + z * c2) + c3),
// where a normal has no c3 (its translation is -0, which leaves every sum as it is).
template <bool TRANSLATED>
WIDE inline __m512 add_influence(__m512 sum, __mmask16 used, __m512 weight, const __m512 c[4], const __m512 along[3]) {
    __m512 t = _mm512_add_ps(_mm512_mul_ps(c[0], along[0]), _mm512_mul_ps(c[1], along[1]));
    t = _mm512_add_ps(t, _mm512_mul_ps(c[2], along[2]));
    if (TRANSLATED) t = _mm512_add_ps(t, c[3]);
    return _mm512_mask_add_ps(sum, used, sum, _mm512_mul_ps(weight, t));
}

// SHARED_ROTATION: every entry's normal map equals its position map's upper 3 x 3 to the bit (as
// when each inverse bind rotation is the upper-left of its inverse bind matrix), so the picks of
// those nine coefficients serve both and a pass picks twelve per influence instead of twenty-one.
template <bool THREE_REGISTERS, bool SHARED_ROTATION>
WIDE uint32_t skin(const COEFFICIENT_ROWS &rows, float joint_limit, const VERTEX *source, VERTEX *target,
                   uint32_t count) {
    const __m512 zero = _mm512_setzero_ps();
    uint32_t v = 0;
    for (; v + 16 <= count; v += 16) {
        // Both blocks are fetched a few passes ahead, the drawable one for writing: the processor's
        // own prefetching leaves the kernel waiting on memory for large meshes.
        if (v + PREFETCH_AHEAD + 16 <= count)
            for (uint32_t line = 0; line < 16 * sizeof(VERTEX); line += 64) {
                _mm_prefetch((const char *)(source + v + PREFETCH_AHEAD) + line, _MM_HINT_T0);
                _mm_prefetch((const char *)(target + v + PREFETCH_AHEAD) + line, _MM_HINT_ET0);
            }
        __m512 column[16];
        load_columns(source + v, column);
        PICK pick_of[4];
        __mmask16 used[4];
        for (int k = 0; k < 4; k++) {
            const __m512 joint = column[8 + k], weight = column[12 + k];
            // Truncation towards zero: numbers in (-2, -1] name the bind shape, (-1, limit) a joint.
            used[k] = _mm512_cmp_ps_mask(weight, zero, _CMP_GT_OQ) &
                      _mm512_cmp_ps_mask(joint, _mm512_set1_ps(-2.0f), _CMP_GT_OQ) &
                      _mm512_cmp_ps_mask(joint, _mm512_set1_ps(joint_limit), _CMP_LT_OQ);
            pick_of[k].entry =
                _mm512_maskz_add_epi32(used[k], _mm512_maskz_cvttps_epi32(used[k], joint), _mm512_set1_epi32(1));
            pick_of[k].high = _mm512_cmpge_epi32_mask(pick_of[k].entry, _mm512_set1_epi32(32));
        }
        // One output number at a time over the four influences: each coefficient row is read once
        // per sixteen vertices and serves all four picks (read per pick, the loads outnumbered the
        // arithmetic), and the rows of one number fit in registers beside everything else. Held
        // across vertices, all of them would not fit and would spill every block.
        const COEFFICIENT_ROWS *table = &rows;
        asm("" : "+r"(table));
        __m512 sum[6];
#pragma GCC unroll 6
        for (int r = 0; r < (SHARED_ROTATION ? 3 : 6); r++) {
            const bool normal_only = r >= 3;
            const float(*row)[MAX_ENTRIES] = table->entry + (normal_only ? POSITION_COEFFICIENTS + r - 3 : r);
            __m512 position = zero, normal = zero;
#pragma GCC unroll 4
            for (int k = 0; k < 4; k++) {
                const PICK &p = pick_of[k];
                __m512 c[4] = {pick<THREE_REGISTERS>(row[0], p), pick<THREE_REGISTERS>(row[3], p),
                               pick<THREE_REGISTERS>(row[6], p)};
                if (!normal_only) {
                    c[3] = pick<THREE_REGISTERS>(row[9], p);
                    position = add_influence<true>(position, used[k], column[12 + k], c, column);
                }
                if (SHARED_ROTATION || normal_only)
                    normal = add_influence<false>(normal, used[k], column[12 + k], c, column + 4);
            }
            if (!normal_only) sum[r] = position;
            if (SHARED_ROTATION || normal_only) sum[normal_only ? r : 3 + r] = normal;
        }
        const __m512 length =
            _mm512_sqrt_ps(_mm512_add_ps(_mm512_add_ps(_mm512_mul_ps(sum[3], sum[3]), _mm512_mul_ps(sum[4], sum[4])),
                                         _mm512_mul_ps(sum[5], sum[5])));
        const __mmask16 some = _mm512_cmp_ps_mask(length, zero, _CMP_NEQ_UQ);
        const __m512 normal[3] = {_mm512_maskz_div_ps(some, sum[3], length), _mm512_maskz_div_ps(some, sum[4], length),
                                  _mm512_maskz_div_ps(some, sum[5], length)};
        store_columns(target + v, sum, normal);
    }
    return v;
}

} // namespace

uint32_t skin_vertices_by_sixteen(const SKIN_MATRIX *table, uint32_t entries, const VERTEX *source, VERTEX *target,
                                  uint32_t count) {
    if (entries > MAX_ENTRIES || count < 16 || !__builtin_cpu_supports("avx512f")) return 0;
    COEFFICIENT_ROWS rows = {};
    for (uint32_t e = 0; e < entries; e++) {
        for (int c = 0; c < 4; c++)
            for (int r = 0; r < 3; r++) rows.entry[3 * c + r][e] = table[e].column[c][r];
        for (int c = 0; c < 3; c++)
            for (int r = 0; r < 3; r++) rows.entry[POSITION_COEFFICIENTS + 3 * c + r][e] = table[e].column[c][4 + r];
    }
    const float joint_limit = (float)(entries - 1);
    const bool shared = !memcmp(rows.entry[0], rows.entry[POSITION_COEFFICIENTS], sizeof rows.entry[0] * 9);
    if (entries > 32)
        return shared ? skin<true, true>(rows, joint_limit, source, target, count)
                      : skin<true, false>(rows, joint_limit, source, target, count);
    return shared ? skin<false, true>(rows, joint_limit, source, target, count)
                  : skin<false, false>(rows, joint_limit, source, target, count);
}
