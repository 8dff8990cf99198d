// Tracepoint actions: the "actions" command and the reading and checking
// of its lines, the three commands that only mean something inside an
// action list, and the encoding of a tracepoint's lines into the register
// mask, memory ranges and agent programs of its two collection sets, and
// from those into the text items the target is sent.

#include "remote/tracepoint_actions.h"

#include "remote/agent_expressions.h"
#include "remote/remote.h"
#include "remote/tracepoint.h"

#include "arch/arch.h"
#include "cli/command_tables.h"
#include "core/errors.h"
#include "core/pager.h"
#include "core/top/interps.h"
#include "core/top/top.h"
#include "core/top_level.h"
#include "core/ui_file.h"
#include "exec/regcache.h"
#include "lineedit/lineedit.h"
#include "symtab/block_symbols.h"
#include "symtab/buildsym.h"
#include "symtab/symbols.h"
#include "values/evaluate.h"
#include "values/expression.h"
#include "values/types.h"
#include "values/value_object.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <unistd.h>

// Working storage shared by all tracepoints: encode_tracepoint_actions clears and refills it on
// each call, so it holds the data of the tracepoint encoded last.
trace_collect_set hit_collection;
// Receives the collect items between a "while-stepping" line and its "end"; the others go to
// hit_collection.
trace_collect_set stepping_collection;

namespace {

// The longest program and text item a collect action may send, and the
// deepest stack its program may use.
constexpr int max_agent_program = 184;
// Ranges and programs are gathered into one string up to this length. A single program whose text
// is longer still goes out whole, in a string of its own.
constexpr int max_item_text = 184;
constexpr int max_agent_stack = 20;

void skip_blanks_at(const char **p)
{
  while (**p == ' ' || **p == '\t')
    (*p)++;
}

// Besides refusing use outside a list, this function identifies the command: action_command_at
// compares function pointers. It must stay distinct from stepping_at_top_level although the bodies
// are the same, or the two kinds could not be told apart.
void collect_at_top_level(const char *, int)
{
  report_error("This command can only be used in a tracepoint actions list.");
}

void stepping_at_top_level(const char *, int)
{
  report_error("This command can only be used in a tracepoint actions list.");
}

// Also the mark by which action_command_at recognises "end".
void end_at_top_level(const char *, int)
{
  report_error("This command cannot be used at the top level.");
}

// "$reg", "$arg" or "$loc" at P, in any case.
bool names_register_or_block_set(const char *p, const char *what)
{
  // Only three letters after the '$' are compared, so "$regs", "$REG" and "$registers" all match,
  // and so does any other name that begins with these letters.
  return p[0] == '$' && strncasecmp(p + 1, what, 3) == 0;
}

// The sound trace program checked as every program of a collect action
// is: analysed, never below its start, never deeper than the agent's
// stack; its register mask goes to *MASK when asked for.
void check_collection_program(const bytecode_buffer *program, trace_collect_set *registers_to)
{
  bytecode_requirements req{};
  ax_analyse_requirements(program, &req);
  // Takes over the mask from the analysis, so it is freed as well when one of the checks below
  // raises.
  std::unique_ptr<unsigned char, decltype(&std::free)> mask(req.reg_mask, &std::free);
  if (req.flaw != flaw_none)
    report_error("malformed expression");
  // A height below zero means the program would pop more than it had pushed.
  if (req.min_height < 0)
    report_error("wyr: Internal error: expression has min height < 0");
  if (req.max_height > max_agent_stack)
    report_error("expression too complicated, try simplifying");
  // Register i is bit i % 8 of byte i / 8, so register 10 is bit 2 of byte 1. Registers the
  // program reads are collected along with it, since it needs their values when the trace frame is
  // examined.
  if (registers_to != nullptr)
    for (int i = 0; i < req.reg_mask_len * 8; i++)
      if ((mask.get()[i / 8] >> (i % 8)) & 1)
        collect_register(registers_to, i);
}

// Compiles a variable whose location the debugging information computes
// and adds its program and the registers it reads.
void collect_computed(trace_collect_set *set, symbol *sym, core_addr scope)
{
  // The set takes the program over only after the check, so a program that is refused is freed
  // here and never becomes part of the set.
  owned_bytecode_buffer program(compile_symbol_collection(scope, sym));
  check_collection_program(program.get(), set);
  set->programs.push_back(std::move(program));
}

// The innermost block at PC and those around it, up to the function's.
template <typename F> void for_each_scope_symbol(core_addr pc, F f)
{
  for (const block *b = innermost_block_at_pc(pc); b != nullptr; b = b->superblock) {
    check_quit();
    find_block_symbol(b, [&](symbol *sym) {
      f(sym);
      return false;
    });
    // Tested after the block's symbols have been visited, so the function's own block is included
    // and the blocks around the function are not.
    if (b->function != nullptr)
      break;
  }
}

// Serves "$args" (KIND 'A') and "$locals" (KIND 'L'): symbols in scope at PC are sorted by storage
// class, and those of the wanted sort go to collect_for_symbol. Finding none is a warning, so the
// rest of the action list is still encoded.
void collect_block_symbols(trace_collect_set *set, core_addr pc, int frame_regnum,
                           long long frame_offset, char kind)
{
  bool collected = false;
  for_each_scope_symbol(pc, [&](symbol *sym) {
    bool is_arg = false;
    switch (sym->aclass) {
    case loc_arg:
    case loc_ref_arg:
    case loc_regparm:
    case loc_regparm_addr:
    case loc_local_arg:
    case loc_basereg_arg:
    case loc_computed_arg:
      is_arg = true;
      break;
    case loc_static:
    case loc_register:
    case loc_local:
    case loc_basereg:
    case loc_computed:
      break;
    // Classes not listed leave is_arg false. For "$locals" such a symbol therefore still reaches
    // collect_for_symbol after the warning, and for "$args" it is passed over.
    default:
      report_warning("don't know how to trace local symbol %s", symbol_readable_name(sym));
      break;
    }
    if (is_arg != (kind == 'A'))
      return;
    collect_for_symbol(set, sym, frame_regnum, frame_offset, pc);
    collected = true;
  });
  if (!collected)
    report_warning("No %s found in scope.", kind == 'L' ? "locals" : "args");
}

// Reads one action line as the input allows; none at the end of input.
std::optional<std::string> read_one_action_line(const char *prompt)
{
  // Output still in the buffers has to appear before the prompt does.
  stream_flush(out_stream);
  stream_flush(err_stream);
  const bool from_command_file = instream != stdin;
  // The hook replaces reading from standard input only; lines of a command file are read directly
  // even when a hook is installed.
  if (read_line_hook != nullptr && !from_command_file)
    return read_line_hook(prompt);
  if (from_command_file) {
    note_source_line_read();
    return read_plain_line(nullptr);
  }
  if (command_line_editing && isatty(fileno(stdin))) {
    std::optional<std::string> line = read_edited_line(prompt);
    // Empty lines are handed back to the caller but kept out of the history.
    if (line && !line->empty())
      history_append_line(line->c_str());
    return line;
  }
  return read_plain_line(prompt);
}

void actions_command(const char *text, int from_tty)
{
  // TEXT is null when the command has no argument; the empty string then selects the last
  // tracepoint made.
  const char *cursor = text != nullptr ? text : "";
  tracepoint_record *t = tracepoint_from_argument(&cursor, 1);
  if (t == nullptr)
    return;
  if (from_tty) {
    char first[80];
    std::snprintf(first, sizeof first, "Enter actions for tracepoint %d, one per line.", t->number);
    const char *second = "End with a line saying just \"end\".";
    if (begin_block_hook != nullptr)
      begin_block_hook("%s  %s\n", first, second);
    else if (input_is_interactive())
      print_paged("%s\n%s\n", first, second);
  }
  // The old list goes before the first new line is read, so entering nothing leaves the tracepoint
  // without actions. The step count is reset with it, because only a new "while-stepping" line
  // will set it again.
  t->actions.clear();
  t->step_count = 0;
  read_action_lines(t);
  if (end_block_hook != nullptr)
    end_block_hook();
}

// Looks through an alias as well, which is how "ws" and "stepping" count as "while-stepping".
bool runs(command_list_element *c, plain_command_fn fn)
{
  return has_plain_command_function(c, fn) ||
         (c->alias_of != nullptr && has_plain_command_function(c->alias_of, fn));
}

}  // namespace

// Classifies by the function behind the command and not by its spelling, so aliases need no extra
// cases. *P is moved past the command word, and callers go on to read the arguments from there.
action_command_kind action_command_at(const char **p)
{
  command_list_element *c = lookup_command_path(p, command_list_roots.top_list, nullptr, 1);
  // ambiguous_command is a marker and not a real entry, so it has to be sorted out before runs
  // looks inside the element.
  if (c == nullptr || c == ambiguous_command)
    return action_command_kind::unknown;
  if (runs(c, collect_at_top_level))
    return action_command_kind::collect;
  if (runs(c, stepping_at_top_level))
    return action_command_kind::while_stepping;
  if (runs(c, end_at_top_level))
    return action_command_kind::end;
  return action_command_kind::other;
}

void read_action_lines(tracepoint_record *t)
{
  // An interrupt while waiting for a line ends the list at once, and an
  // error leaves the tracepoint with no actions rather than half a list.
  struct reading_scope {
    tracepoint_record *t;
    int saved_depth = quit_at_once_depth;
    bool done = false;
    ~reading_scope()
    {
      quit_at_once_depth = saved_depth;
      if (!done)
        t->actions.clear();
    }
  } scope{t};
  // Raised only after scope has saved the old depth; the destructor puts that value back on every
  // way out, errors included.
  quit_at_once_depth++;

  // The prompt also records the nesting: "> " for the outer list, "  > " inside while-stepping.
  // The comparisons below depend on these exact texts.
  const char *prompt = "> ";
  for (;;) {
    std::optional<std::string> line = read_one_action_line(prompt);
    // The end of input closes every open block and keeps the lines read.
    if (!line)
      break;
    action_line_kind kind = check_action_line(line->c_str(), t);
    // A rejected line is not stored and the next one is read, so a typing mistake that only draws
    // a warning does not cost the list.
    if (kind == action_rejected)
      continue;
    t->actions.push_back(*line);
    if (kind == action_while_stepping) {
      if (std::strcmp(prompt, "  > ") == 0)
        report_warning("Already processing 'while-stepping'");
      prompt = "  > ";
    } else if (kind == action_end) {
      // The first "end" inside while-stepping returns to the outer list, and the next one finishes
      // it. "while-stepping 3", "collect x", "end", "end" therefore stores four lines.
      if (std::strcmp(prompt, "  > ") == 0)
        prompt = "> ";
      else
        break;
    }
  }
  // A list of nothing but "end" is stored as no actions at all, so an empty vector can stand for a
  // tracepoint that collects nothing.
  if (t->actions.size() == 1 && check_action_line(t->actions[0].c_str(), t) == action_end)
    t->actions.clear();
  scope.done = true;
}

// Checks a line as it is typed, so that mistakes show up now and not at tstart. Some faults warn
// and reject the line, while a bad expression raises and costs the whole list in
// read_action_lines. encode_tracepoint_actions walks accepted lines in the same way, so a change
// to the syntax has to be made in both.
action_line_kind check_action_line(const char *line, tracepoint_record *t)
{
  const char *p = line;
  skip_blanks_at(&p);
  if (*p == '\0')
    return action_rejected;
  if (*p == '#')
    return action_plain;
  const char *word = p;
  const action_command_kind kind = action_command_at(&p);
  if (kind == action_command_kind::unknown) {
    report_warning("'%s' is not an action that I know, or is ambiguous.", word);
    return action_rejected;
  }

  if (kind == action_command_kind::collect) {
    // Goes through the comma-separated items. "continue" jumps to the loop condition, which steps
    // over the comma; the null test there covers a "$regs" that was the last item, where strchr
    // finds no comma.
    do {
      check_quit();
      skip_blanks_at(&p);
      if (names_register_or_block_set(p, "reg") || names_register_or_block_set(p, "arg") ||
          names_register_or_block_set(p, "loc")) {
        p = std::strchr(p, ',');
        continue;
      }
      // Parsed in the block at the tracepoint's address, so names mean what they will mean when
      // the tracepoint is hit, whatever frame is selected now.
      owned_expression e = parse_expression_in_block(&p, innermost_block_at_pc(t->address), 1);
      // Four elements beginning with OP_VAR_VALUE are a variable on its own. One that is part of a
      // larger expression is not tested here. Rejecting one item rejects the complete line,
      // including the items before it.
      if (e->nelts == 4 && e->elts[0].opcode == OP_VAR_VALUE) {
        symbol *sym = e->elts[2].symbol;
        if (sym->aclass == loc_const) {
          report_warning("constant %s (value %ld) will not be collected.",
                         symbol_readable_name(sym), static_cast<long>(sym->value.ivalue));
          return action_rejected;
        }
        if (sym->aclass == loc_optimized_out) {
          report_warning("%s is optimized away and cannot be collected.",
                         symbol_readable_name(sym));
          return action_rejected;
        }
      }
      // Compiled only to find out whether it can be sent; the program is dropped here and built
      // again by encode_tracepoint_actions. No set is being filled, hence the null passed to the
      // check.
      owned_bytecode_buffer program(compile_trace_collection(t->address, e.get()));
      if (program->length > max_agent_program)
        report_error("expression too complicated, try simplifying");
      check_collection_program(program.get(), nullptr);
    } while (p != nullptr && *p++ == ',');
    return action_plain;
  }
  if (kind == action_command_kind::while_stepping) {
    skip_blanks_at(&p);
    char *end = nullptr;
    // Base 0 accepts "16", "0x10" and "020" alike. A missing count, zero or a value outside 32
    // bits rejects the line; text after the number is not looked at.
    long count = std::strtol(p, &end, 0);
    if (end == p || count == 0 || count > INT32_MAX || count < INT32_MIN) {
      report_warning("'%s': bad step-count; command ignored.", line);
      return action_rejected;
    }
    // The count is stored in the tracepoint at this point, and the encoder later uses the line
    // just to switch sets.
    t->step_count = static_cast<int>(count);
    return action_while_stepping;
  }
  if (kind == action_command_kind::end)
    return action_end;
  report_warning("'%s' is not a supported tracepoint action.", line);
  return action_rejected;
}

// Clearing the vectors keeps their capacity, so the room reserved by create_collection_sets is
// reused from one tracepoint to the next.
void clear_collect_set(trace_collect_set *set)
{
  std::memset(set->register_mask, 0, sizeof set->register_mask);
  set->ranges.clear();
  set->programs.clear();
}

void collect_register(trace_collect_set *set, int regnum)
{
  if (info_verbose)
    print_paged("collect register %d\n", regnum);
  // Checked before the mask is indexed, as register numbers come from debugging information and
  // typed expressions.
  if (regnum < 0 || regnum >= static_cast<int>(8 * sizeof set->register_mask))
    report_error("Internal: register number %d too large for tracepoint", regnum);
  // Setting a bit twice changes nothing, so callers need not check whether a register has been
  // collected already. Register 10 sets 0x04 in byte 1.
  set->register_mask[regnum / 8] |= static_cast<unsigned char>(1u << (regnum % 8));
}

// A BASE_REGISTER of -1 makes START an absolute address; otherwise START is an offset from that
// register, a negative one in 32-bit two's complement, so -8 is fffffff8. The base register is
// collected too, because the bytes cannot be placed without its value.
void collect_memory(trace_collect_set *set, int base_register, std::uint32_t start,
                    std::uint32_t length)
{
  if (info_verbose)
    print_paged("(%d,%08lx,%ld)\n", base_register, static_cast<unsigned long>(start),
                static_cast<long>(length));
  set->ranges.push_back({base_register, start, start + length});
  if (base_register != -1)
    collect_register(set, base_register);
}

// Turns a variable's storage class into registers, a memory range or a program. Classes that
// cannot be collected print a message and return without an error, so the other items of the list
// still go through. SCOPE matters only for computed locations.
void collect_for_symbol(trace_collect_set *set, symbol *sym, int frame_regnum,
                        long long frame_offset, core_addr scope)
{
  const char *name = symbol_readable_name(sym);
  const auto length = static_cast<std::uint32_t>(resolve_typedef(sym->type)->length);
  switch (sym->aclass) {
  case loc_const:
    print_paged("constant %s (value %ld) will not be collected.\n", name,
                static_cast<long>(sym->value.ivalue));
    return;
  case loc_static:
    if (info_verbose)
      print_paged("LOC_STATIC %s: collect %ld bytes at %08lx.\n", name, static_cast<long>(length),
                  static_cast<unsigned long>(sym->value.address));
    collect_memory(set, -1, static_cast<std::uint32_t>(sym->value.address), length);
    return;
  case loc_register:
  case loc_regparm: {
    if (info_verbose)
      print_paged("LOC_REG[parm] %s: ", name);
    int regnum = sym->value.ivalue;
    collect_register(set, regnum);
    // A floating value longer than its register spills into the next.
    type *t = resolve_typedef(sym->type);
    // With 4-byte registers, an 8-byte floating value in register 2 collects registers 2 and 3.
    if (type_code(t) == TYPE_CODE_FLT &&
        static_cast<int>(t->length) > wyrarch_register_raw_size(current_wyrarch, regnum))
      collect_register(set, regnum + 1);
    return;
  }
  case loc_arg:
  case loc_local:
  case loc_local_arg: {
    // The symbol's offset is relative to the frame, and FRAME_OFFSET leads from the register to
    // the frame: with 16 and a symbol at -8, the range starts 8 bytes above the register's value.
    long long offset = frame_offset + sym->value.ivalue;
    if (info_verbose)
      print_paged("LOC_LOCAL %s: Collect %ld bytes at offset %08lx from frame ptr reg %d\n",
                  name, static_cast<long>(length), static_cast<unsigned long>(offset),
                  frame_regnum);
    collect_memory(set, frame_regnum, static_cast<std::uint32_t>(offset), length);
    return;
  }
  case loc_ref_arg:
    print_paged("Sorry, don't know how to do LOC_REF_ARG yet.\n");
    print_paged("       (will not collect %s)\n", name);
    return;
  case loc_regparm_addr:
    if (info_verbose)
      print_paged("LOC_REGPARM_ADDR %s: Collect %ld bytes at offset %08lx from reg %d\n", name,
                  static_cast<long>(length), 0ul, sym->value.ivalue);
    // The register holds the variable's address, so the range starts at offset 0 from it;
    // collect_memory adds the register itself to the mask.
    collect_memory(set, sym->value.ivalue, 0, length);
    return;
  case loc_basereg:
  case loc_basereg_arg:
    if (info_verbose)
      print_paged("LOC_BASEREG %s: collect %ld bytes at offset %08lx from basereg %d\n", name,
                  static_cast<long>(length), static_cast<unsigned long>(sym->value.ivalue),
                  sym->aux_value.basereg);
    collect_memory(set, sym->aux_value.basereg, static_cast<std::uint32_t>(sym->value.ivalue),
                   length);
    return;
  case loc_unresolved:
    print_paged("Don't know LOC_UNRESOLVED %s\n", name);
    return;
  case loc_optimized_out:
    print_paged("%s has been optimized out of existence.\n", name);
    return;
  case loc_computed:
  case loc_computed_arg:
    collect_computed(set, sym, scope);
    return;
  default:
    print_paged("%s: don't know symbol class %d\n", name, static_cast<int>(sym->aclass));
    return;
  }
}

void merge_collect_ranges(trace_collect_set *set)
{
  std::vector<collect_range> &r = set->ranges;
  std::sort(r.begin(), r.end(), [](const collect_range &a, const collect_range &b) {
    if (a.base_register != b.base_register)
      return a.base_register < b.base_register;
    // Absolute addresses compare unsigned, offsets from a register signed.
    if (a.base_register == 0)
      return a.start < b.start;
    return static_cast<std::int32_t>(a.start) < static_cast<std::int32_t>(b.start);
  });
  // Neighbouring ranges on the same base are joined when the hole between them is no larger than a
  // register, at the cost of collecting the hole. If that is 8 bytes, 0x100-0x104 and 0x108-0x110
  // become 0x100-0x110. Overlaps give a negative distance, which is why the difference is signed.
  const long long gap = largest_raw_register_size();
  std::size_t kept = 0;
  for (std::size_t i = 0; i < r.size(); i++) {
    if (kept > 0 && r[i].base_register == r[kept - 1].base_register &&
        static_cast<long long>(r[i].start) - static_cast<long long>(r[kept - 1].end) <= gap) {
      // The later range may lie wholly inside the kept one: 0x100-0x140 followed by 0x110-0x120
      // must still end at 0x140.
      r[kept - 1].end = std::max(r[kept - 1].end, r[i].end);
      continue;
    }
    r[kept++] = r[i];
  }
  r.resize(kept);
}

// Turns a set into the texts download_tracepoint sends, one per packet: first the register mask,
// then strings of ranges and programs. An empty set gives an empty list, which tells the caller
// that nothing follows.
std::vector<std::string> collect_set_items(const trace_collect_set *set)
{
  std::vector<std::string> items;
  int top = -1;
  for (int i = static_cast<int>(sizeof set->register_mask) - 1; i >= 0; i--)
    if (set->register_mask[i] != 0) {
      top = i;
      break;
    }
  // The highest byte in use is written first and zero bytes above it are left out. Registers 0, 1
  // and 10 set 0x03 in byte 0 and 0x04 in byte 1, giving "R0403"; with no register there is no R
  // item.
  if (top >= 0) {
    std::string mask = "R";
    char hex[3];
    for (int i = top; i >= 0; i--) {
      std::snprintf(hex, sizeof hex, "%02X", set->register_mask[i]);
      mask += hex;
    }
    if (info_verbose)
      print_paged("\nCollecting registers (mask): 0x%s\n", mask.c_str() + 1);
    items.push_back(mask);
  }

  // Ranges and programs share strings as long as they fit; a string only
  // starts from text, so no item is ever empty.
  std::string pending;
  auto flush_if_over = [&](std::size_t more) {
    if (pending.size() + more > max_item_text && !pending.empty()) {
      items.push_back(pending);
      pending.clear();
    }
  };
  if (info_verbose && !set->ranges.empty())
    print_paged("Collecting memranges: \n");
  for (const collect_range &r : set->ranges) {
    // Unsigned subtraction gives the length back even if the end wrapped around: from fffffff8 to
    // 00000000 is 8.
    const std::uint32_t length = r.end - r.start;
    if (info_verbose)
      print_paged("(%d, %08lx, %ld)\n", r.base_register, static_cast<unsigned long>(r.start),
                  static_cast<long>(length));
    // The longest text of one range: "M", three numbers of up to eight hex digits and two commas,
    // 1 + 24 + 2.
    flush_if_over(27);
    char text[64];
    // An absolute range has base -1, which prints as FFFFFFFF: four bytes at 0x1000 are
    // "MFFFFFFFF,00001000,4".
    std::snprintf(text, sizeof text, "M%X,%08lx,%lX", static_cast<unsigned>(r.base_register),
                  static_cast<unsigned long>(r.start), static_cast<unsigned long>(length));
    pending += text;
  }
  for (const owned_bytecode_buffer &program : set->programs) {
    // "X", eight digits of length and a comma make 10 characters, followed by two for each byte. A
    // program of the bytes 1, 2 and 3 becomes "X00000003,010203".
    flush_if_over(10 + 2 * static_cast<std::size_t>(program->length));
    char head[16];
    std::snprintf(head, sizeof head, "X%08X,", static_cast<unsigned>(program->length));
    pending += head;
    for (int i = 0; i < program->length; i++) {
      char hex[3];
      std::snprintf(hex, sizeof hex, "%02x", program->bytes[i]);
      pending += hex;
    }
  }
  if (!pending.empty())
    items.push_back(pending);
  return items;
}

encoded_actions encode_tracepoint_actions(tracepoint_record *t)
{
  // The sets are globals and may still hold another tracepoint's data, or half of it if an earlier
  // encoding raised.
  clear_collect_set(&hit_collection);
  clear_collect_set(&stepping_collection);
  int frame_regnum = 0;
  long long frame_offset = 0;
  // Locals and arguments are described relative to the frame, so the register and offset that
  // locate it at this address are looked up once for all lines.
  wyrarch_virtual_frame_pointer(current_wyrarch, t->address, &frame_regnum, &frame_offset);
  trace_collect_set *current = &hit_collection;

  for (const std::string &line : t->actions) {
    const char *p = line.c_str();
    skip_blanks_at(&p);
    if (*p == '\0' || *p == '#')
      continue;
    const char *item_line = p;
    const action_command_kind kind = action_command_at(&p);
    if (kind == action_command_kind::unknown)
      report_error("Bad action list item: %s", item_line);
    if (kind == action_command_kind::collect) {
      do {
        check_quit();
        skip_blanks_at(&p);
        if (strncasecmp(p, "$reg", 4) == 0) {
          for (int i = 0; i < wyrarch_num_regs(current_wyrarch); i++)
            collect_register(current, i);
          p = std::strchr(p, ',');
          continue;
        }
        if (names_register_or_block_set(p, "arg") || names_register_or_block_set(p, "loc")) {
          collect_block_symbols(current, t->address, frame_regnum, frame_offset,
                                names_register_or_block_set(p, "arg") ? 'A' : 'L');
          p = std::strchr(p, ',');
          continue;
        }
        owned_expression e = parse_expression_in_block(&p, innermost_block_at_pc(t->address), 1);
        // The first element is the outermost operator. A plain variable, register or typed memory
        // reference has a direct form as a range or mask bit, and the rest is compiled to a
        // program that the target runs.
        switch (e->elts[0].opcode) {
        case OP_VAR_VALUE:
          collect_for_symbol(current, e->elts[2].symbol, frame_regnum, frame_offset, t->address);
          break;
        case OP_REGISTER:
          if (info_verbose)
            print_paged("OP_REGISTER: ");
          collect_register(current, static_cast<int>(e->elts[1].longconst));
          break;
        case UNOP_MEMVAL: {
          // Evaluated now, in the debugger, so the address is fixed when the actions are encoded
          // and not worked out again at each hit.
          value_object *v = evaluate_parsed_expression(e.get());
          collect_memory(current, -1, static_cast<std::uint32_t>(v->location + v->offset),
                         static_cast<std::uint32_t>(resolve_typedef(v->type)->length));
          break;
        }
        default: {
          owned_bytecode_buffer program(compile_trace_collection(t->address, e.get()));
          check_collection_program(program.get(), current);
          current->programs.push_back(std::move(program));
          break;
        }
        }
      } while (p != nullptr && *p++ == ',');
    } else if (kind == action_command_kind::while_stepping) {
      current = &stepping_collection;
    } else if (kind == action_command_kind::end) {
      // Mirrors read_action_lines: an "end" inside while-stepping returns to the hit set, and any
      // other one finishes the list.
      if (current == &stepping_collection)
        current = &hit_collection;
      else
        break;
    }
  }
  // Merging must precede the conversion to text, as collect_set_items writes the ranges just as it
  // finds them.
  merge_collect_ranges(&hit_collection);
  merge_collect_ranges(&stepping_collection);
  return {collect_set_items(&hit_collection), collect_set_items(&stepping_collection)};
}

void create_collection_sets()
{
  // Reserving room up front spares the vectors repeated growth; it is not a limit, and larger sets
  // still grow.
  for (trace_collect_set *set : {&hit_collection, &stepping_collection}) {
    clear_collect_set(set);
    set->ranges.reserve(128);
    set->programs.reserve(128);
  }
}

// action_command_at looks words up among the top-level commands, so action lines can be recognised
// only after this registration has run.
void register_tracepoint_action_commands()
{
  register_top_command("actions", hc_tracepoints, actions_command,
                       "Specify the actions to be taken at a tracepoint.\n"
                       "Usage: actions [N]: the lines that follow, up to \"end\", say what\n"
                       "tracepoint N (the last one set by default) collects.");
  register_top_command("collect", hc_tracepoints, collect_at_top_level,
                       "Specify one or more data items to be collected at a tracepoint.\n"
                       "Items are expressions separated by commas, or $regs, $args and\n"
                       "$locals for every register, argument or local.  Only in an action list.");
  register_top_command("while-stepping", hc_tracepoints, stepping_at_top_level,
                       "Specify single-stepping behavior at a tracepoint.\n"
                       "Its argument is the number of instructions to step after the hit; the\n"
                       "collect lines up to its own \"end\" are collected at each step.\n"
                       "Only in an action list.");
  register_top_alias("ws", "while-stepping", hc_tracepoints, 0);
  register_top_alias("stepping", "while-stepping", hc_tracepoints, 0);
  register_top_command("end", hc_tracepoints, end_at_top_level,
                       "Ends a list of commands or actions.\n"
                       "A line holding only \"end\" closes the list being entered.");
}
