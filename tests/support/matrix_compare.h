// Comparing two matrices element by element: each element that differs is reported with its
// index, so a failure shows which row and column went wrong.
#pragma once
#include <gtest/gtest.h>

#include "math/math3d.h"

// A tolerance of 0 asks for equal elements.
inline void expect_matrix_near(const MATRIX &expected, const MATRIX &actual, float tolerance = 0) {
    for (int i = 0; i < 16; i++) EXPECT_NEAR(expected[i], actual[i], tolerance) << "element " << i;
}
