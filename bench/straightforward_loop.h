/*
 * Declares the in-place baseline loop, which inverts channels whose flag is non-zero.
 */
#ifndef ZK_REV_BENCH_STRAIGHTFORWARD_LOOP_H
#define ZK_REV_BENCH_STRAIGHTFORWARD_LOOP_H

#include <stdint.h>

void StraightforwardInvert(uint8_t *row, int32_t width, int32_t red, int32_t green, int32_t blue);

#endif
