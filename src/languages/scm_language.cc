// The language "scheme": its record and the "SCM" type, the words' integer
// meaning by their tags, the literal printers, and the two elements of its
// own, a name looked up in the interpreter's environment and a string the
// interpreter evaluates, both by calling functions of the program.

#include "languages/scheme.h"
#include "languages/c_grammar.h"
#include "languages/c_printers.h"
#include "languages/languages.h"

#include "arch/arch.h"
#include "core/errors.h"
#include "core/pager.h"
#include "values/builtin_types.h"
#include "values/evaluate.h"
#include "values/expression.h"
#include "values/inferior_calls.h"
#include "values/symbol_classes.h"
#include "values/target_integers.h"
#include "values/types.h"
#include "values/value_environment.h"
#include "values/value_object.h"

#include <cstring>
#include <string>
#include <vector>

// Adds Scheme to the debugger through a record of callbacks that init_scheme_language registers.
// Its evaluator handles two opcodes itself, a name and a string to evaluate, and leaves the others
// to evaluate_standard. For both, the text is copied into the program's memory and an interpreter
// function is called there, so evaluation runs code in the program. Reading cells and building
// word values depend on builtin_type_scm, which is null until init_scheme_language creates it.
type *builtin_type_scm;
const char *(*scheme_current_source_name)() = nullptr;

namespace {

const language_definition scheme_language_definition = [] {
  // Starts from a zeroed record, so a member not assigned below is null or 0.
  language_definition record{};
  record.name = "scheme";
  record.id = language_scheme;
  record.builtin_types = c_builtin_types;
  record.range_check_default = check_off;
  record.type_check_default = check_off;
  record.case_sensitivity_default = case_off;
  record.parse = scm_parse_expression;
  record.parse_error = c_report_parse_error;
  record.evaluate = scheme_evaluate;
  record.printchar = scheme_printchar;
  record.printstr = scheme_printstr;
  // No emitter or fundamental types of its own: C's serve.
  record.emit_char = c_emit_quoted_char;
  record.create_fundamental_type = c_make_fundamental_type;
  record.print_type = c_print_type_declaration;
  record.val_print = scm_print_typed_value;
  record.value_print = scm_print_value;
  record.binary_format = {"", "", "", ""};
  // Numbers carry Scheme's radix prefixes: 8 prints as #o10 in octal and 255 as #xFF in
  // hexadecimal.
  record.octal_format = {"#o%lo", "#o", "o", ""};
  record.decimal_format = {"%ld", "", "d", ""};
  record.hex_format = {"#x%lX", "#X", "X", ""};
  record.operator_table = nullptr;
  record.c_like_arrays = 1;
  record.string_first_index = 0;
  // Stores the address of the variable rather than the type, since this record is built during
  // static initialization.
  record.string_char_type = &builtin_type_char;
  record.magic = language_magic;
  return record;
}();

int scm_length()
{
  return static_cast<int>(builtin_type_scm->length);
}

value_object *scm_value(std::int64_t word)
{
  return value_from_integer(builtin_type_scm, word);
}

// LENGTH bytes of TEXT written into memory the program allocates, with a
// NUL after them when TERMINATED.
core_addr text_in_program(const char *text, int length, bool terminated)
{
  // The terminator is counted in the size before the allocation. An empty text without one gives
  // size 0, and the write is then skipped.
  const int size = length + (terminated ? 1 : 0);
  const core_addr address = allocate_in_inferior_as_address(size);
  std::vector<char> bytes(text, text + length);
  if (terminated)
    bytes.push_back('\0');
  if (size > 0)
    program_access.write_memory(address, bytes.data(), size);
  return address;
}

// The text of the string group at *POS, which moves past the group.
std::string string_group(parsed_expression *exp, int *pos)
{
  // The length is stored next to the opcode and the text follows it. Building the string from that
  // count keeps a NUL inside the text.
  const std::int64_t length = exp->elts[*pos + 1].longconst;
  std::string text(exp->elts[*pos + 2].string, static_cast<std::size_t>(length));
  *pos += 4 + static_cast<int>(string_text_cells(length));
  return text;
}

}  // namespace

bool is_scheme_value_type(type *t)
{
  // Tests the type as given, without resolving typedefs: it must itself be an integer type named
  // SCM.
  return t != nullptr && type_code(t) == TYPE_CODE_INT && type_name(t) != nullptr &&
         std::strcmp(type_name(t), "SCM") == 0;
}

std::int64_t scheme_get_field(std::int64_t address, int index)
{
  const int length = scm_length();
  // Holds a word of up to eight bytes. Index 1 with an 8-byte word reads from ADDRESS + 8; a
  // 4-byte word is widened with its sign.
  unsigned char word[8] = {};
  program_access.read_memory(static_cast<core_addr>(address + static_cast<std::int64_t>(index) * length),
                             word, length);
  return target_bytes_to_signed(word, length);
}

std::int64_t scheme_unpack(type *t, const void *bytes, int context)
{
  if (!is_scheme_value_type(t))
    return unpack_long(t, bytes);
  const std::int64_t word = target_bytes_to_signed(bytes, static_cast<int>(t->length));
  // Decided before the tags are looked at, so the fixnum 0 is true here, as Scheme has it.
  if (context == TYPE_CODE_BOOL)
    return word == scm_false ? 0 : 1;
  // The low three bits select the kind. A fixnum has 2 in its low two bits, so both 2 and 6 occur:
  // 4 is stored as 18 (tag 2) and 5 as 22 (tag 6), and shifting right by two gives the number
  // back, sign included.
  switch (word & 7) {
  case 2:
  case 6:
    return word >> 2;
  case 4:
    // A character has 0xf4 in its low byte and its code in the next: 0x41f4 gives 65.
    if ((word & 0xff) == 0xf4)
      return (word >> 8) & 0xff;
    if (word == scm_false)
      return 0;
    if (word == scm_true)
      return 1;
    // Other words with this tag have no integer meaning. The call must not return, or control
    // would reach the default case.
    report_error("Value can't be converted to integer.");
  default:
    // Words with the remaining tags are passed through unchanged.
    return word;
  }
}

void scheme_printchar(int c, ui_file *stream)
{
  // The letter a prints as #\a.
  print_paged_to(stream, "#\\%c", c);
}

void scheme_printstr(ui_file *stream, const char *bytes, unsigned length, int width,
                     int force_ellipses)
{
  (void)width;
  (void)force_ellipses;
  // The bytes may hold no NUL: never more than LENGTH of them.
  const std::size_t count = strnlen(bytes, length);
  print_paged_to(stream, "\"%.*s\"", static_cast<int>(count), bytes);
}

bool scheme_in_eval_c()
{
  // Both the hook and the name it returns may be null; either leaves the length 0 and the answer
  // false.
  const char *name = scheme_current_source_name != nullptr ? scheme_current_source_name() : nullptr;
  const std::size_t length = name != nullptr ? std::strlen(name) : 0;
  // Compares just the last six characters, so a path such as libguile/eval.c matches. The length
  // test keeps the pointer from going before the start of the name.
  return length > 5 && std::strcmp(name + length - 6, "eval.c") == 0;
}

value_object *scheme_lookup_name(const char *name, int length)
{
  // No NUL is needed, because the length is passed to the interpreter function as its own
  // argument.
  const core_addr text = text_in_program(name, length, false);
  value_object *environment = nullptr;
  // Inside the evaluator's own source, the variable env of the current block supplies the
  // environment to search. Elsewhere, or if it is not found, #f is passed instead.
  if (scheme_in_eval_c()) {
    if (symbol *env = grammar_symbols.find("env", expression_context_block, var_namespace,
                                           nullptr, nullptr))
      environment = value_env.symbol_value(env, nullptr);
  }
  if (environment == nullptr)
    environment = scm_value(scm_false);
  value_object *args[3] = {value_from_integer(builtin_type_long, static_cast<std::int64_t>(text)),
                           value_from_integer(builtin_type_int, length), environment};
  value_object *found =
      call_function_in_inferior(find_inferior_function("scm_lookup_cstr"), 3, args);
  // A nonzero result is the address of the word that holds the variable's value, so the value is
  // read from there. Zero means that the interpreter does not know the name, and the program's
  // ordinary symbols are tried next.
  if (value_to_integer(found) != 0)
    return value_at_address(builtin_type_scm, value_to_address(found), nullptr);
  const std::string text_name(name, static_cast<std::size_t>(length));
  if (symbol *sym = grammar_symbols.find(text_name.c_str(), expression_context_block,
                                         var_namespace, nullptr, nullptr)) {
    if (value_object *v = value_env.symbol_value(sym, nullptr))
      return v;
  }
  report_error("No symbol \"%s\" in current context.", text_name.c_str());
}

value_object *scheme_evaluate_string(const char *text, int length)
{
  // scm_evstr receives only an address, so the text must end with a NUL.
  const core_addr address = text_in_program(text, length, true);
  value_object *arg = value_from_integer(builtin_type_long, static_cast<std::int64_t>(address));
  return call_function_in_inferior(find_inferior_function("scm_evstr"), 1, &arg);
}

value_object *scheme_evaluate(type *expect_type, parsed_expression *exp, int *pos, int eval_mode)
{
  const int opcode = exp->elts[*pos].opcode;
  // The opcode is read without moving *POS, so evaluate_standard still starts at the beginning of
  // the expression.
  if (opcode != OP_LANGUAGE_94 && opcode != OP_LANGUAGE_95)
    return evaluate_standard(expect_type, exp, pos, eval_mode);
  // Taken out before the mode is checked, because *POS must pass the group even when evaluation is
  // skipped. The skipped case returns a placeholder 1 and calls nothing in the program.
  const std::string text = string_group(exp, pos);
  if (eval_mode == eval_skip_over)
    return value_from_integer(builtin_type_long, 1);
  if (opcode == OP_LANGUAGE_94)
    return scheme_lookup_name(text.data(), static_cast<int>(text.size()));
  return scheme_evaluate_string(text.data(), static_cast<int>(text.size()));
}

void init_scheme_language()
{
  // The word is as wide as the architecture's long, 8 bytes for a 64-bit long, as read from the
  // current architecture at this moment.
  builtin_type_scm =
      create_type(TYPE_CODE_INT, wyrarch_long_bit(current_wyrarch) / 8, 0, "SCM", nullptr);
  register_language_definition(&scheme_language_definition);
}
