// Target floating-point images and the host's long double: conversion both
// ways through the fields of a floatformat record, sign and NaN tests, the
// mantissa as text, the format of a size or of a floating type, and typed
// extraction, storing and conversion between floating types.
#pragma once

#include "support/floatformat.h"

struct type;

// The image is total_bits / 8 bytes in the format's layout.  An image with
// the special exponent gives a host infinity or NaN of its sign.
void floatformat_to_doublest(const floatformat *fmt, const void *image, long double *out);
// Zero of either sign is the all-zero image; a NaN is the format's quiet
// NaN of its sign.  The mantissa is truncated; a value beyond the format's
// range becomes an infinity, one below its smallest normal a denormal or
// zero.
void floatformat_from_doublest(const floatformat *fmt, const long double *in, void *image);

int floatformat_is_negative(const floatformat *fmt, const void *image);
// 1 for a NaN; an infinity, and every image of a format without special
// exponent, is not one.
int floatformat_is_nan(const floatformat *fmt, const void *image);
// The mantissa in hexadecimal, the stored integer bit included.  The text
// lives in a buffer the next call overwrites.
const char *floatformat_mantissa(const floatformat *fmt, const void *image);

// The current architecture's float, double or long double format whose
// size is LENGTH bytes, or null.
const floatformat *floatformat_for_length(int length);
// A floating type's own format, else the one of its length.
const floatformat *floatformat_from_type(const type *t);

// Without a format of that length: a warning and 0, or zeroed bytes.
long double extract_floating(const void *bytes, int length);
void store_floating(void *bytes, int length, long double value);

long double extract_typed_floating(const void *bytes, const type *t);
void store_typed_floating(void *bytes, const type *t, long double value);
void convert_typed_floating(const void *from, const type *from_type, void *to,
                            const type *to_type);

// |VALUE| as a mantissa in [0.5, 1) times 2 to the *EXPONENT; zero, and a
// value that is not finite, give exponent 0 and the value unchanged.
long double long_double_frexp(long double value, int *exponent);
