// Scheme values: a word of type "SCM" decoded by its tag (fixnums,
// characters, the interpreter's immediate symbols, environment references)
// and heap cells walked in the program's memory (pairs and lists,
// closures, symbols, strings, vectors, primitive procedures).  Damaged
// heaps end in "..." or an error: depth and counts are bounded, and a
// list that runs into itself stops.

#include "languages/c_printers.h"
#include "languages/languages.h"
#include "languages/scheme.h"

#include "core/errors.h"
#include "core/pager.h"
#include "core/ui_file.h"
#include "values/print_settings.h"
#include "values/target_integers.h"
#include "values/types.h"
#include "values/value_environment.h"
#include "values/value_object.h"
#include "values/value_print.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Turns the bytes of a value into one word and prints that word by recursion. scm_print_word
// follows global locations, prints fixnums itself and sends other words to print_immediate or
// print_cell; print_cell picks the form from the tag in the car and comes back to scm_print_word
// for members. The recurse argument carries the depth through these calls and is held against this
// bound, while elements_limit bounds the length of lists, strings and vectors.
constexpr int max_list_depth = 6;

// The position in this table is the number encoded in the word, so the order is fixed: 0x2004 >> 9
// is 16, which is "#f".
constexpr const char *immediate_symbols[] = {
    "and",    "begin",  "case", "cond",   "do",     "if",
    "lambda", "let",    "let*", "letrec", "or",     "quote",
    "set!",   "define", "apply", "call-with-current-continuation",
    "#f",     "#t",     "#<undefined>", "#<eof>", "()", "#<unspecified>"};

std::int64_t car_of(std::int64_t cell)
{
  return scheme_get_field(cell, 0);
}

std::int64_t cdr_of(std::int64_t cell)
{
  return scheme_get_field(cell, 1);
}

const char *hex_of(std::int64_t word)
{
  return address_hex_short(static_cast<core_addr>(word));
}

// A cell's car shows its kind: even, or a global location, is a pair.
bool is_pair_car(std::int64_t car)
{
  return (car & 1) == 0 || (car & 7) == 1;
}

bool is_cell_word(std::int64_t word)
{
  // Accepts the low three bits 0 (a cell) and 1 (a global location); fixnums and immediates have
  // one of the two tested bits set.
  return (word & 6) == 0;
}

void print_unknown(const char *kind, std::int64_t word, ui_file *stream)
{
  print_paged_to(stream, "#<unknown-%s", kind);
  // Only a word aligned to the size of an SCM can be a cell's address, so the two fields are read
  // and shown just for those. With 8-byte words, 0x1004 is printed without them.
  if (word % static_cast<std::int64_t>(builtin_type_scm->length) == 0)
    print_paged_to(stream, " (0x%lx . 0x%lx) @", static_cast<unsigned long>(car_of(word)),
                   static_cast<unsigned long>(cdr_of(word)));
  print_paged_to(stream, " 0x%s>", hex_of(word));
}

// The bytes of a symbol's or string's characters: at most LIMIT of them,
// read 64 at a time.
std::string characters_at(std::int64_t address, std::int64_t length, std::int64_t limit)
{
  std::string out;
  // A length of zero gives an empty string with no read. For 150 wanted characters the reads are
  // 64, 64 and 22.
  const std::int64_t wanted = std::min(length, limit);
  char chunk[64];
  while (static_cast<std::int64_t>(out.size()) < wanted) {
    const int n = static_cast<int>(std::min<std::int64_t>(64, wanted - static_cast<std::int64_t>(out.size())));
    program_access.read_memory(static_cast<core_addr>(address) + out.size(), chunk, n);
    out.append(chunk, static_cast<std::size_t>(n));
  }
  return out;
}

std::int64_t elements_limit()
{
  // A setting of 0 means no limit.
  return print_elements_limit == 0 ? INT64_MAX : static_cast<std::int64_t>(print_elements_limit);
}

// Prints the members without brackets, which the caller writes. CELL must already be known to be a
// pair, since its car is read at once.
void print_list(std::int64_t cell, ui_file *stream, int format, int deref_ref, int recurse,
                int pretty)
{
  if (recurse > max_list_depth) {
    fputs_paged("...", stream);
    return;
  }
  // Members get the same depth as the list; print_cell adds one when it opens a nested list.
  scm_print_word(car_of(cell), stream, format, deref_ref, recurse, pretty);
  // A list that comes back to a cell already passed would never end: the
  // second walker, at half speed, meets the first then.
  std::int64_t slow = cell;
  // Counts the members after the first, which is already printed.
  std::int64_t members = 0;
  std::int64_t tail = cdr_of(cell);
  // The tag is tested before the car is fetched, so a fixnum or immediate tail is never used as an
  // address.
  while (is_cell_word(tail) && is_pair_car(car_of(tail))) {
    check_quit();
    // The count goes up before its parity is tested, so slow moves on each second turn. For a cell
    // A leading to B and back to A, A B A B is printed; on the fourth turn slow and tail are both
    // A and the walk stops.
    if (members++ >= elements_limit() || (members % 2 == 0 && (slow = cdr_of(slow)) == tail)) {
      fputs_paged(" ...", stream);
      return;
    }
    fputs_paged(" ", stream);
    scm_print_word(car_of(tail), stream, format, deref_ref, recurse, pretty);
    tail = cdr_of(tail);
  }
  // A tail of scm_false ends the list silently; another is shown after a dot, as in (1 . 2).
  if (tail != scm_false) {
    fputs_paged(" . ", stream);
    scm_print_word(tail, stream, format, deref_ref, recurse, pretty);
  }
}

void print_immediate(std::int64_t word, ui_file *stream)
{
  if ((word & 0xff) == 0xf4) {
    // The character code sits above the tag byte: 0x41f4 prints character 0x41.
    active_language->printchar(static_cast<int>((word >> 8) & 0xff), stream);
  } else if ((word & 0x87) == 4 && (word >> 9) >= 0 &&
             (word >> 9) < static_cast<std::int64_t>(std::size(immediate_symbols))) {
    fputs_paged(immediate_symbols[word >> 9], stream);
  } else if ((word & 0xff) == 0xfc) {
    // Bits 8 to 18 hold the first number, bit 19 chooses the sign and the rest is the second
    // number: 0x3002fc prints #@2+3 and 0x3802fc prints #@2-3.
    print_paged_to(stream, "#@%ld%c%ld", static_cast<long>((word >> 8) & 0x7ff),
                   (word & (1 << 19)) != 0 ? '-' : '+', static_cast<long>(word >> 20));
  } else {
    print_unknown("immediate", word, stream);
  }
}

void print_string_cell(std::int64_t length, std::int64_t characters_address, ui_file *stream)
{
  const std::int64_t limit = elements_limit();
  const std::string text = characters_at(characters_address, length, limit);
  fputs_paged("\"", stream);
  for (char c : text) {
    // Quotes and backslashes are escaped so that the closing quote stays unambiguous.
    if (c == '"' || c == '\\')
      fputs_paged("\\", stream);
    print_paged_to(stream, "%c", c);
  }
  // The dots go inside the quotes: "abc" with a limit of 2 prints as "ab...".
  fputs_paged(length > limit ? "...\"" : "\"", stream);
}

void print_vector_cell(std::int64_t length, std::int64_t elements, ui_file *stream, int format,
                       int deref_ref, int recurse, int pretty)
{
  fputs_paged("#(", stream);
  const std::int64_t shown = std::min(length, elements_limit());
  for (std::int64_t i = 0; i < shown; i++) {
    check_quit();
    if (i > 0)
      fputs_paged(" ", stream);
    // The added depth stops a vector that contains itself, through the check in print_cell.
    scm_print_word(scheme_get_field(elements, static_cast<int>(i)), stream, format, deref_ref,
                   recurse + 1, pretty);
  }
  if (shown < length)
    fputs_paged(" ...", stream);
  fputs_paged(")", stream);
}

void print_cell(std::int64_t word, ui_file *stream, int format, int deref_ref, int recurse,
                int pretty)
{
  const std::int64_t car = car_of(word);
  const int kind = static_cast<int>(car & 0x7f);
  // This test has to precede the list case at the end, which also takes cars with tag 1.
  // Subtracting 1 removes the tag and leaves the cell's address.
  if ((car & 7) == 1 && scheme_get_field(car - 1, 1) == 0) {
    print_paged_to(stream, "#<latte ??? #X%s>", hex_of(word));
  } else if ((car & 7) == 3) {
    fputs_paged("#<CLOSURE ", stream);
    // Taking 3 off the car removes the closure tag; the car of the cell found there is printed as
    // a list.
    print_list(car_of(car - 3), stream, format, deref_ref, recurse + 1, pretty);
    fputs_paged(">", stream);
  } else if (kind == 5 || kind == 7) {
    // The length is 24 bits above the tag byte: a car of 0x305 is kind 5 with three characters.
    const std::int64_t length = (car >> 8) & 0xffffff;
    // Never more than the limit and one more character are read.
    const std::string text =
        characters_at(cdr_of(word), length, std::min(length, elements_limit() + 1));
    fputs_paged(text.c_str(), stream);
  } else if (kind == 13) {
    print_string_cell((car >> 8) & 0xffffff, cdr_of(word), stream);
  } else if (kind == 21) {
    // print_list checks the depth itself, but print_vector_cell does not, so it is checked here.
    if (recurse > max_list_depth)
      fputs_paged("...", stream);
    else
      print_vector_cell((car >> 8) & 0xffffff, cdr_of(word), stream, format, deref_ref, recurse,
                        pretty);
  } else if (kind >= 85 && kind <= 125 && (kind % 8 == 5 || kind % 8 == 7)) {
    // This range must be tested before the general 5 and 7 endings below, which would report these
    // cells as unknown.
    print_paged_to(stream, "#<primitive-procedure #%d>", static_cast<int>(car >> 8));
  } else if ((kind & 7) == 5 || (kind & 7) == 7) {
    print_unknown("type", word, stream);
  } else {
    fputs_paged("(", stream);
    print_list(word, stream, format, deref_ref, recurse + 1, pretty);
    fputs_paged(")", stream);
  }
}

}  // namespace

void scm_print_word(std::int64_t word, ui_file *stream, int format, int deref_ref, int recurse,
                    int pretty)
{
  // A global location holds the value in its cell; a chain of them is
  // followed as far as a list is deep.
  for (int hops = 0; (word & 7) == 1; hops++) {
    if (hops > max_list_depth) {
      fputs_paged("...", stream);
      return;
    }
    // The tag 1 is subtracted to get the address of the cell.
    word = car_of(word - 1);
  }
  switch (word & 7) {
  case 2:
  case 6:
    // Tags 2 and 6 share the low bits 10, and the third bit already belongs to the number: 22 has
    // tag 6 and prints 5. The shift keeps the sign, so -2 prints -1.
    print_integer_in_format(stream, format != 0 ? format : 'd', 0, word >> 2);
    return;
  case 4:
    print_immediate(word, stream);
    return;
  case 0:
    print_cell(word, stream, format, deref_ref, recurse, pretty);
    return;
  default:
    // Tags 3, 5 and 7 arrive here; the loop above has already resolved tag 1.
    print_unknown("immediate", word, stream);
    return;
  }
}

int scm_print_typed_value(type *t, const char *contents, int embedded_offset, core_addr address,
                          ui_file *stream, int format, int deref_ref, int recurse, int pretty)
{
  if (!is_scheme_value_type(t))
    return c_val_print(t, contents + embedded_offset, 0, address, stream, format, deref_ref,
                       recurse, pretty);
  // The embedded offset is applied to the pointer, and the bytes are sign-extended so that a
  // negative fixnum stays negative.
  const std::int64_t word =
      target_bytes_to_signed(contents + embedded_offset, static_cast<int>(t->length));
  scm_print_word(word, stream, format, deref_ref, recurse, pretty);
  stream_flush(stream);
  return 0;
}

int scm_print_value(value_object *v, ui_file *stream, int format, int pretty)
{
  const char *contents = reinterpret_cast<const char *>(value_contents_all(v));
  // A top-level value starts at depth 0, with its address built from its location plus its offset.
  return print_typed_contents(v->type, contents, v->embedded_offset,
                              v->location + static_cast<core_addr>(v->offset), stream, format, 1,
                              0, pretty);
}
