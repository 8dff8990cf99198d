// Times the DWARF expression machine and expression building: evaluations
// per second of typical locations (a frame-base offset, a base register
// with a dereference, an arithmetic expression with a branch) on a frame
// held in host memory, the frame question, and the conversion to prefix
// order of left-nested sums of 1,000 to 8,000 terms, whose time should
// grow about as the number of cells does.
//
//   dwarf_expr_bench [SECONDS_EACH]

#include "arch/arch.h"
#include "quiet_streams.h"

#include "core/errors.h"
#include "core/startup/startup.h"
#include "core/ui_file.h"
#include "readers/dwarf_expr.h"
#include "readers/dwarf_location.h"
#include "values/builtin_types.h"
#include "values/expression.h"
#include "values/values.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using clock_type = std::chrono::steady_clock;

core_addr bench_register(void *, int regnum, int *kind, core_addr *save_address)
{
  *kind = dwarf_register_in_register;
  *save_address = 0;
  return 0x7fff0000u + static_cast<core_addr>(regnum) * 16;
}

void bench_memory(void *, unsigned char *buffer, core_addr address, int length)
{
  for (int i = 0; i < length; i++)
    buffer[i] = static_cast<unsigned char>(address + i);
}

const unsigned char frame_base_reg5[] = {DW_OP_reg5};

void bench_frame_base(void *, const unsigned char **start, std::size_t *length)
{
  *start = frame_base_reg5;
  *length = sizeof frame_base_reg5;
}

core_addr bench_tls(void *, core_addr offset)
{
  return offset;
}

struct location_case {
  const char *name;
  std::vector<unsigned char> bytes;
};

double seconds_since(clock_type::time_point start)
{
  return std::chrono::duration<double>(clock_type::now() - start).count();
}

void time_locations(double seconds)
{
  const location_case cases[] = {
      {"fbreg -20 under reg5", {DW_OP_fbreg, 0x6c}},
      {"breg5 8, deref, plus_uconst 4", {DW_OP_breg5, 0x08, DW_OP_deref, DW_OP_plus_uconst, 4}},
      {"lit arithmetic and a branch",
       {DW_OP_lit3, DW_OP_lit4, DW_OP_mul, DW_OP_lit5, DW_OP_plus, DW_OP_dup, DW_OP_lit17,
        DW_OP_eq, DW_OP_bra, 1, 0, DW_OP_lit0, DW_OP_lit1, DW_OP_and}},
  };
  for (const location_case &c : cases) {
    long runs = 0;
    auto start = clock_type::now();
    while (seconds_since(start) < seconds) {
      for (int i = 0; i < 1000; i++) {
        std::unique_ptr<dwarf_expr_machine> m = new_dwarf_expr_machine();
        m->access = {nullptr, bench_register, bench_memory, bench_frame_base, bench_tls};
        run_dwarf_expression(m.get(), c.bytes.data(), c.bytes.size());
        free_all_chained_values();
      }
      runs += 1000;
    }
    double elapsed = seconds_since(start);
    std::printf("evaluate %-34s %10.0f /s\n", c.name, runs / elapsed);

    runs = 0;
    start = clock_type::now();
    while (seconds_since(start) < seconds) {
      for (int i = 0; i < 1000; i++)
        dwarf_location_needs_frame(c.bytes.data(), c.bytes.size());
      runs += 1000;
    }
    elapsed = seconds_since(start);
    std::printf("needs frame %-31s %10.0f /s\n", c.name, runs / elapsed);
  }
}

// 1 + 1 + ... + 1, nested to the left, in postfix order.
parsed_expression *left_nested_sum(int terms)
{
  int cells = terms * 4 + (terms - 1);
  auto *e = static_cast<parsed_expression *>(
      std::calloc(1, sizeof(parsed_expression) + static_cast<std::size_t>(cells) * sizeof(expression_cell)));
  e->nelts = cells;
  int n = 0;
  auto literal = [&] {
    e->elts[n++].opcode = OP_LONG;
    e->elts[n++].type = builtin_type_int;
    e->elts[n++].longconst = 1;
    e->elts[n++].opcode = OP_LONG;
  };
  literal();
  for (int i = 1; i < terms; i++) {
    literal();
    e->elts[n++].opcode = BINOP_ADD;
  }
  return e;
}

void time_prefix_conversion()
{
  for (int terms : {1000, 2000, 4000, 8000}) {
    parsed_expression *e = left_nested_sum(terms);
    auto start = clock_type::now();
    convert_to_prefix_order(e);
    double elapsed = seconds_since(start);
    std::printf("prefix order of a %5d-term sum (%6d cells) %10.4f s\n", terms, e->nelts, elapsed);
    std::free(e);
  }
}

}  // namespace

int main(int argc, char **argv)
{
  double seconds = argc > 1 ? std::atof(argv[1]) : 1.0;
  quiet_standard_streams();
  // The i386 vector and the built-in types, as start-up leaves them.
  initialize_everything("wyr");
  try {
    time_locations(seconds);
    time_prefix_conversion();
  } catch (const wyr_exception &) {
    std::fprintf(stderr, "an evaluation failed: %s\n", last_error_text());
    return 1;
  }
  return 0;
}
