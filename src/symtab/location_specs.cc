// Decoding one location specification: *ADDRESS, [FILE:]LINE with "+" and
// "-" offsets, [FILE:]FUNCTION, quoted names, $HISTORY and $VARIABLE
// lines.  Names qualified with "::" or a Java '.' go to the compound
// rules of location_compounds.cc.

#include "symtab/location_specs.h"

#include "symtab/location_spec_parts.h"

#include "arch/arch.h"
#include "cli/completion.h"
#include "core/errors.h"
#include "core/pager.h"
#include "symtab/minsyms.h"
#include "symtab/objfiles.h"
#include "symtab/overlays.h"
#include "symtab/source_files.h"
#include "symtab/symbol_lookup.h"
#include "symtab/symbols.h"
#include "values/expression.h"
#include "values/types.h"
#include "values/value_object.h"
#include "values/values.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Turns the text of a location specification into source locations. resolve_line_spec does the
// parsing: it cuts off a trailing condition, then tries an address, a qualified name or file
// prefix, a line number and finally a single token, which is either a '$' form or a name. Each
// form has its own decoder, and the cursor is moved past the text that was used, so a caller can
// go on with what follows. parse_location_spec is the strict entry, which accepts nothing after
// the specification. Canonical names are collected only when the caller passes a list for them.
bool is_blank(char c)
{
  return c == ' ' || c == '\t';
}

const char *skip_blanks(const char *p)
{
  while (is_blank(*p))
    p++;
  return p;
}

bool is_quote_char(char c)
{
  // The null test comes first because strchr would match the terminator of the set and take the
  // end of the text for a quote.
  return c != '\0' && std::strchr(completion_quote_chars, c) != nullptr;
}

// Where a trailing condition starts: the first of the forms of " if " in
// this order, or the end of TEXT.
std::size_t condition_start(const std::string &text)
{
  // Every form needs a blank before the "if", so a name that merely contains those letters is left
  // whole. "main if x" is cut at 4, leaving "main".
  static const char *const forms[] = {" if ", "\tif ", " if\t", "\tif\t", " if(", "\tif( "};
  for (const char *form : forms) {
    std::size_t at = text.find(form);
    if (at != std::string::npos)
      return at;
  }
  return text.size();
}

void add_canonical(canonical_names *canonical, std::string text)
{
  // A null list means the caller wants no canonical names; the decoders call this without testing
  // for it.
  if (canonical != nullptr)
    canonical->push_back(std::move(text));
}

std::string file_line_name(const symtab *s, int line)
{
  // A missing symtab or file name leaves the part before the colon empty, as in ":12".
  return std::string(s != nullptr && s->filename != nullptr ? s->filename : "") + ":" +
         std::to_string(line);
}

// Line V of S, V being a history value or convenience variable that must
// be an integer (else the error NOT_INTEGER).
line_location line_of_value(value_object *v, symtab *s, const char *not_integer)
{
  // Typedefs are resolved first, so a value whose type is a typedef of an integer is accepted.
  if (type_code(resolve_typedef(v->type)) != TYPE_CODE_INT)
    report_error("%s", not_integer);
  line_location location;
  clear_line_location(&location);
  location.symtab = s;
  // Only the symtab and line are filled in. The pc stays zero, and the line table is not
  // consulted.
  location.line = integer_to_int_checked(value_to_integer(v));
  return location;
}

// The line form: N, +N, -N after an optional file.
line_location_list decode_line_number(const char *text, symtab *file, symtab *default_symtab,
                                      int default_line, canonical_names *canonical)
{
  // Symtab and line are replaced together, because an offset only makes sense against the line
  // that belongs to that file.
  if (file == nullptr && default_symtab == nullptr) {
    default_symtab = ensure_current_source_symtab();
    default_line = current_source_location().line;
  }
  const char sign = *text == '+' || *text == '-' ? *text : '\0';
  const char *digits = sign != '\0' ? text + 1 : text;
  const bool any_digits = std::isdigit(static_cast<unsigned char>(*digits)) != 0;
  // Clamped so that a huge number cannot overflow the line arithmetic.
  long long number = any_digits ? std::strtoll(digits, nullptr, 10) : 0;
  // strtoll stops at the largest long long on overflow. Cutting that to the int range here keeps
  // the sums with DEFAULT_LINE below from overflowing.
  if (number > 0x7FFFFFFF)
    number = 0x7FFFFFFF;
  long long line = number;
  if (sign == '+') {
    if (!any_digits)
      number = line = 5;
    if (file == nullptr)
      line = default_line + number;
  } else if (sign == '-') {
    if (!any_digits)
      number = 15;
    line = file == nullptr ? default_line - number : 1;
  }
  // The sum can leave the int range again, so it is clamped a second time before the cast.
  if (line > 0x7FFFFFFF)
    line = 0x7FFFFFFF;
  if (line < -0x7FFFFFFF)
    line = -0x7FFFFFFF;

  line_location location;
  clear_line_location(&location);
  location.line = static_cast<int>(line);
  symtab *s = file != nullptr ? file : default_symtab;
  int index = 0;
  int exact = 0;
  // Only the symtab of the match is used; it may be another one with the same file name. The
  // location keeps the line that was asked for, even when the nearest line with code is a later
  // one, and its pc stays zero. A line of 0 or below matches no row and leaves S in place.
  symtab *best = s != nullptr ? symtab_and_index_for_line(s, location.line, &index, &exact) : nullptr;
  location.symtab = best != nullptr ? best : s;
  // Without a file the text depends on the current default, so the canonical form spells out file
  // and line.
  if (file == nullptr)
    add_canonical(canonical, file_line_name(location.symtab, location.line));
  else
    add_canonical(canonical, "");
  return {location};
}

// One or two '$' and digits (or nothing): a value-history line.
line_location_list decode_history_line(const std::string &token, symtab *s)
{
  // "$3" asks for entry 3 and "$$2" for entry -2. The number is clamped before it is negated and
  // narrowed to int.
  const bool relative = token.size() > 1 && token[1] == '$';
  const char *digits = token.c_str() + (relative ? 2 : 1);
  long long n = *digits != '\0' ? std::strtoll(digits, nullptr, 10) : 0;
  if (n > 0x7FFFFFFF)
    n = 0x7FFFFFFF;
  return {line_of_value(value_history_entry(static_cast<int>(relative ? -n : n)), s,
                        "History values used in line specs must have integer values.")};
}

line_location_list decode_dollar(const std::string &token, symtab *file, symtab *default_symtab,
                                 int skip_prologue, canonical_names *canonical)
{
  std::size_t digits_from = token.size() > 1 && token[1] == '$' ? 2 : 1;
  // Only digits, or nothing, after the '$' signs means the value history. Anything else is first
  // tried as a program symbol, then as a minimal symbol, and only then as a convenience variable,
  // so a program name beginning with '$' wins over a variable of the same name.
  if (token.find_first_not_of("0123456789", digits_from) == std::string::npos) {
    line_location_list found = decode_history_line(token, file != nullptr ? file : default_symtab);
    add_canonical(canonical, "");
    return found;
  }
  symtab *found_in = nullptr;
  if (symbol *sym = find_symbol(token.c_str(), nullptr, var_namespace, nullptr, &found_in))
    return location_of_symbol(sym, token, nullptr, found_in, skip_prologue, canonical);
  if (minimal_symbol *m = find_minimal_symbol(token.c_str(), nullptr, nullptr))
    return location_of_minimal_symbol(m, skip_prologue, canonical);

  convenience_var *var = find_or_create_convenience_var(token.c_str() + 1);
  const line_location location =
      line_of_value(convenience_var_value(var), default_symtab,
                    "Convenience variables used in line specs must have integer values.");
  add_canonical(canonical, file_line_name(location.symtab, location.line));
  return {location};
}

line_location_list decode_name(const std::string &name, symtab *file, int skip_prologue,
                               canonical_names *canonical)
{
  // The lookup starts in the static block of the named file, or in the block of the selected frame
  // when no file was named. A named file without such a block leaves the scope null.
  const block *scope = nullptr;
  if (file != nullptr && file->blockvector != nullptr &&
      file->blockvector->nblocks > static_block_index)
    scope = file->blockvector->blocks[static_block_index];
  else if (file == nullptr)
    scope = expression_env.selected_frame_block(nullptr);
  symtab *found_in = nullptr;
  if (symbol *sym = find_symbol(name.c_str(), scope, var_namespace, nullptr, &found_in))
    return location_of_symbol(sym, name, file, found_in, skip_prologue, canonical);
  // Minimal symbols come second, so a function with full symbols is found through those first.
  if (minimal_symbol *m = find_minimal_symbol(name.c_str(), nullptr, nullptr))
    return location_of_minimal_symbol(m, skip_prologue, canonical);
  // This message appears only when all three kinds of symbol table are missing; if any is loaded,
  // the name itself is reported.
  if (!any_symtabs_loaded() && !any_psymtabs_loaded() && !any_minimal_symbols_loaded())
    report_error("No symbol table is loaded.  Use the \"file\" command.");
  report_error("Function \"%s\" not defined.", name.c_str());
}

}  // namespace

line_location_list location_of_symbol(symbol *sym, const std::string &name, symtab *file,
                                      symtab *found_in, int skip_prologue,
                                      canonical_names *canonical)
{
  // Functions resolve to their code. Any other symbol resolves to the line of its declaration, and
  // is refused when SKIP_PROLOGUE asks for a place in code.
  if (sym->aclass == loc_block) {
    line_location location = function_start_location(sym, skip_prologue);
    std::string canonical_name;
    // A file-static function is found again only through its file.
    if (file == nullptr && found_in != nullptr && found_in->blockvector != nullptr &&
        found_in->blockvector->nblocks > static_block_index &&
        find_symbol_in_block(found_in->blockvector->blocks[static_block_index], name.c_str(),
                             nullptr, var_namespace) == sym)
      canonical_name = std::string(found_in->filename) + ":" + name;
    // The canonical name is "FILE:NAME" only when the static block of FOUND_IN yields this very
    // symbol and the user gave no file; otherwise the entry is empty.
    add_canonical(canonical, std::move(canonical_name));
    return {location};
  }
  if (skip_prologue)
    report_error("\"%s\" is not a function", name.c_str());
  // A symbol line of 0 means the line was not recorded.
  if (sym->line == 0)
    report_error("Line number not known for symbol \"%s\"", name.c_str());
  line_location location;
  clear_line_location(&location);
  location.symtab = found_in;
  location.line = sym->line;
  add_canonical(canonical, "");
  return {location};
}

line_location_list location_of_minimal_symbol(minimal_symbol *m, int skip_prologue,
                                              canonical_names *canonical)
{
  line_location location = line_location_for_pc_in_section(msymbol_address(m), nullptr, 0);
  // The lookup was given no section, so the symbol's own one is filled in afterwards.
  location.section = m->the_kaz_section;
  // Only the pc moves past the prologue; symtab and line stay those found for the symbol's
  // address.
  if (skip_prologue) {
    location.pc += wyrarch_function_start_offset(current_wyrarch);
    location.pc = wyrarch_skip_prologue(current_wyrarch, location.pc);
  }
  add_canonical(canonical, "");
  return {location};
}

// Finds C outside quotes, parentheses and angle brackets, or returns null: for ',' in "f(a,b),g"
// the answer is the comma at 6, not the one at 3. Both bracket kinds share one depth counter, and
// a closing one at depth 0 is ignored. Inside quotes a backslash protects the next character.
const char *find_toplevel_char(const char *text, char c)
{
  char quote = '\0';
  int depth = 0;
  for (const char *p = text; *p != '\0'; p++) {
    if (quote != '\0') {
      if (*p == '\\' && p[1] != '\0')
        p++;
      else if (*p == quote)
        quote = '\0';
      continue;
    }
    // Tested before the nesting is updated, so an opening bracket can itself be the character
    // searched for.
    if (*p == c && depth == 0)
      return p;
    if (*p == '"' || *p == '\'')
      quote = *p;
    else if (*p == '(' || *p == '<')
      depth++;
    else if ((*p == ')' || *p == '>') && depth > 0)
      depth--;
  }
  return nullptr;
}

// On success *CURSOR is past the specification and the blanks after it, which leaves it at a
// comma, a condition or the end. DEFAULT_LINE counts only together with DEFAULT_SYMTAB: when that
// is null, both are taken from the current source location.
line_location_list resolve_line_spec(const char **cursor, int skip_prologue,
                                     symtab *default_symtab, int default_line,
                                     canonical_names *canonical)
{
  if (default_symtab == nullptr) {
    line_location current = current_source_location();
    default_symtab = current.symtab;
    default_line = current.line;
  }
  const char *start = *cursor;

  // The specification proper ends where a condition begins; the scans
  // below work on that part only.
  const std::string whole(start);
  // SPEC is a prefix of the caller's text, so an offset in it is also an offset from START. The
  // cursor updates below rely on this.
  const std::string spec = whole.substr(0, condition_start(whole));

  if (spec[0] == '*') {
    const char *p = spec.c_str() + 1;
    core_addr pc = eval_text_as_address_advancing(&p);
    *cursor = skip_blanks(start + (p - spec.c_str()));
    line_location location = line_location_for_pc(pc, 0);
    // The lookup answers with the start of the line that holds the address, so the exact address
    // asked for is put back.
    location.pc = pc;
    location.section = overlay_section_at_pc(pc);
    add_canonical(canonical, "");
    return {location};
  }

  const char *s = spec.c_str();
  const bool single_quoted = is_quote_char(s[0]);
  // A closing parenthesis after an opening one marks an argument list. Such text is not split at
  // ':' or '.', so "A::f(int)" reaches decode_name as one token.
  const char *open_paren = std::strchr(s, '(');
  const char *paren_end = open_paren != nullptr ? std::strrchr(open_paren, ')') : nullptr;

  // The first half: up to the top-level comma, at most.
  const char *comma = find_toplevel_char(s, ',');
  const std::size_t half_length = comma != nullptr ? static_cast<std::size_t>(comma - s) : spec.size();
  const std::string half = spec.substr(0, half_length);
  const char *h = half.c_str();
  const bool double_quoted = h[0] == '"';
  const char *p = double_quoted ? h + 1 : h;
  // Stops at the character that ends the first part: "::", the last ':', a tab, or a blank outside
  // double quotes. An earlier single ':' is passed over, so "c:/a.c:12" stops at the colon before
  // 12.
  for (; *p != '\0'; p++) {
    if (*p == '<') {
      const char *end = template_args_end(p);
      if (end == nullptr)
        report_error("malformed template specification in command");
      p = end;
      // Leaves at once, because the loop's own step would go past the terminator.
      if (*p == '\0')
        break;
    }
    if (*p == '\t' || (*p == ':' && (p[1] == ':' || std::strchr(p + 1, ':') == nullptr)) ||
        (*p == ' ' && !double_quoted))
      break;
    // A '.' counts as a separator only when no ':' follows, which keeps "a.c:12" a file and line.
    // For "pkg.Cls.run" the scan jumps to the last '.', at 7, so the first prefix tried is
    // "pkg.Cls".
    if (*p == '.' && std::strchr(p, ':') == nullptr) {
      p = std::strrchr(p, '.');
      break;
    }
  }
  const char *stop = p;
  std::size_t separator = static_cast<std::size_t>(stop - h);

  symtab *file = nullptr;
  std::size_t pos = 0;
  if ((*stop == ':' || *stop == '.') && paren_end == nullptr) {
    std::size_t name_start = single_quoted ? 1 : 0;
    if (*stop == '.' || stop[1] == ':') {
      // The qualified name ends at the top-level comma: what follows is
      // the caller's second half.
      line_location_list found = decode_compound(half, name_start, separator, skip_prologue,
                                                 canonical, &pos);
      *cursor = skip_blanks(start + pos);
      return found;
    }
    // Blanks between the file name and the colon can occur after a double-quoted name. For
    // "\"a.c\" :12" the end moves back from 6 to 5, and the closing quote is then dropped to leave
    // a.c.
    std::size_t name_end = separator;
    while (name_end > name_start && is_blank(spec[name_end - 1]))
      name_end--;
    std::size_t from = double_quoted ? 1 : name_start;
    std::string file_name = spec.substr(from, name_end > from ? name_end - from : 0);
    if (double_quoted && !file_name.empty() && file_name.back() == '"')
      file_name.pop_back();
    file = find_symtab_by_file_name(file_name.c_str());
    if (file == nullptr) {
      if (any_symtabs_loaded() || any_psymtabs_loaded())
        report_error("No source file named %s.", file_name.c_str());
      report_error("No symbol table is loaded.  Use the \"file\" command.");
    }
    pos = static_cast<std::size_t>(skip_blanks(s + separator + 1) - s);
  }

  // Line numbers.
  const char *q = s + pos;
  // A sign alone is enough for the line form, and decode_line_number supplies its default offset.
  if (*q == '+' || *q == '-')
    q++;
  while (std::isdigit(static_cast<unsigned char>(*q)))
    q++;
  // Digits must be followed by a blank, a comma or the end; "12abc" is therefore treated as a
  // name.
  if (q != s + pos && (*q == '\0' || is_blank(*q) || *q == ',')) {
    line_location_list found =
        decode_line_number(s + pos, file, default_symtab, default_line, canonical);
    *cursor = skip_blanks(start + (q - s));
    return found;
  }

  // One token: a name or a '$' form.
  const char *token_start = s + pos;
  const char *token_end;
  if (token_start[0] == '$')
    token_end = skip_word_honouring_quotes(token_start + (token_start[1] == '$' ? 2 : 1));
  else if (single_quoted && file == nullptr) {
    token_end = skip_word_honouring_quotes(token_start);
    // Rejects a word without its closing quote, including a lone quote with nothing after it.
    if (token_end == token_start || token_end[-1] != '\'' || token_end == token_start + 1)
      report_error("Unmatched single quote.");
  } else if (paren_end != nullptr)
    token_end = paren_end + 1;
  else
    token_end = skip_word_honouring_quotes(token_start);
  if (token_end < token_start)
    token_end = token_start;
  std::string token(token_start, static_cast<std::size_t>(token_end - token_start));
  // The quotes are removed only from the token. The cursor is still advanced by the length
  // including them.
  if (token.size() >= 2 && is_quote_char(token.front()) && token.back() == token.front())
    token = token.substr(1, token.size() - 2);
  *cursor = skip_blanks(start + (token_end - s));
  if (token.empty())
    report_error("Junk at end of line specification: %s", token_start);
  if (token[0] == '$')
    return decode_dollar(token, file, default_symtab, skip_prologue, canonical);
  return decode_name(token, file, skip_prologue, canonical);
}

// The whole text must be one specification. For "main if x" the cursor stops at "if x", which is
// reported as junk. The null default makes line offsets count from the current source location.
line_location_list parse_location_spec(const char *text, int skip_prologue)
{
  if (text == nullptr)
    report_error("Empty line specification.");
  const char *p = text;
  line_location_list found = resolve_line_spec(&p, skip_prologue, nullptr, 0, nullptr);
  if (*p != '\0')
    report_error("Junk at end of line specification: %s", p);
  return found;
}

line_location_list decode_location_with_default(const char *text, int skip_prologue)
{
  // Catches empty text here, which would otherwise be reported as junk by the parser.
  if (text == nullptr || *text == '\0')
    report_error("Empty line specification.");
  return parse_location_spec(text, skip_prologue);
}

void print_location_file_lines(const line_location_list &locations)
{
  // A location without a symtab is still listed, with an empty file name.
  for (const line_location &location : locations)
    print_paged("file: \"%s\", line number: %d\n",
                location.symtab != nullptr ? location.symtab->filename : "", location.line);
}
