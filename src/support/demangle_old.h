// The old-scheme decoder's private interface: the text buffer it builds
// output in, its per-call work record with the remembered-type tables, the
// cursor over a mangled text, and the steps that the driver, the name and
// suffix rules, the argument lists, the types and the templates share.
#pragma once

#include "support/demangle.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Output under construction.  Every write is counted against the work budget
// of the outermost decode (a prepend rewrites the whole text); once the
// budget is spent writes are dropped and the decode is bound to fail.
class old_text_buffer {
public:
  const std::string &text() const { return text_; }
  bool empty() const { return text_.empty(); }
  std::size_t size() const { return text_.size(); }
  char front() const { return text_.empty() ? '\0' : text_.front(); }
  char back() const { return text_.empty() ? '\0' : text_.back(); }

  void clear() { text_.clear(); }
  void append(std::string_view text);
  void append(const old_text_buffer &other) { append(std::string_view(other.text_)); }
  void prepend(std::string_view text);
  void prepend(const old_text_buffer &other) { prepend(std::string_view(other.text_)); }
  // "T" and a decimal number: a template parameter with no known argument.
  void append_template_index(int index);
  void drop_last() { text_.pop_back(); }

private:
  std::string text_;
};

// A position in a NUL-terminated mangled text, with its end, so that every
// length is checked against what is left in constant time.
struct old_cursor {
  const char *p = nullptr;
  const char *end = nullptr;

  static old_cursor over(std::string_view text) { return {text.data(), text.data() + text.size()}; }
  bool at_end() const { return p >= end; }
  std::size_t remaining() const { return static_cast<std::size_t>(end - p); }
  char peek(std::size_t offset = 0) const { return offset < remaining() ? p[offset] : '\0'; }
  bool starts_with(std::string_view prefix) const { return std::string_view(p, remaining()).starts_with(prefix); }
  void skip(std::size_t count) { p += count < remaining() ? count : remaining(); }
};

struct old_demangle_work {
  demangle_options options = 0;
  // Mangled texts that "T" and "N" index.  Shared and immutable, so a text
  // being decoded stays alive while the table grows or is forgotten.
  std::vector<std::shared_ptr<const std::string>> argument_types;
  std::vector<std::string> qualifier_types;           // "K" back references
  std::vector<std::optional<std::string>> class_types; // "B"; null until filled
  int constructor = 0;
  int destructor = 0;
  int static_member = 0;
  int template_start = 0;
  int member_qualifiers = 0;
  int import_stub = 0;
  std::optional<std::vector<std::string>> template_arguments;
  int suppress_remembering = 0;
  std::optional<std::string> last_argument;
  int repeats_left = 0;
};

// Repeat counts above this are refused: no real name repeats an argument more.
inline constexpr int old_repeat_limit = 1024;

// What a decoded type tells a template value argument about its spelling.
enum old_value_kind : int {
  old_kind_none = 0,
  old_kind_pointer = 1,
  old_kind_reference = 2,
  old_kind_integral = 3,
  old_kind_bool = 4,
  old_kind_char = 5,
  old_kind_real = 6,
};

// Style tests; "auto or zub" and "the ARM family" are how the rules read.
inline bool old_style_auto(const old_demangle_work &w) { return w.options & demangle_style_auto; }
inline bool old_style_zub(const old_demangle_work &w) { return w.options & demangle_style_zub; }
inline bool old_style_lucid(const old_demangle_work &w) { return w.options & demangle_style_lucid; }
inline bool old_style_arm(const old_demangle_work &w) { return w.options & demangle_style_arm; }
inline bool old_style_hp(const old_demangle_work &w) { return w.options & demangle_style_hp; }
inline bool old_style_edg(const old_demangle_work &w) { return w.options & demangle_style_edg; }
inline bool old_style_auto_or_zub(const old_demangle_work &w) { return old_style_auto(w) || old_style_zub(w); }
inline bool old_style_arm_family(const old_demangle_work &w)
{
  return old_style_lucid(w) || old_style_arm(w) || old_style_hp(w) || old_style_edg(w);
}
inline bool old_print_params(const old_demangle_work &w) { return w.options & demangle_params; }
inline bool old_print_ansi(const old_demangle_work &w) { return w.options & demangle_ansi; }
inline bool old_java(const old_demangle_work &w) { return w.options & demangle_java; }
inline std::string_view old_scope(const old_demangle_work &w) { return old_java(w) ? "." : "::"; }

// Membership in demangle_marker_chars; the NUL byte is never a marker.
bool old_is_marker(char c);

// Driver and names.
std::optional<std::string> old_demangle_driver(old_demangle_work &work, const char *name);
bool old_decode_special_name(old_demangle_work &work, old_cursor &cursor, old_text_buffer &declaration);
bool old_decode_prefix(old_demangle_work &work, old_cursor &cursor, old_text_buffer &declaration);
bool old_try_separators(old_demangle_work &work, old_cursor &cursor, old_text_buffer &declaration,
                        const char *separator);
void old_decode_function_name(old_demangle_work &work, old_cursor &cursor, old_text_buffer &declaration,
                              const char *separator);
// The operator text of an operator function name, by the four operator rules.
bool old_operator_function_text(old_demangle_work &work, std::string_view name, std::string &text);

// Suffix, classes and qualified names.
bool old_decode_suffix(old_demangle_work &work, old_cursor &cursor, old_text_buffer &declaration);
bool old_decode_class(old_demangle_work &work, old_cursor &cursor, old_text_buffer &declaration);
bool old_decode_counted_class_name(old_demangle_work &work, old_cursor &cursor, old_text_buffer &output);
void old_decode_class_text(old_demangle_work &work, old_cursor &cursor, std::size_t length,
                           old_text_buffer &output);
bool old_find_arm_template(const old_demangle_work &work, const char *text, std::size_t length,
                           const char *&anchor, const char *&arguments);
bool old_decode_arm_vtable(old_cursor &cursor, old_text_buffer &output);
bool old_decode_qualified_name(old_demangle_work &work, old_cursor &cursor, old_text_buffer &output,
                               bool function_name, bool append);

// Argument lists and the remembered tables.
bool old_decode_argument_list(old_demangle_work &work, old_cursor &cursor, old_text_buffer &output);
bool old_decode_nested_argument_list(old_demangle_work &work, old_cursor &cursor, old_text_buffer &output);
bool old_decode_argument(old_demangle_work &work, old_cursor &cursor, old_text_buffer &output);
void old_remember_argument_type(old_demangle_work &work, const char *text, std::size_t length);
void old_remember_qualifier_type(old_demangle_work &work, std::string_view text);
int old_reserve_class_type(old_demangle_work &work);
void old_fill_class_type(old_demangle_work &work, std::string_view text, int index);
void old_forget_argument_types(old_demangle_work &work);
void old_copy_work(old_demangle_work &to, const old_demangle_work &from);
void old_release_work_tables(old_demangle_work &work);
void old_release_type_tables(old_demangle_work &work);

// Counts.
int old_read_count(old_cursor &cursor);
int old_read_count_with_underscores(old_cursor &cursor);
bool old_read_type_count(old_cursor &cursor, int &count);

// Types.
int qualifier_code_for(char letter);
const char *qualifier_text(int qualifiers);
int old_decode_type(old_demangle_work &work, old_cursor &cursor, old_text_buffer &output);
int old_decode_fundamental_type(old_demangle_work &work, old_cursor &cursor, old_text_buffer &output);

// Templates and their arguments.  A parameter reference is an index and a
// level, each a count with underscores: the text of a known argument of the
// template function being decoded, or "T" and the index.
bool old_decode_template_parameter_reference(old_demangle_work &work, old_cursor &cursor, old_text_buffer &output);
bool old_decode_template(old_demangle_work &work, old_cursor &cursor, old_text_buffer &output,
                         old_text_buffer *bare_name, bool is_type, bool remember);
bool old_decode_template_value(old_demangle_work &work, old_cursor &cursor, old_text_buffer &output,
                               int kind);
bool old_decode_integral_value(old_demangle_work &work, old_cursor &cursor, old_text_buffer &output);
bool old_decode_real_value(old_demangle_work &work, old_cursor &cursor, old_text_buffer &output);
bool old_decode_template_expression(old_demangle_work &work, old_cursor &cursor, old_text_buffer &output,
                                    int kind);
bool old_decode_template_template_parameter(old_demangle_work &work, old_cursor &cursor,
                                            old_text_buffer &output);
bool old_decode_hp_integral_argument(old_cursor &cursor, old_text_buffer &output);
bool old_decode_hp_literal_argument(old_demangle_work &work, old_cursor &cursor, old_text_buffer &output);
bool old_copy_numeric_literal(old_cursor &cursor, old_text_buffer &output);
bool old_demangle_embedded_name(old_demangle_work &work, old_cursor &cursor, old_text_buffer &output,
                                std::size_t length);
