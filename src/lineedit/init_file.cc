// The init file: lines that bind keys and key sequences to commands and
// macros, set variables, and the directives $if, $else, $endif and
// $include.  A line that cannot be understood is reported on standard
// error with the file and line and dropped; the rest of the file is read.

#include "lineedit/display.h"
#include "lineedit/keymaps.h"
#include "lineedit/terminal.h"
#include "lineedit/variables.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

// Reads a file whole, cuts it into lines and hands each one that is neither blank nor a comment to
// tq_apply_init_line, which runs a directive, sets a variable or makes a binding in the current
// keymap. Lines can also be applied one at a time without a file. This flag is nonzero while a
// failed $if holds back lines; it outlives a single line, and if_stack keeps its earlier values.
// An $include re-enters the reader, so the position used in messages is saved around it.
int tq_init_file_skipping = 0;

namespace {

// Includes nested deeper than this are refused: a file that includes
// itself would otherwise read itself until the stack is gone.
constexpr int deepest_include = 16;

// Where the reader stands, for messages and the include limit. It is copied and put back around an
// $include.
struct reading_state {
  std::string file_name;
  int level = 0;
  int line_number = 0;
  // True only while lines of a file are being applied; report names the file and line only then.
  bool reading = false;
};
reading_state reading;

// The skip flag at each open $if, innermost last.
std::vector<char> if_stack;

// The name a read without one goes back to.
std::string remembered_name;

// Set once a message of a read run from a key has moved below the line
// being edited, which is then drawn again below the messages.
bool line_left_for_messages = false;

struct key_name {
  const char *name;
  int key;
};
const key_name key_names[] = {
    {"DEL", RUBOUT}, {"ESC", ESC},   {"Escape", ESC},  {"LFD", '\n'}, {"Newline", '\n'},
    {"RET", '\r'},   {"Return", '\r'}, {"Rubout", RUBOUT}, {"SPC", ' '}, {"Space", ' '},
    {"Tab", '\t'},
};
// These and the meta prefixes are looked for anywhere in a key name, so they can be combined in
// either order.
const char *const control_prefixes[] = {"Control-", "C-", "CTRL-"};
const char *const meta_prefixes[] = {"Meta", "M-"};

bool is_blank(char ch)
{
  return ch == ' ' || ch == '\t';
}

std::size_t skip_blanks(const std::string &text, std::size_t at)
{
  while (at < text.size() && is_blank(text[at]))
    at++;
  return at;
}

bool contains_ignoring_case(const std::string &text, const char *part)
{
  std::size_t length = std::strlen(part);
  for (std::size_t i = 0; i + length <= text.size(); i++)
    if (strncasecmp(text.c_str() + i, part, length) == 0)
      return true;
  return false;
}

// Where the quoted text that opens at OPEN ends (its closing quote), or
// npos; a backslash passes the character after it.
std::size_t closing_quote(const std::string &text, std::size_t open)
{
  char quote = text[open];
  for (std::size_t i = open + 1; i < text.size(); i++) {
    // Passing two characters keeps an escaped quote inside the text: in "a\"b" with its outer
    // quotes, the quote at 3 is passed and 5 is returned.
    if (text[i] == '\\') {
      i++;
      continue;
    }
    if (text[i] == quote)
      return i;
  }
  return std::string::npos;
}

void report(const std::string &message)
{
  // Only the first message of a re-read moves below the edited line; later ones follow it. The
  // flush gets the line break out before stderr, a separate stream, is written.
  if (tq_in_command && tq_draws_line && !line_left_for_messages) {
    tq_cursor_to_row(tq_bottom_row());
    tq_output_text("\r\n");
    tq_flush_output();
    line_left_for_messages = true;
  }
  if (reading.reading)
    std::fprintf(stderr, "tessel: %s: line %d: %s\n", reading.file_name.c_str(),
                 reading.line_number, message.c_str());
  else
    std::fprintf(stderr, "tessel: %s\n", message.c_str());
  std::fflush(stderr);
}

// A key of an old-style binding: "Control-a", "Meta-f", "RET".
int key_of_name(const std::string &name)
{
  // What follows the last dash names the key itself: "Control-Meta-a" leaves "a". A name outside
  // the table counts by its first byte, and an empty rest gives key 0.
  std::size_t dash = name.rfind('-');
  std::string last = dash == std::string::npos ? name : name.substr(dash + 1);
  int key = last.empty() ? 0 : static_cast<unsigned char>(last[0]);
  for (const key_name &entry : key_names)
    if (strcasecmp(entry.name, last.c_str()) == 0) {
      key = entry.key;
      break;
    }
  // Control is applied to the plain key before the meta bit is added below, so tq_control does not
  // see the 0x80.
  for (const char *prefix : control_prefixes)
    if (contains_ignoring_case(name, prefix)) {
      key = tq_control(key);
      break;
    }
  for (const char *prefix : meta_prefixes)
    if (contains_ignoring_case(name, prefix)) {
      key |= 0x80;
      break;
    }
  return key;
}

// KEY as a key sequence in the escaped form.
std::string one_key_sequence(int key)
{
  // Three octal digits cover each value from 0 to 255: 0x81 becomes \201. A key that is itself a
  // backslash or a quote thus needs no special case.
  char text[5] = {'\\', static_cast<char>('0' + ((key >> 6) & 3)),
                  static_cast<char>('0' + ((key >> 3) & 7)), static_cast<char>('0' + (key & 7)),
                  '\0'};
  return text;
}

int read_init_file(const std::string &name, int level);

void directive_if(const std::string &argument)
{
  // Pushed even inside a skipped part, so that the $endif of a nested $if pops its own entry and
  // not that of the outer one.
  if_stack.push_back(static_cast<char>(tq_init_file_skipping));
  if (tq_init_file_skipping)
    return;
  std::string word = argument.substr(0, argument.find_first_of(" \t"));
  if (tq_terminal_type && strncasecmp(word.c_str(), "term=", 5) == 0) {
    std::string wanted = word.substr(5);
    std::string terminal = tq_terminal_type;
    // A terminal matches by its full name or by the part before the first dash: "xterm-256color"
    // satisfies both term=xterm-256color and term=xterm, but not term=xterm-256.
    std::string family = terminal.substr(0, terminal.find('-'));
    tq_init_file_skipping = strcasecmp(wanted.c_str(), terminal.c_str()) != 0 &&
                            strcasecmp(wanted.c_str(), family.c_str()) != 0;
  } else if (strncasecmp(word.c_str(), "mode=", 5) == 0) {
    std::string mode = word.substr(5);
    bool matches = (strcasecmp(mode.c_str(), "kelvo") == 0 && tq_edit_mode == KELVO_MODE) ||
                   (strcasecmp(mode.c_str(), "vi") == 0 && tq_edit_mode == VI_MODE);
    tq_init_file_skipping = !matches;
  } else {
    // Any other word is compared with the application's name. A term= test also lands here when
    // the terminal type is null.
    tq_init_file_skipping = strcasecmp(word.c_str(), tq_app_name ? tq_app_name : "") != 0;
  }
}

void directive_else()
{
  if (if_stack.empty()) {
    report("$else found without matching $if");
    return;
  }
  // The stack holds the flags from before each open $if, this one included. If one is set, the
  // whole block lies in a skipped part and its $else must not switch reading on.
  for (char outer : if_stack)
    if (outer)
      return;
  tq_init_file_skipping = !tq_init_file_skipping;
}

void directive_endif()
{
  if (if_stack.empty()) {
    report("$endif without matching $if");
    return;
  }
  // Goes back to the state before the matching $if, whatever its test or an $else made of the flag
  // since.
  tq_init_file_skipping = if_stack.back();
  if_stack.pop_back();
}

void directive_include(const std::string &argument)
{
  if (tq_init_file_skipping)
    return;
  // The top file is level 0, so a file at level 15 may still include one at level 16, which may
  // include no more.
  if (reading.level + 1 > deepest_include) {
    report("$include nested deeper than 16 files");
    return;
  }
  std::string name = argument.substr(0, argument.find('\n'));
  // The nested read overwrites the name, level and line number and ends with reading false.
  // Without the copy, later messages would lose their place in this file and the level would keep
  // rising.
  reading_state outer = reading;
  read_init_file(name, reading.level + 1);
  reading = outer;
}

// AT is just past the '$'. The word runs to the next blank and is matched ignoring case; the
// argument is the rest of the line after the blanks.
void apply_directive(const std::string &line, std::size_t at)
{
  std::size_t word_end = at;
  while (word_end < line.size() && !is_blank(line[word_end]))
    word_end++;
  std::string word = line.substr(at, word_end - at);
  std::string argument = line.substr(skip_blanks(line, word_end));
  if (strcasecmp(word.c_str(), "if") == 0)
    directive_if(argument);
  else if (strcasecmp(word.c_str(), "endif") == 0)
    directive_endif();
  else if (strcasecmp(word.c_str(), "else") == 0)
    directive_else();
  else if (strcasecmp(word.c_str(), "include") == 0)
    directive_include(argument);
  else
    report("unknown parser directive");
}

// The text of a target that starts at AT: a quoted macro text without
// its quotes, or a word.
struct binding_target_text {
  bool quoted = false;
  std::string text;
};

binding_target_text target_at(const std::string &line, std::size_t at)
{
  binding_target_text target;
  std::size_t end = at;
  if (at < line.size() && (line[at] == '"' || line[at] == '\'')) {
    target.quoted = true;
    std::size_t close = closing_quote(line, at);
    // Without a closing quote the text runs to the end of the line.
    end = close == std::string::npos ? line.size() : close + 1;
  }
  while (end < line.size() && !is_blank(line[end]))
    end++;
  target.text = line.substr(at, end - at);
  if (target.quoted) {
    // The opening quote and, when it is there, the closing one go.
    std::string &text = target.text;
    char quote = text[0];
    text.erase(0, 1);
    if (!text.empty() && text.back() == quote)
      text.pop_back();
  }
  return target;
}

// A quoted target becomes a macro, and prefix-meta makes the key lead into the meta keymap; both
// calls take a sequence, hence the escaped form. Anything else is a command name bound to the key
// directly.
void bind_key_name(const std::string &name, const binding_target_text &target)
{
  int key = key_of_name(name);
  if (target.quoted) {
    tq_bind_sequence_to_macro(one_key_sequence(key).c_str(), target.text.c_str(),
                              tq_current_keymap);
  } else if (strcasecmp(target.text.c_str(), "prefix-meta") == 0) {
    binding_target meta;
    meta.keymap = &kelvo_meta_keymap;
    tq_bind_sequence(SLOT_KEYMAP, one_key_sequence(key).c_str(), meta, tq_current_keymap);
  } else {
    tq_bind_one_key(key, tq_named_command(target.text.c_str()));
  }
}

}  // namespace

// Answers 1 for a key sequence that is unclosed or too long, otherwise 0, even when a directive
// was reported. A null text counts as an empty line.
int tq_apply_init_line(const char *text)
{
  std::string line = text ? text : "";
  std::size_t at = skip_blanks(line, 0);
  if (at == line.size() || line[at] == '#')
    return 0;
  // Directives come before the skip test: if they were skipped too, no $else or $endif could end a
  // skipped part.
  if (line[at] == '$') {
    apply_directive(line, at + 1);
    return 0;
  }
  if (tq_init_file_skipping)
    return 0;

  // The key part: a quoted sequence, or a name, up to ':' or a blank.
  std::size_t key_start = at;
  std::size_t key_end = at;
  bool quoted_key = line[at] == '"';
  if (quoted_key) {
    std::size_t close = closing_quote(line, at);
    if (close == std::string::npos) {
      report("no closing `\"' in key binding");
      return 1;
    }
    key_end = close + 1;
  }
  while (key_end < line.size() && line[key_end] != ':' && !is_blank(line[key_end]))
    key_end++;
  std::string key_part = line.substr(key_start, key_end - key_start);
  // A key part directly followed by ":=" is dropped without a message.
  if (key_end + 1 < line.size() && line[key_end] == ':' && line[key_end + 1] == '=')
    return 0;

  // Steps over the one ':' or blank that ended the key part, then over more blanks. At the end of
  // the line there is nothing to step over, and going past it would make the substr calls below
  // throw.
  std::size_t after = skip_blanks(line, key_end < line.size() ? key_end + 1 : key_end);
  // A quoted key part still has its quotes here, so the sequence "set" can be bound and is not
  // taken for this word.
  if (strcasecmp(key_part.c_str(), "set") == 0) {
    std::size_t name_end = after;
    while (name_end < line.size() && !is_blank(line[name_end]))
      name_end++;
    std::string name = line.substr(after, name_end - after);
    // The value is the whole rest of the line, inner blanks included: "set a b c" sets a to "b c".
    std::string value = line.substr(skip_blanks(line, name_end));
    tq_set_variable(name.c_str(), value.c_str());
    return 0;
  }

  binding_target_text target = target_at(line, after);
  if (!quoted_key) {
    bind_key_name(key_part, target);
    return 0;
  }
  std::string sequence = key_part.substr(1, closing_quote(key_part, 0) - 1);
  // The limit counts keys after parsing, not characters, since an escape is longer in the file
  // than the key it stands for.
  if (tq_parse_key_text(sequence.c_str()).size() > longest_key_sequence) {
    report("key sequence longer than " + std::to_string(longest_key_sequence) + " keys");
    return 1;
  }
  if (target.quoted)
    tq_bind_sequence_to_macro(sequence.c_str(), target.text.c_str(), tq_current_keymap);
  else
    tq_bind_sequence_to_command(sequence.c_str(), tq_named_command(target.text.c_str()),
                                tq_current_keymap);
  return 0;
}

namespace {

int read_whole_file(const std::string &path, std::string &text)
{
  // Opening without waiting keeps a FIFO given as the file from hanging the caller.
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0)
    return errno;
  struct stat info;
  int error = 0;
  if (fstat(fd, &info) != 0) {
    error = errno;
  } else if (info.st_size < 0 || static_cast<unsigned long long>(info.st_size) >= SIZE_MAX / 2) {
    error = EFBIG;
  } else {
    text.resize(static_cast<std::size_t>(info.st_size));
    std::size_t got = 0;
    while (got < text.size()) {
      ssize_t n = read(fd, text.data() + got, text.size() - got);
      if (n < 0 && errno == EINTR)
        continue;
      if (n < 0) {
        error = errno;
        break;
      }
      if (n == 0)
        break;
      got += static_cast<std::size_t>(n);
    }
    // The file may have shrunk since fstat, so the text is cut to what was read.
    text.resize(got);
  }
  // Failures are put in ERROR first because close may change errno, and all paths after the open
  // meet here.
  close(fd);
  return error;
}

int read_init_file(const std::string &name, int level)
{
  reading.file_name = name;
  reading.level = level;
  std::string path = *tilde_expand_one_word(name.c_str());
  std::string text;
  // The file is read before any lasting state changes, so a failed top-level read keeps the
  // remembered name, the open $if entries and the skip flag.
  if (int error = read_whole_file(path, text))
    return error;
  // Only a top-level read starts afresh; an included file goes on with the conditions of the file
  // around it.
  if (level == 0) {
    remembered_name = name;
    if_stack.clear();
    tq_init_file_skipping = 0;
  }
  reading.reading = true;
  reading.line_number = 0;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t newline = text.find('\n', start);
    std::size_t end = newline == std::string::npos ? text.size() : newline;
    std::string line = text.substr(start, end - start);
    if (newline != std::string::npos && !line.empty() && line.back() == '\r')
      line.pop_back();
    // Counted before blank and comment lines are passed over, so that messages give the line's
    // true place in the file.
    reading.line_number++;
    std::size_t first = skip_blanks(line, 0);
    if (first < line.size() && line[first] != '#')
      tq_apply_init_line(line.c_str() + first);
    // A last line without a newline has been applied by now; a file that ends in one gives no
    // extra empty line.
    if (newline == std::string::npos)
      break;
    start = newline + 1;
  }
  reading.reading = false;
  return 0;
}

}  // namespace

int tq_load_init_file(const char *name)
{
  std::string chosen;
  if (name)
    chosen = name;
  else if (!remembered_name.empty())
    chosen = remembered_name;
  else if (const char *from_environment = tq_getenv("INPUTRC"))
    chosen = from_environment;
  // An empty name from the caller or the environment also ends up at the default.
  if (chosen.empty())
    chosen = "~/.inputrc";
  return read_init_file(chosen, 0);
}

int tq_cmd_re_read_init_file(int /*count*/, int /*key*/)
{
  line_left_for_messages = false;
  int result = tq_load_init_file(nullptr);
  // Done whether or not the read succeeded, as the file may have changed the editing mode.
  tq_keymap_from_editing_mode();
  // A message left the cursor below the old line, so the line has to be drawn anew there.
  if (line_left_for_messages)
    tq_forget_screen();
  line_left_for_messages = false;
  return result;
}
