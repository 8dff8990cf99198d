// Qualified names in location specifications: CLASS::METHOD (with the
// overload menu when several methods answer), NAMESPACE::NAME, "::NAME"
// in the global scope and Java's PACKAGE.CLASS.METHOD.  The longest
// prefix that names a class wins; a namespace is only part of a name.

#include "symtab/location_spec_parts.h"

#include "cli/completion.h"
#include "core/errors.h"
#include "core/names.h"
#include "symtab/symbol_lookup.h"
#include "symtab/symbols.h"
#include "values/cxx_abi.h"
#include "values/expression.h"
#include "values/types.h"
#include "values/value_operations.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

// Resolves a qualified name to source locations by trying ever longer prefixes of it as a class.
// decode_compound extends the prefix one "::" at a time, and the first prefix that names a struct
// or union sends the rest to decode_method, which gathers the matching functions and answers with
// one location, the overload menu or an error. When no prefix is a class, the whole name is looked
// up as an ordinary symbol. Either way the consumed count tells the caller how much of the text
// the name took. Failed lookups leave through report_with_hint, which does not return.
bool is_blank(char c)
{
  return c == ' ' || c == '\t';
}

bool is_quote_char(char c)
{
  // strchr also finds the terminator of the set, so without the first test the end of the text
  // would count as a quote.
  return c != '\0' && std::strchr(completion_quote_chars, c) != nullptr;
}

std::size_t skip_blanks(const std::string &text, std::size_t pos)
{
  while (pos < text.size() && is_blank(text[pos]))
    pos++;
  return pos;
}

// The errors that suggest completing the name instead.
[[noreturn]] void report_with_hint(const std::string &typed, const std::string &message)
{
  // The hint prints a leading quote of its own, so the ones already typed are dropped first.
  std::size_t from = 0;
  while (from < typed.size() && typed[from] == '\'')
    from++;
  const std::string shown = typed.substr(from);
  report_error("%sHint: try '%s<TAB> or '%s<ESC-?>\n(Note leading single quote.)", message.c_str(),
               shown.c_str(), shown.c_str());
}

std::string formatted(const char *format, const char *a, const char *b = nullptr)
{
  // The first call only measures. The second also writes a terminator, which lands on the string's
  // own closing null, hence size() + 1. A failed measurement gives an empty string.
  int n = std::snprintf(nullptr, 0, format, a, b);
  std::string out(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
  std::snprintf(out.data(), out.size() + 1, format, a, b);
  return out;
}

// The physical name of variant J of method list I, completed for a stub.
std::string variant_physname(type *class_type, int i, int j)
{
  const method_variant &variant = type_cplus(class_type)->fn_fieldlists[i].variants[j];
  if (!variant.is_stub)
    return variant.physname != nullptr ? variant.physname : "";
  // The pointer owns the built name and releases it with free once it has been copied into the
  // result. A null becomes an empty name, for which function_named finds no symbol.
  std::unique_ptr<char, decltype(&std::free)> built(build_method_physname(class_type, i, j),
                                                    std::free);
  return built != nullptr ? built.get() : "";
}

// The function a variant's physical name names.  A compiler that records
// no link name on a method's declaration (today's constructors and
// destructors) leaves the bare method name, which names no function: the
// class-qualified name finds its definition instead.
symbol *function_named(type *class_type, const char *method_name, const std::string &physname)
{
  if (physname.empty())
    return nullptr;
  symbol *sym = find_symbol(physname.c_str(), nullptr, var_namespace, nullptr, nullptr);
  const char *class_name = type_name(class_type);
  // Runs only when the first lookup gave no function and the physical name is just the method's
  // name: for class A with both equal to "A" it looks for "A::A". If that fails too, the first
  // result is returned, so a caller can get null or a symbol that is not a function.
  if ((sym == nullptr || sym->aclass != loc_block) && class_name != nullptr &&
      method_name != nullptr && physname == method_name) {
    const std::string qualified = std::string(class_name) + "::" + physname;
    symbol *defined = find_symbol(qualified.c_str(), nullptr, var_namespace, nullptr, nullptr);
    if (defined != nullptr && defined->aclass == loc_block)
      return defined;
  }
  return sym;
}

void add_once(std::vector<symbol *> *found, symbol *sym)
{
  // Failed lookups are dropped here, and a function reached through two variants is kept once.
  // decode_method depends on the count: one candidate is used directly, several bring up the menu.
  if (sym != nullptr && std::find(found->begin(), found->end(), sym) == found->end())
    found->push_back(sym);
}

void collect_in_class(type *class_type, const std::string &name, std::vector<symbol *> *found)
{
  const char *class_name = type_name(class_type);
  // A class that has no name, or whose name is not found in struct_namespace, contributes no
  // methods.
  if (class_name == nullptr ||
      find_symbol(class_name, nullptr, struct_namespace, nullptr, nullptr) == nullptr)
    return;
  cplus_stuff *c = type_cplus(class_type);
  if (c == nullptr)
    return;
  const std::size_t name_length = name.size();
  // True when NAME is the class name, with or without its template arguments. "Stack" fits class
  // "Stack<int>" because the character after the five equal ones is '<'; "Sta" does not, as 'c'
  // follows.
  const bool constructor_request =
      std::strncmp(class_name, name.c_str(), name_length) == 0 &&
      (class_name[name_length] == '\0' || class_name[name_length] == '<');
  for (int i = c->nfn_fields - 1; i >= 0; i--) {
    const method_list &list = c->fn_fieldlists[i];
    const std::string list_name = comparable_method_name(list.name);
    if (names_match_ignoring_spaces(name.c_str(), list_name.c_str()) == 0) {
      for (int j = list.length - 1; j >= 0; j--) {
        const std::string physname = variant_physname(class_type, i, j);
        // A destructor is never an answer here, even under a matching list name; decode_method
        // looks it up on a separate path.
        if (is_destructor_name(physname.c_str()))
          continue;
        add_once(found, function_named(class_type, list.name, physname));
      }
    } else if (constructor_request) {
      // The list has another name but the class itself was asked for, so its variants are tested
      // one by one and kept only when their physical name is a constructor's. Stubs are passed
      // over.
      for (int j = list.length - 1; j >= 0; j--) {
        if (list.variants[j].is_stub)
          continue;
        const std::string physname = variant_physname(class_type, i, j);
        if (!is_constructor_name(physname.c_str()))
          continue;
        add_once(found, function_named(class_type, list.name, physname));
      }
    }
  }
}

// Without link names the destructor is known only by its list's name.
bool destructor_list_by_name(type *class_type, const std::string &name, int *list_index,
                             int *variant_index)
{
  cplus_stuff *c = type_cplus(class_type);
  // The list name must equal the whole requested name. An empty list is skipped because the caller
  // goes on to read variant 0.
  for (int i = 0; c != nullptr && i < c->nfn_fields; i++)
    if (c->fn_fieldlists[i].name != nullptr && name == c->fn_fieldlists[i].name &&
        c->fn_fieldlists[i].length > 0) {
      *list_index = i;
      *variant_index = 0;
      return true;
    }
  return false;
}

line_location_list decode_method(type *class_type, symbol *class_symbol, const std::string &name,
                                 int skip_prologue, canonical_names *canonical,
                                 const std::string &typed)
{
  std::vector<symbol *> candidates;
  if (is_destructor_of_class(name.c_str(), class_type)) {
    int list_index = 0;
    int variant_index = 0;
    if (find_destructor_method(class_type, &list_index, &variant_index) ||
        destructor_list_by_name(class_type, name, &list_index, &variant_index))
      add_once(&candidates,
               function_named(class_type, type_cplus(class_type)->fn_fieldlists[list_index].name,
                              variant_physname(class_type, list_index, variant_index)));
  } else {
    candidates = collect_class_methods(class_type, name);
  }

  if (candidates.size() == 1) {
    // A single candidate that is not a function yields an empty list, with no error and no
    // canonical entry.
    symbol *sym = candidates[0];
    if (sym->aclass != loc_block)
      return {};
    // One entry for the one location returned below, which keeps the two lists in step.
    if (canonical != nullptr)
      canonical->push_back("");
    return {function_start_location(sym, skip_prologue)};
  }
  if (candidates.size() > 1)
    return choose_overloads(candidates, skip_prologue, canonical);

  std::string shown = name;
  if (is_operator_name(name.c_str()))
    shown = "operator " + (name.size() > 3 ? name.substr(3) : std::string());
  if (!name.empty() && name[0] == '~')
    report_with_hint(typed, formatted("the class `%s' does not have destructor defined\n",
                                      symbol_readable_name(class_symbol)));
  const char *class_name = type_name(class_type);
  report_with_hint(typed, formatted("the class %s does not have any method named %s\n",
                                    class_name != nullptr ? class_name : "", shown.c_str()));
}

// The method name after a class prefix ends at a blank, tab, ',' or ':',
// or is one quoted word.
std::string method_name_at(const std::string &spec, std::size_t *pos)
{
  // On entry *POS is the start of the name. On return it is past the name and the blanks after it,
  // which is what decode_compound reports as consumed.
  std::size_t from = *pos;
  std::size_t end;
  if (from < spec.size() && is_quote_char(spec[from])) {
    end = static_cast<std::size_t>(skip_word_honouring_quotes(spec.c_str() + from) - spec.c_str());
    from++;
  } else {
    end = from;
    while (end < spec.size() && !is_blank(spec[end]) && spec[end] != ',' && spec[end] != ':')
      end++;
  }
  std::string name = spec.substr(from, end > from ? end - from : 0);
  // Drops the closing quote, also when the opening one stood before the class. In "'A::f'" the
  // name starts at 4 and the scan runs to 6, giving "f'", which becomes "f" with the quote
  // consumed.
  if (!name.empty() && is_quote_char(name.back()))
    name.pop_back();
  *pos = skip_blanks(spec, end);
  return name;
}

}  // namespace

// Bases are searched only when the class itself has no match, so a method in a derived class hides
// those of the same name in its bases. The search recurses through each direct base, and matches
// from several bases are joined in base order.
std::vector<symbol *> collect_class_methods(type *class_type, const std::string &name)
{
  std::vector<symbol *> found;
  collect_in_class(class_type, name, &found);
  if (!found.empty())
    return found;
  for (int i = 0; i < type_n_baseclasses(class_type); i++) {
    // The base classes are the first fields of the type, so the base index is also a field index.
    type *base = type_field_at(class_type, i).field_type;
    if (base == nullptr)
      continue;
    std::vector<symbol *> in_base = collect_class_methods(resolve_typedef(base), name);
    found.insert(found.end(), in_base.begin(), in_base.end());
  }
  return found;
}

line_location_list decode_compound(const std::string &spec, std::size_t name_start,
                                   std::size_t separator, int skip_prologue,
                                   canonical_names *canonical, std::size_t *consumed)
{
  const std::string &typed_text = spec;
  const char *s = spec.c_str();
  std::size_t restart = name_start;
  // "::NAME" names NAME in the global scope.
  if (s[separator] == ':' && (separator == name_start || is_blank(s[separator - 1])))
    restart = name_start + 2;

  // For a name like "::A::f" the first prefix still starts at the separator; later rounds start at
  // RESTART, past the leading "::", and so try "A".
  std::size_t prefix_start = name_start;
  std::size_t sep = separator;
  for (;;) {
    std::size_t prefix_end = sep;
    while (prefix_end > prefix_start && s[prefix_end - 1] == ' ')
      prefix_end--;
    const std::string prefix = spec.substr(prefix_start, prefix_end - prefix_start);
    // Steps over the separator, two characters for "::" and one for a Java '.'.
    std::size_t after = skip_blanks(spec, sep + (s[sep] == ':' ? 2 : 1));
    symbol *class_symbol = find_symbol(prefix.c_str(), nullptr, struct_namespace, nullptr, nullptr);
    if (class_symbol != nullptr && class_symbol->type != nullptr) {
      type *t = resolve_typedef(class_symbol->type);
      // Any other type, such as an enum, does not end the search; the prefix then counts as part
      // of a longer name.
      if (type_code(t) == TYPE_CODE_STRUCT || type_code(t) == TYPE_CODE_UNION) {
        const std::string method = method_name_at(spec, &after);
        *consumed = after;
        return decode_method(t, class_symbol, method, skip_prologue, canonical, typed_text);
      }
    }

    // On to the next "::" (template argument lists skipped); a blank, tab
    // or quote ends the name.
    std::size_t p = sep + 1;
    // Starting one past the separator lands on the second ':' of "::", which is stepped over as an
    // ordinary character. For "N::A::f" the scan goes from 2 to the "::" at 4, and the next prefix
    // is "N::A".
    while (s[p] != '\0' && !is_blank(s[p]) && s[p] != '\'') {
      if (s[p] == '<') {
        const char *end = template_args_end(s + p);
        if (end == nullptr)
          report_error("malformed template specification in command");
        p = static_cast<std::size_t>(end - s);
      } else if (s[p] == ':' && s[p + 1] == ':') {
        break;
      } else {
        p++;
      }
    }
    sep = p;
    if (s[p] != ':')
      break;
    prefix_start = restart;
  }

  // No class was found, so the name runs from RESTART to where the scan stopped: "::foo" has
  // RESTART 2 and stops at 5, giving "foo".
  const std::string whole = spec.substr(restart, sep > restart ? sep - restart : 0);
  *consumed = s[sep] == '\'' ? sep + 1 : sep;
  symtab *found_in = nullptr;
  // Null is passed as the file because none was named, which lets location_of_symbol add the file
  // to the canonical name of a static function.
  if (symbol *sym = find_symbol(whole.c_str(), nullptr, var_namespace, nullptr, &found_in))
    return location_of_symbol(sym, whole, nullptr, found_in, skip_prologue, canonical);
  report_with_hint(
      typed_text,
      formatted("Can't find member of namespace, class, struct, or union named \"%s\"\n",
                whole.c_str()));
}
