// The macro expander: C expression text is split into preprocessing
// tokens, and object-like and function-like macros are expanded with
// argument pre-expansion and rescanning, as the C preprocessor does.  A
// macro is never expanded again inside its own expansion, the source's
// spacing is kept, and tokens put side by side are kept from fusing into
// other tokens.

#include "symtab/macro_table.h"

#include "core/errors.h"
#include "core/pager.h"
#include "support/checked_memory.h"
#include "symtab/macro_assert.h"

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Rescans nest once per macro expanded inside another's expansion or
// argument; past this many the text is refused rather than the stack.
constexpr int max_expansion_depth = 256;

// Some text: a window into someone else's string (shared), or an
// owned buffer that grows.  Also a single token.
struct macro_text_buffer {
  // Not terminated at LEN when the text is a window: readers must stop at end(), not at a null
  // byte.
  const char *chars = nullptr;
  int len = 0;
  // Shared text is only read; append and truncate refuse it. The scanner demands shared input and
  // an owned destination, which keeps the two roles apart.
  bool shared = true;
  // Where the last token of the text starts; -1 when unknown.
  int last_token = -1;
  // Set by get_token for identifiers, the only tokens that can name a macro or a parameter.
  bool is_ident = false;
  std::string storage;  // an owned buffer's bytes

  static macro_text_buffer window(const char *text, int length)
  {
    macro_text_buffer b;
    b.chars = text;
    b.len = length;
    return b;
  }
  static macro_text_buffer owned()
  {
    // CHARS is set by each change, so the record may move while empty.
    macro_text_buffer b;
    // LAST_TOKEN is still -1 here, so whoever makes the buffer must set it to 0 before tokens are
    // appended.
    b.shared = false;
    return b;
  }
  const char *end() const { return chars + len; }
  void append(const char *text, int length)
  {
    macro_assert(!shared, "! b->shared");
    storage.append(text, static_cast<std::size_t>(length));
    // Growing the string may move its bytes, so CHARS is fetched again after each change. For the
    // same reason a window taken over this buffer is no longer valid after an append.
    chars = storage.c_str();
    len = static_cast<int>(storage.size());
  }
  void truncate(int length)
  {
    macro_assert(!shared, "! b->shared");
    storage.resize(static_cast<std::size_t>(length));
    chars = storage.c_str();
    len = length;
  }
};

// One link in the list of macros whose expansions are in progress, innermost first. Each link
// lives on the stack of expand_invocation and borrows its name from maybe_expand, so the list is
// valid only while those calls are running.
struct expansion_guard {
  const char *name;
  int length;
  const expansion_guard *next;
};

// State of one whole expansion, passed by reference through the recursion. LOOKUP receives DATA
// unchanged with each name, and DEPTH counts the scans now active.
struct expansion {
  macro_lookup_fn lookup;
  void *data;
  int depth = 0;
};

bool is_space(char c)
{
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool is_ident_start(char c)
{
  // The cast matters: the ctype functions are undefined for negative values, which a plain char
  // above 127 can be.
  return std::isalpha(static_cast<unsigned char>(c)) || c == '_';
}

bool is_ident_char(char c)
{
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

bool is_digit(char c)
{
  return c >= '0' && c <= '9';
}

// The C punctuators, longest first within each start so the first match
// found is the longest.
constexpr const char *punctuators[] = {
    "%:%:", "...", "<<=", ">>=", "->", "++", "--", "<<", ">>", "<=", ">=", "==", "!=", "&&",
    "||",   "*=",  "/=",  "%=",  "+=", "-=", "&=", "^=", "|=", "##", "<:", ":>", "<%", "%>",
    "%:",   "[",   "]",   "(",   ")",  "{",  "}",  ".",  "&",  "*",  "+",  "-",  "~",  "!",
    "/",    "%",   "<",   ">",   "^",  "|",  "?",  ":",  ";",  "=",  ",",  "#",
};

// Length of the longest punctuator at P, or 0 when none starts there. For "<<=1" it is 3, not the
// 2 of "<<" or the 1 of "<". The caller must ensure that P is before END.
int punctuator_length(const char *p, const char *end)
{
  std::size_t room = static_cast<std::size_t>(end - p);
  std::size_t best = 0;
  for (const char *punct : punctuators) {
    if (punct[0] != *p)
      continue;
    std::size_t n = std::strlen(punct);
    // The room test comes before the comparison so that memcmp never reads past the window, which
    // may end in the middle of a longer string.
    if (n > best && n <= room && std::memcmp(p, punct, n) == 0)
      best = n;
  }
  return static_cast<int>(best);
}

// The end of the quoted literal whose opening QUOTE is at P.
const char *literal_end(const char *p, const char *end, char quote)
{
  // Remembered to recognize '' as an error; an empty string "" is accepted.
  const char *body = ++p;
  while (true) {
    if (p >= end || *p == '\0') {
      if (quote == '\'')
        report_error("Unmatched single quote.");
      report_error("Unterminated string in expression.");
    }
    if (*p == quote) {
      if (quote == '\'' && p == body)
        report_error("A character constant must contain at least one character.");
      return p + 1;
    }
    if (*p == '\n')
      report_error("Newline characters may not appear in string constants.");
    if (*p == '\\') {
      // The character after a backslash is consumed together with it, so an escaped quote does not
      // end the literal. If the window ends right after the backslash, the loop goes round once
      // more and reports the literal as unterminated.
      ++p;
      if (p >= end)
        continue;
      const char *cursor = p;
      decode_backslash_escape(&cursor);
      // Steps at least one character even if the decoder left the cursor where it was, so the loop
      // keeps moving.
      p = cursor > p ? cursor : p + 1;
    } else {
      ++p;
    }
  }
}

// The next token of SRC, which moves past it; false at the end of the
// text (SRC then holds what was left: white space and comments).
bool get_token(macro_text_buffer *token, macro_text_buffer *src)
{
  // The token becomes a window into the same text as SRC, which lets callers subtract their
  // pointers to find the skipped part.
  macro_assert(src->shared, "src->shared");
  const char *p = src->chars;
  const char *end = src->end();
  while (p < end) {
    if (is_space(*p)) {
      ++p;
    } else if (*p == '/' && p + 1 < end && p[1] == '*') {
      const char *close = nullptr;
      for (const char *q = p + 2; q + 1 < end; ++q)
        if (q[0] == '*' && q[1] == '/') {
          close = q;
          break;
        }
      if (close == nullptr)
        report_error("Unterminated comment in macro expansion.");
      p = close + 2;
    } else if (*p == '/' && p + 1 < end && p[1] == '/') {
      // Stops at the newline itself, which the next round skips as white space.
      while (p < end && *p != '\n')
        ++p;
    } else {
      break;
    }
  }
  // SRC has not been changed yet, so callers can still copy the trailing blanks and comments from
  // it.
  if (p >= end)
    return false;

  const char *start = p;
  bool ident = false;
  // A number may start with a dot if a digit follows, as in ".5"; otherwise the dot is left to the
  // punctuators. The spelling is not validated: letters and digits run on, so "0x1F" is one token.
  if (is_digit(*p) || (*p == '.' && p + 1 < end && is_digit(p[1]))) {
    ++p;
    while (p < end) {
      if (p + 1 < end && std::strchr("eEpP.", *p) != nullptr && (p[1] == '+' || p[1] == '-'))
        p += 2;
      else if (is_ident_char(*p) || *p == '.')
        ++p;
      else
        break;
    }
  } else if (*p == '\'' || (*p == 'L' && p + 1 < end && p[1] == '\'')) {
    // Wide literals are tested before identifiers, since otherwise the L of L'a' would be taken as
    // a name of its own.
    p = literal_end(*p == 'L' ? p + 1 : p, end, '\'');
  } else if (*p == '"' || (*p == 'L' && p + 1 < end && p[1] == '"')) {
    p = literal_end(*p == 'L' ? p + 1 : p, end, '"');
  } else if (is_ident_start(*p)) {
    while (p < end && is_ident_char(*p))
      ++p;
    ident = true;
  } else if (int n = punctuator_length(p, end); n > 0) {
    p += n;
  } else {
    // A character that starts nothing known, such as "@", becomes a token by itself, so scanning
    // always advances.
    ++p;
  }

  *token = macro_text_buffer::window(start, static_cast<int>(p - start));
  // A single token starts at offset 0 of its own text; append_tokens_without_splicing needs this
  // to be known.
  token->last_token = 0;
  token->is_ident = ident;
  src->chars = p;
  src->len = static_cast<int>(end - p);
  return true;
}

bool token_is(const macro_text_buffer &token, const char *text)
{
  return static_cast<std::size_t>(token.len) == std::strlen(text) &&
         std::memcmp(token.chars, text, static_cast<std::size_t>(token.len)) == 0;
}

// Text that is no token (white space, comments) ends the destination: the
// next token cannot fuse with what came before it.
void append_skipped(macro_text_buffer *dest, const char *from, const char *to)
{
  if (to <= from)
    return;
  dest->append(from, static_cast<int>(to - from));
  // With LAST_TOKEN equal to the length, the next append sees that no token touches its text and
  // skips the fusing check.
  dest->last_token = dest->len;
}

// The length of the token at OFFSET of DEST, read again.  A "/" that now
// begins a comment has fused with what follows it.
int token_length_at(const macro_text_buffer &dest, int offset)
{
  const char *at = dest.chars + offset;
  // The result is deliberately one more than the text holds, so it can never match the old end.
  // With "/" followed by "*" it is 2 - 0 + 1 = 3 where 1 was expected, so the caller separates
  // them. Reading on with get_token would skip the pair as a comment or fail on it.
  if (at[0] == '/' && offset + 1 < dest.len && (at[1] == '*' || at[1] == '/'))
    return dest.len - offset + 1;
  macro_text_buffer rest = macro_text_buffer::window(dest.chars + offset, dest.len - offset);
  macro_text_buffer token;
  if (!get_token(&token, &rest))
    return 0;
  return static_cast<int>(token.end() - (dest.chars + offset));
}

// Appends SRC and then reads the destination's last token again: if it no longer ends where it
// did, it has fused with the new text. Take "+" appended to "+": the old end is 1, but the token
// at 0 is now "++" with length 2, so the append is undone and repeated after a blank, giving "+ +"
// with the last token at 2.
void append_tokens_without_splicing(macro_text_buffer *dest, const macro_text_buffer &src)
{
  macro_assert(dest->last_token != -1, "dest->last_token != -1");
  macro_assert(src.last_token != -1, "src->last_token != -1");
  const int old_end = dest->len;
  // The source may be a window into the destination's own storage.
  std::string text(src.chars, static_cast<std::size_t>(src.len));
  dest->append(text.data(), static_cast<int>(text.size()));
  // The first test covers an empty destination and one that ends in blanks or a comment, where no
  // token can fuse.
  if (dest->last_token == old_end ||
      dest->last_token + token_length_at(*dest, dest->last_token) == old_end) {
    dest->last_token = old_end + src.last_token;
    return;
  }
  // The two tokens fused: a blank keeps them apart.
  dest->truncate(old_end);
  dest->append(" ", 1);
  dest->append(text.data(), static_cast<int>(text.size()));
  if (dest->last_token + token_length_at(*dest, dest->last_token) != old_end)
    report_internal_error(__FILE__, __LINE__,
                          "unable to avoid splicing tokens during macro expansion");
  // The extra 1 is the blank just inserted.
  dest->last_token = old_end + 1 + src.last_token;
}

bool guarded(const expansion_guard *guards, const macro_text_buffer &token)
{
  // Lengths are compared first because the token is not null-terminated; this also keeps "ab" from
  // matching a guard for "abc".
  for (; guards != nullptr; guards = guards->next)
    if (guards->length == token.len &&
        std::memcmp(guards->name, token.chars, static_cast<std::size_t>(token.len)) == 0)
      return true;
  return false;
}

void scan(expansion &x, macro_text_buffer *dest, macro_text_buffer *src,
          const expansion_guard *guards);

// The arguments of an invocation of NAME whose "(" is the next token of
// SRC; none (SRC untouched) when the next token is no "(".
bool collect_macro_arguments(const char *name, macro_text_buffer *src,
                             std::vector<macro_text_buffer> *args)
{
  // Works on a copy, so that without a "(" the caller's text still stands right after the name.
  macro_text_buffer rest = *src;
  macro_text_buffer token;
  if (!get_token(&token, &rest) || !token_is(token, "("))
    return false;
  *src = rest;

  args->reserve(1);
  while (true) {
    const char *first = nullptr;
    const char *last_end = nullptr;
    int depth = 0;
    while (true) {
      check_quit();
      // The "(" has been consumed by now, so running out of text is an error and no longer means
      // "not an invocation".
      if (!get_token(&token, src))
        report_error("Malformed argument list for macro `%s'.", name);
      // Commas and the closing parenthesis count only outside nested parentheses: "(a, (b, c))"
      // gives two arguments, "a" and "(b, c)".
      if (depth == 0 && (token_is(token, ")") || token_is(token, ",")))
        break;
      if (token_is(token, "("))
        depth++;
      else if (token_is(token, ")"))
        depth--;
      if (first == nullptr)
        first = token.chars;
      last_end = token.end();
    }
    // The window runs from the first token to the end of the last, so outer blanks are dropped and
    // inner ones kept. With no token at all the argument is empty: "()" gives one empty argument,
    // not none.
    macro_text_buffer arg =
        first == nullptr ? macro_text_buffer::window(token.chars, 0)
                         : macro_text_buffer::window(first, static_cast<int>(last_end - first));
    arg.last_token = 0;
    args->push_back(arg);
    if (token_is(token, ")"))
      return true;
  }
}

// Copies the replacement list into DEST with each parameter replaced by its fully expanded
// argument. With SQ(x) defined as x*x, the argument 1+2 gives "1+2*1+2": the substitution is
// textual and adds no parentheses. The caller then rescans the result.
void substitute_args(expansion &x, macro_text_buffer *dest, const macro_body *body,
                     const std::vector<macro_text_buffer> &args, const expansion_guard *guards)
{
  macro_assert(dest->len == 0, "dest->len == 0");
  macro_text_buffer replacement = macro_text_buffer::window(
      body->replacement_list, static_cast<int>(std::strlen(body->replacement_list)));
  macro_text_buffer token;
  while (true) {
    const char *before = replacement.chars;
    if (!get_token(&token, &replacement))
      break;
    // Keeps the spacing of the replacement list between its tokens.
    append_skipped(dest, before, token.chars);
    if (token_is(token, "#"))
      report_error("Stringification is not implemented yet.");
    if (token_is(token, "##"))
      report_error("Token splicing is not implemented yet.");
    if (token.is_ident && token_is(token, "__VA_ARGS__"))
      report_error("Variable-arity macros not implemented yet.");
    int param = -1;
    if (token.is_ident)
      for (int i = 0; i < body->param_count; ++i)
        if (token_is(token, body->param_names[i])) {
          param = i;
          break;
        }
    if (param >= 0) {
      // A copy, because scan consumes its source; a parameter used twice needs the whole argument
      // each time.
      macro_text_buffer arg = args[static_cast<std::size_t>(param)];
      scan(x, dest, &arg, guards);
    } else {
      append_tokens_without_splicing(dest, token);
    }
  }
  append_skipped(dest, replacement.chars, replacement.end());
}

// Appends the expansion of NAME to DEST; for a function-like macro it also consumes the arguments
// from REST. False means that no "(" follows: DEST and REST are then unchanged, and the name stays
// as ordinary text.
bool expand_invocation(expansion &x, const char *name, const macro_body *body,
                       macro_text_buffer *dest, macro_text_buffer *rest,
                       const expansion_guard *guards)
{
  // Guards the name while its own replacement is scanned. With x defined as x + 1, the text x
  // becomes "x + 1", and the x inside is copied instead of being expanded forever.
  expansion_guard inner{name, static_cast<int>(std::strlen(name)), guards};
  if (body->kind == macro_object_like) {
    macro_text_buffer replacement = macro_text_buffer::window(
        body->replacement_list, static_cast<int>(std::strlen(body->replacement_list)));
    scan(x, dest, &replacement, &inner);
    return true;
  }
  if (body->kind != macro_function_like)
    report_internal_error(__FILE__, __LINE__, "bad macro definition kind");

  if (body->param_count > 0 && std::strcmp(body->param_names[body->param_count - 1], "...") == 0)
    report_error("Varargs macros not implemented yet.");
  std::vector<macro_text_buffer> args;
  if (!collect_macro_arguments(name, rest, &args))
    return false;
  const int count = static_cast<int>(args.size());
  // A macro without parameters called as "f()" yields one empty argument, which is accepted as
  // zero. For a macro with one parameter the same text passes the count as an empty argument.
  if (count != body->param_count && !(body->param_count == 0 && count == 1 && args[0].len == 0))
    report_error("Wrong number of arguments to macro `%s' (expected %d, got %d).", name,
                 body->param_count, count);

  macro_text_buffer substituted = macro_text_buffer::owned();
  substituted.last_token = 0;
  // Arguments are expanded under the outer guards, without NAME, so the inner call in f(f(1)) is
  // still expanded. Only the rescan below uses the guard for NAME.
  substitute_args(x, &substituted, body, args, guards);
  // Taken only after substitution is complete, since growing the buffer could move its text. The
  // buffer stays alive and unchanged throughout the rescan, which writes to DEST.
  macro_text_buffer view = macro_text_buffer::window(substituted.chars, substituted.len);
  scan(x, dest, &view, &inner);
  return true;
}

// Tries TOKEN as a macro, with REST as the text after it. False leaves the destination alone, so
// the caller decides what to do with the token.
bool maybe_expand(expansion &x, macro_text_buffer *dest, const macro_text_buffer &token,
                  macro_text_buffer *rest, const expansion_guard *guards)
{
  macro_assert(token.shared, "src_first->shared");
  macro_assert(rest->shared, "src_rest->shared");
  if (!token.is_ident || guarded(guards, token))
    return false;
  // The lookup takes a null-terminated name, which a window does not provide.
  std::string name(token.chars, static_cast<std::size_t>(token.len));
  macro_body *body = x.lookup(name.c_str(), x.data);
  if (body == nullptr)
    return false;
  return expand_invocation(x, name.c_str(), body, dest, rest, guards);
}

// The central loop: each token is either expanded into DEST or copied, together with the blanks
// and comments before it. It recurses through maybe_expand and expand_invocation for replacements,
// and through substitute_args for arguments. With N defined as 4, "N + 1" becomes "4 + 1".
void scan(expansion &x, macro_text_buffer *dest, macro_text_buffer *src,
          const expansion_guard *guards)
{
  macro_assert(!dest->shared, "! dest->shared");
  macro_assert(src->shared, "src->shared");
  // Guards stop a macro from re-entering itself, but calls nested in arguments can still go
  // arbitrarily deep; this count bounds them. The outermost scan counts as level 1.
  if (++x.depth > max_expansion_depth)
    report_error("Macro expansion nested more than %d levels deep.", max_expansion_depth);
  macro_text_buffer token;
  while (true) {
    check_quit();
    // Read again each round because an invocation also moves SRC past its arguments; only what is
    // skipped from here on is copied.
    const char *before = src->chars;
    if (!get_token(&token, src))
      break;
    append_skipped(dest, before, token.chars);
    if (!maybe_expand(x, dest, token, src, guards))
      append_tokens_without_splicing(dest, token);
  }
  append_skipped(dest, src->chars, src->end());
  --x.depth;
}

// A null-terminated copy that the caller must free. An empty buffer may have null CHARS, hence the
// test before memcpy; the result is then "".
char *heap_copy(const macro_text_buffer &b)
{
  char *copy = static_cast<char *>(alloc_or_die(static_cast<std::size_t>(b.len) + 1));
  if (b.len > 0)
    std::memcpy(copy, b.chars, static_cast<std::size_t>(b.len));
  copy[b.len] = '\0';
  return copy;
}

}  // namespace

char *expand_macros_fully(const char *text, macro_lookup_fn lookup, void *data)
{
  expansion x{lookup, data};
  macro_text_buffer src = macro_text_buffer::window(text, static_cast<int>(std::strlen(text)));
  macro_text_buffer dest = macro_text_buffer::owned();
  // Zero equals the length of the empty buffer, so the first token is appended without a fusing
  // check.
  dest.last_token = 0;
  scan(x, &dest, &src, nullptr);
  return heap_copy(dest);
}

// Expands only the first token of *TEXT. With N defined as 4, "N+1" returns "4" and leaves *TEXT
// at "+1". Null means that no token is left or that the first one is not a macro invocation; *TEXT
// then does not move, not even past blanks. On success the blanks before the name are passed over
// and are not part of the result, which belongs to the caller.
char *expand_next_macro_token(const char **text, macro_lookup_fn lookup, void *data)
{
  expansion x{lookup, data};
  macro_text_buffer src = macro_text_buffer::window(*text, static_cast<int>(std::strlen(*text)));
  macro_text_buffer token;
  if (!get_token(&token, &src))
    return nullptr;
  macro_text_buffer dest = macro_text_buffer::owned();
  dest.last_token = 0;
  if (!maybe_expand(x, &dest, token, &src, nullptr))
    return nullptr;
  *text = src.chars;
  return heap_copy(dest);
}

void expand_macros_once(const char *, macro_lookup_fn, void *)
{
  report_error("Expand-once not implemented yet.");
}
