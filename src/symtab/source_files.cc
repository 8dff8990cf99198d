// Finding, opening and indexing a symtab's source file along the source
// search path, and printing ranges of its lines.

#include "symtab/source_files.h"

#include "core/annotate.h"
#include "core/errors.h"
#include "core/pager.h"
#include "core/startup_settings.h"
#include "core/ui_file.h"
#include "symtab/current_source.h"
#include "symtab/objfiles.h"
#include "symtab/symbols.h"
#include "symtab/symtab.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

// Resolves a symtab to a file on disk, indexes where its lines begin and prints ranges of them
// while keeping the shared listing position up to date. open_source_file caches the name it finds
// in fullname, and index_source_lines caches the offsets in line_charpos; both are heap memory
// that drop_cached_source_info frees, so the next use searches and indexes again. Printing needs
// the file open and indexed before it can check a line number. The search path is a list of
// entries separated by colons, edited by add_directories_to_path.
unsigned int lines_to_list = 10;
// Where the last listing began, which is where "list -" ends.
int listing_first_line = 0;
// The last line printed, from which searches start.
int listing_last_line = 0;
// The default keeps both names symbolic: $cdir is replaced for each symtab when its file is
// opened, and $cwd is looked up during the path search.
std::string source_search_path = "$cdir:$cwd";

namespace {

symtab *last_source_visited = nullptr;
// The negative result of the last failed opening in print_source_line_range, or 0 after a success.
// It counts only for last_source_visited.
int last_source_error = 0;

// Allocated with malloc because the cached names are released with free.
char *copy_text(const std::string &text)
{
  char *copy = static_cast<char *>(std::malloc(text.size() + 1));
  std::memcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

// PATH with its first whole "$cdir" entry replaced by DIR.
std::string substitute_cdir(const std::string &path, const char *dir)
{
  std::size_t pos = 0;
  while ((pos = path.find("$cdir", pos)) != std::string::npos) {
    // Only a whole entry counts, so "$cdirs" is passed over. With "/b" as the directory,
    // "/a:$cdir:$cwd" becomes "/a:/b:$cwd".
    bool starts = pos == 0 || path[pos - 1] == ':';
    bool ends = pos + 5 == path.size() || path[pos + 5] == ':';
    if (starts && ends)
      return path.substr(0, pos) + dir + path.substr(pos + 5);
    pos += 5;
  }
  return path;
}

}  // namespace

std::string read_source_text(symtab *s, int fd, long offset, bool one_line)
{
  std::string text;
  char buffer[65536];
  // The same descriptor is read several times, so each read sets its own position first.
  if (lseek(fd, offset, SEEK_SET) < 0)
    error_with_errno(s->filename);
  for (;;) {
    ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0)
      error_with_errno(s->filename);
    if (got == 0)
      break;
    // Only the new chunk is scanned, since earlier ones held no newline. A last line without a
    // newline ends at the end of the file.
    const char *newline =
        one_line ? static_cast<const char *>(std::memchr(buffer, '\n', static_cast<std::size_t>(got)))
                 : nullptr;
    if (newline != nullptr) {
      text.append(buffer, static_cast<std::size_t>(newline - buffer));
      break;
    }
    text.append(buffer, static_cast<std::size_t>(got));
  }
  return text;
}

line_location current_source_location()
{
  line_location location;
  clear_line_location(&location);
  location.symtab = current_source_symtab;
  location.line = current_source_line;
  return location;
}

line_location set_current_source_location(const line_location &location)
{
  line_location previous = current_source_location();
  current_source_symtab = location.symtab;
  current_source_line = location.line;
  return previous;
}

int listsize_value()
{
  // Unlimited comes out as -1 here, unlike list_size, which gives the largest int.
  return static_cast<int>(lines_to_list);
}

void forget_last_visited_source()
{
  last_source_visited = nullptr;
}

void drop_cached_source_info_of(objfile *o)
{
  // Each pointer is cleared after its free, because null is what tells later code to search or
  // index again.
  for (symtab *s = o->symtabs; s != nullptr; s = s->next) {
    std::free(s->line_charpos);
    s->line_charpos = nullptr;
    std::free(s->fullname);
    s->fullname = nullptr;
  }
  for (psymtab *p = o->psymtabs; p != nullptr; p = p->next) {
    std::free(p->fullname);
    p->fullname = nullptr;
  }
}

void drop_cached_source_info()
{
  for (objfile *o = object_files; o != nullptr; o = o->next)
    drop_cached_source_info_of(o);
}

void reset_source_search_path()
{
  source_search_path = "$cdir:$cwd";
  // Cached names were found along the path just replaced.
  drop_cached_source_info();
}

int open_source_file(symtab *s)
{
  if (s->fullname != nullptr) {
    int fd = open(s->fullname, O_RDONLY);
    if (fd >= 0)
      return fd;
    // The cached name no longer opens, so it is dropped and the full search below is made.
    std::free(s->fullname);
    s->fullname = nullptr;
  }
  // Works on a copy, so that $cdir stays in the shared path for symtabs with other directories.
  std::string path = source_search_path;
  if (s->dirname != nullptr)
    path = substitute_cdir(path, s->dirname);
  std::string found;
  int fd = open_on_search_path(path.c_str(), 0, s->filename, O_RDONLY, 0, &found);
  if (fd < 0) {
    // Second try with the bare file name: "src/a.c" is looked for as "a.c" in the same
    // directories.
    const char *base = std::strrchr(s->filename, '/');
    if (base != nullptr && base[1] != '\0')
      fd = open_on_search_path(path.c_str(), 0, base + 1, O_RDONLY, 0, &found);
  }
  if (fd >= 0)
    s->fullname = copy_text(found);
  return fd;
}

const char *symtab_to_filename(symtab *s)
{
  if (s == nullptr)
    return nullptr;
  if (s->fullname == nullptr) {
    // Opened only for its side effect of filling fullname.
    int fd = open_source_file(s);
    if (fd >= 0)
      close(fd);
  }
  return s->fullname != nullptr ? s->fullname : s->filename;
}

namespace {

// Closes a descriptor when it goes out of scope, errors included.
struct descriptor_guard {
  int fd;
  ~descriptor_guard()
  {
    // Guards may hold a failed descriptor, since the printer makes its guard before testing for
    // failure.
    if (fd >= 0)
      close(fd);
  }
};

void ensure_indexed(symtab *s, int fd)
{
  if (s->line_charpos == nullptr)
    index_source_lines(s, fd);
}

}  // namespace

void index_source_lines(symtab *s, int fd)
{
  struct stat st;
  if (fstat(fd, &st) < 0)
    error_with_errno(s->filename);
  const std::string text = read_source_text(s, fd, 0, false);
  std::vector<int> starts{0};
  for (std::size_t i = 0; i + 1 < text.size(); i++)
    if (text[i] == '\n')
      starts.push_back(static_cast<int>(i + 1));
  std::free(s->line_charpos);
  s->line_charpos = static_cast<int *>(std::malloc(starts.size() * sizeof(int)));
  std::memcpy(s->line_charpos, starts.data(), starts.size() * sizeof(int));
  s->nlines = static_cast<int>(starts.size());
}

void print_source_line_range(symtab *s, int line, int stop, int noerror)
{
  // The position moves before the file is opened, so it changes even when the opening fails.
  current_source_symtab = s;
  current_source_line = line;
  listing_first_line = line;
  int fd;
  // Repeated requests for a file that just failed reuse the stored result instead of searching the
  // path again.
  if (s == last_source_visited && last_source_error != 0) {
    fd = last_source_error;
  } else {
    last_source_visited = s;
    fd = open_source_file(s);
  }
  descriptor_guard guard{fd};
  if (fd < 0) {
    last_source_error = fd;
    if (!noerror) {
      std::string name = std::to_string(line) + "\t" + s->filename;
      warn_with_errno(name.c_str(), errno);
      return;
    }
    print_paged("%d\tin %s\n", line, s->filename);
    return;
  }
  last_source_error = 0;
  ensure_indexed(s, fd);
  // Can be checked only now, because nlines comes from the index.
  if (line < 1 || line > s->nlines)
    report_error("Line number %d out of range; %s has %d lines.", line, s->filename, s->nlines);
  const std::string text = read_source_text(s, fd, 0, false);
  std::size_t pos = static_cast<std::size_t>(s->line_charpos[line - 1]);
  // The end of the text also stops the loop, so a stop line beyond the file prints just the lines
  // there are.
  while (line < stop && pos < text.size()) {
    check_quit();
    std::string out = std::to_string(line) + "\t";
    listing_last_line = line;
    line++;
    current_source_line = line;
    for (; pos < text.size(); pos++) {
      unsigned char c = static_cast<unsigned char>(text[pos]);
      if (c == '\n') {
        pos++;
        break;
      }
      // The carriage return of a two-character line ending is dropped; one standing alone is
      // shown.
      if (c == '\r') {
        if (pos + 1 < text.size() && text[pos + 1] == '\n')
          continue;
        out += "^M";
      } else if (c < 32 && c != '\t') {
        // Adding 64 gives the usual caret letter: byte 1 prints as ^A. Tabs pass through
        // unchanged.
        out += '^';
        out += static_cast<char>(c + 64);
      } else if (c == 127) {
        out += "^?";
      } else {
        out += static_cast<char>(c);
      }
    }
    out += '\n';
    puts_paged(out.c_str());
  }
}

int annotate_source_position(symtab *s, int line, int mid_statement, core_addr pc)
{
  // Opening also fills fullname, which the annotation needs.
  if (s->line_charpos == nullptr) {
    const int fd = open_source_file(s);
    if (fd < 0)
      return 0;
    descriptor_guard guard{fd};
    index_source_lines(s, fd);
  }
  if (s->fullname == nullptr || line < 1 || line > s->nlines)
    return 0;
  annot_source(s->fullname, line, s->line_charpos[line - 1], mid_statement, pc);
  // Unlike a listing, this leaves the current line on the annotated line, not after it.
  current_source_line = line;
  listing_first_line = line;
  listing_last_line = line;
  current_source_symtab = s;
  return 1;
}

namespace {

bool is_separator(char c)
{
  return c == '/' || c == '\\';
}

// One piece of a directory argument as the path keeps it.
std::string directory_entry(std::string name)
{
  // A lone "/" and a drive root such as "c:\" keep their separator, without which they would mean
  // something else.
  while (name.size() > 1 && is_separator(name.back()) &&
         !(name.size() == 3 && name[1] == ':'))
    name.pop_back();
  // Loops because removing "/." can expose another: "./." becomes "." and then the current
  // directory.
  for (;;) {
    if (name == ".")
      return current_directory;
    if (name.size() >= 2 && name.compare(name.size() - 2, 2, "/.") == 0) {
      name.erase(name.size() - 2);
      if (name.empty())
        return "/";
      continue;
    }
    break;
  }
  if (name[0] == '~') {
    const char *home = std::getenv("HOME");
    if (home != nullptr)
      name = home + name.substr(1);
  } else if (name.size() == 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0]))) {
    name += '.';
  } else if (!is_separator(name[0]) && name[0] != '$' && !(name.size() > 1 && name[1] == ':')) {
    // Relative names are made absolute, so the entry still holds after a change of directory.
    name = current_directory + "/" + name;
  }
  // Entries beginning with "$" are not names on disk. For the others a problem only warns, and the
  // entry is still returned.
  if (name[0] != '$') {
    struct stat st;
    if (stat(name.c_str(), &st) < 0) {
      // Saved at once, since building the message could change errno.
      int saved = errno;
      std::string text = "Warning: " + name;
      warn_with_errno(text.c_str(), saved);
    } else if (!S_ISDIR(st.st_mode)) {
      report_warning("%s is not a directory.", name.c_str());
    }
  }
  return name;
}

std::vector<std::string> split_path(const std::string &path)
{
  std::vector<std::string> entries;
  // An empty path has no entries, whereas the loop below would give one empty entry and so a stray
  // colon when joined.
  if (path.empty())
    return entries;
  std::size_t start = 0;
  for (;;) {
    std::size_t colon = path.find(':', start);
    entries.push_back(path.substr(start, colon == std::string::npos ? std::string::npos : colon - start));
    if (colon == std::string::npos)
      break;
    start = colon + 1;
  }
  return entries;
}

}  // namespace

void add_directories_to_path(const char *text, std::string *path, int split)
{
  std::vector<std::string> entries = split_path(*path);
  // The first "added" entries are those from this call. Inserting at that position keeps them in
  // the order typed, ahead of the old ones.
  std::size_t added = 0;
  std::string rest = text;
  std::size_t pos = 0;
  while (pos < rest.size()) {
    std::size_t end = split ? rest.find_first_of(": \t", pos) : std::string::npos;
    if (end == std::string::npos)
      end = rest.size();
    std::string piece = rest.substr(pos, end - pos);
    pos = split ? rest.find_first_not_of(": \t", end) : rest.size();
    if (pos == std::string::npos)
      pos = rest.size();
    if (piece.empty())
      continue;
    std::string name = directory_entry(piece);
    bool repeat = false;
    for (std::size_t i = 0; i < entries.size();) {
      // A repeat within this call is skipped, while an old entry is removed and so moves to the
      // front. Adding "/a $cwd" to "$cdir:$cwd" gives "/a:$cwd:$cdir".
      if (entries[i] == name) {
        if (i < added) {
          repeat = true;
          break;
        }
        entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(i));
        // The index stays put, as the next entry has moved into this place.
        continue;
      }
      i++;
    }
    if (repeat)
      continue;
    entries.insert(entries.begin() + static_cast<std::ptrdiff_t>(added), name);
    added++;
  }
  std::string joined;
  for (std::size_t i = 0; i < entries.size(); i++) {
    if (i > 0)
      joined += ':';
    joined += entries[i];
  }
  *path = joined;
}
