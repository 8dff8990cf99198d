// The x87 floating-point unit of i386 vectors: the "info float" printer,
// the classes of 80-bit values, conversions to and from host doubles, the
// terse control and status printouts, and the converters between the
// register cache and the FSAVE and FXSAVE images.
#pragma once

#include "core/format_cells.h"

#include <string>

struct wyrarch;
struct ui_file;
struct frame_record;

// Sizes of the images the FSAVE and FXSAVE instructions store.
constexpr int i387_fsave_image_size = 108;
constexpr int i387_fxsave_image_size = 512;

// The print_float_info method: the x87 state of FRAME on FILE.
void print_fpu_state(wyrarch *arch, ui_file *file, frame_record *frame, const char *args);

// The tag (0 valid, 1 zero, 2 special) the unit gives the 10-byte VALUE.
int classify_i387_value(const unsigned char *value);
// " +Inf", " QNaN", the value as " %-+27.19Lg" and so on, for 10 bytes.
std::string i387_value_text(const unsigned char *value);
void print_i387_value_text(const unsigned char *value, ui_file *file);
// The 10-byte image as a host long double.
long double i387_ext_to_long_double(const unsigned char *value);

void i387_ext_to_double(const unsigned char *value, double *out);
void double_to_i387_ext(double value, unsigned char *out);

void print_x87_control_terse(unsigned control);
void print_x87_status_terse(unsigned status);

// Supplying writes every x87 register (and with FXSAVE the SSE registers
// when the vector has them) into the current register cache; a null image
// makes them all valid with zero contents.  Collecting copies REGNUM, or
// every register with -1, into the image.
void supply_fsave_image(const unsigned char *image);
void collect_fsave_image(unsigned char *image, int regnum);
void supply_fxsave_image(const unsigned char *image);
void collect_fxsave_image(unsigned char *image, int regnum);
