// The DWARF 2 macro information: a unit's ".debug_macinfo" entries are
// replayed into the macro dictionary the symtab builder keeps for the unit
// (file starts and ends build the inclusion tree; defines and undefines
// fill the map).  Files are named through the line program's file table.
// Every problem is a complaint; the dictionary keeps what came before it.
// The units of a program mostly include the same headers, so the sound
// definitions a file makes are logged for the objfile the first time it is
// opened, and a later unit whose texts match the log takes their parsed,
// interned parts from it: the name, and a body that all those units share.

#include "readers/dwarf2.h"

#include "objfile-lib/kaz.h"
#include "support/checked_memory.h"
#include "symtab/buildsym.h"
#include "symtab/macro_table.h"
#include "symtab/objfiles.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

enum macinfo_type : int {
  macinfo_end = 0,
  macinfo_define = 1,
  macinfo_undef = 2,
  macinfo_start_file = 3,
  macinfo_end_file = 4,
  macinfo_vendor_ext = 255,
};

const char runs_off_end[] = "macro info runs off end of `.debug_macinfo' section";

bool is_absolute(const char *name)
{
  return name[0] == '/' || name[0] == '\\' || (name[0] != '\0' && name[1] == ':');
}

bool is_blank(char c)
{
  return c == ' ' || c == '\t';
}

// The parts of a definition's text.  Every flaw is a complaint as it is
// found, and leaves SOUND false.
struct definition_parts {
  std::string name;
  int kind = macro_object_like;
  std::vector<std::string> args;
  const char *replacement = nullptr;  // null: the text defines nothing
  bool sound = true;
};

void complain_malformed(const char *text, definition_parts &parts)
{
  dwarf2_complaint("macro debug info contains a malformed macro definition:\n`%s'", text);
  parts.sound = false;
}

// Skips blanks at *P, complaining once when there were any.
void skip_argument_blanks(const char **p, const char *text, definition_parts &parts)
{
  if (!is_blank(**p))
    return;
  while (is_blank(**p))
    ++*p;
  dwarf2_complaint("macro definition contains spaces in formal argument list:\n`%s'", text);
  parts.sound = false;
}

definition_parts parse_definition(const char *text)
{
  definition_parts parts;
  const char *p = text;
  while (*p != '\0' && !is_blank(*p) && *p != '(')
    ++p;
  parts.name.assign(text, static_cast<std::size_t>(p - text));

  if (*p != '(') {
    parts.replacement = "";
    if (*p == '\0')
      complain_malformed(text, parts);
    else
      parts.replacement = p + 1;
    return parts;
  }

  parts.kind = macro_function_like;
  ++p;
  skip_argument_blanks(&p, text, parts);
  while (*p != ')' && *p != '\0') {
    const char *start = p;
    while (*p != '\0' && *p != ',' && *p != ')' && !is_blank(*p))
      ++p;
    if (p == start || *p == '\0')
      complain_malformed(text, parts);
    else
      parts.args.emplace_back(start, static_cast<std::size_t>(p - start));
    skip_argument_blanks(&p, text, parts);
    if (*p == ',') {
      ++p;
      skip_argument_blanks(&p, text, parts);
    }
  }

  if (*p == '\0') {
    complain_malformed(text, parts);
    return parts;
  }
  ++p;  // the ')'
  if (is_blank(*p)) {
    parts.replacement = p + 1;
  } else if (*p == '\0') {
    complain_malformed(text, parts);
    parts.replacement = "";
  } else {
    complain_malformed(text, parts);
  }
  return parts;
}

std::vector<const char *> arg_names(const definition_parts &parts)
{
  std::vector<const char *> names;
  for (const std::string &arg : parts.args)
    names.push_back(arg.c_str());
  return names;
}

void define_parts(macro_source *file, int line, const definition_parts &parts)
{
  if (parts.replacement == nullptr)
    return;
  if (parts.kind == macro_object_like) {
    define_object_macro(file, line, parts.name.c_str(), parts.replacement);
    return;
  }
  std::vector<const char *> names = arg_names(parts);
  define_function_macro(file, line, parts.name.c_str(), static_cast<int>(names.size()),
                        names.data(), parts.replacement);
}

// Replaying the log of one open file: the entry the next definition is
// expected to match, and whether this opening of the file writes the log.
struct file_replay {
  logged_macro_file *log;
  std::size_t next;
  bool recording;
  bool in_step;  // every definition so far matched the log
  // While recording: every entry of the file so far was a logged definition.
  bool leading = false;
};

file_replay start_replay(macro_source *source, objfile *file)
{
  // Logged parts are interned in the objfile's macro cache, so they serve
  // only its dictionaries.
  if (source->dictionary->bcache != file->macro_cache)
    return file_replay{nullptr, 0, false, false};
  if (file->macro_log == nullptr)
    file->macro_log = new macro_definition_log;
  auto [entry, added] = file->macro_log->files.try_emplace(source->file_name);
  return file_replay{&entry->second, 0, added, !added, added};
}

// Defines TEXT (LENGTH bytes) in FILE: from the log when the text is the
// one expected there, else from the text, adding it to the log while this
// opening of the file writes it and every text has been sound.
void define_replaying(macro_source *file, int line, const char *text, std::size_t length,
                      file_replay &replay)
{
  if (replay.log == nullptr) {
    define_macro_from_text(file, line, text);
    return;
  }
  if (replay.in_step && replay.next < replay.log->definitions.size()) {
    const logged_macro_definition &logged = replay.log->definitions[replay.next];
    if (logged.text_length == length &&
        std::memcmp(replay.log->texts.data() + logged.text_offset, text, length) == 0) {
      replay.next++;
      define_shared_macro(file, line, logged.name, logged.body);
      return;
    }
  }
  replay.in_step = false;
  if (!replay.recording) {
    define_macro_from_text(file, line, text);
    return;
  }

  definition_parts parts = parse_definition(text);
  if (!parts.sound || parts.replacement == nullptr) {
    // Its complaints must come again wherever the text does.
    replay.recording = false;
    define_parts(file, line, parts);
    return;
  }
  macro_dictionary *d = file->dictionary;
  std::vector<const char *> names = arg_names(parts);
  const int count = static_cast<int>(names.size());
  logged_macro_definition logged{
      replay.log->texts.size(), length, line, intern_macro_text(d, parts.name.c_str()),
      new_shared_macro_body(
          d, parts.kind, count,
          parts.kind == macro_function_like ? intern_macro_names(d, count, names.data()) : nullptr,
          intern_macro_text(d, parts.replacement))};
  replay.log->texts.append(text, length);
  replay.log->definitions.push_back(logged);
  define_shared_macro(file, line, logged.name, logged.body);
}

}  // namespace

char *macro_file_name(std::uint32_t file_index, line_program_header *lh, const char *comp_dir)
{
  if (file_index == 0 || file_index > lh->file_names.size()) {
    dwarf2_complaint("macro debug info names file %u, which the line table does not have",
                     file_index);
    return copy_counted_string("<bad macro file number>", 23);
  }
  const line_file_entry &entry = lh->file_names[file_index - 1];
  const char *name = entry.name != nullptr ? entry.name : "";
  if (is_absolute(name))
    return copy_counted_string(name, std::strlen(name));

  const char *dir = comp_dir;
  if (entry.dir_index != 0) {
    if (entry.dir_index > lh->include_directories.size()) {
      dwarf2_complaint("macro debug info names directory %u, which the line table does not have",
                       entry.dir_index);
      dir = nullptr;
    } else {
      dir = lh->include_directories[entry.dir_index - 1];
    }
  }
  if (dir == nullptr)
    return copy_counted_string(name, std::strlen(name));
  std::string full = std::string(dir) + "/" + name;
  return copy_counted_string(full.data(), full.size());
}

macro_source *open_macro_source(std::uint32_t file_index, int line, macro_source *current,
                                const char *comp_dir, line_program_header *lh, objfile *file)
{
  unique_malloc_ptr<char> name(macro_file_name(file_index, lh, comp_dir));
  if (pending_macro_table == nullptr)
    pending_macro_table = new_macro_dictionary(&file->symbol_obstack, file->macro_cache);
  if (current == nullptr)
    return macro_set_main(pending_macro_table, name.get());
  return add_macro_include(current, line, name.get());
}

void define_macro_from_text(macro_source *file, int line, const char *text)
{
  define_parts(file, line, parse_definition(text));
}

namespace {

// The bytes of one unit's entries at hand: the whole section in memory, or
// a window of the file that moves on as the entries are read, and doubles
// whenever one entry does not fit in half of it.
class macinfo_bytes {
public:
  macinfo_bytes(const dwarf2_section_buffer &section, std::uint32_t offset)
      : c(cursor_over(section.contents + offset, section.contents + section.size))
  {
  }
  macinfo_bytes(objfile *file, const dwarf2_section_place &place, std::uint32_t offset)
      : file(file), file_pos(place.file_pos), next(offset), size(place.size),
        window(initial_window)
  {
    c = cursor_over(window.data(), window.data());
  }

  dwarf2_cursor c;

  // Whether N bytes from the cursor are at hand, reading on for them.
  bool have(std::size_t n)
  {
    while (c.remaining() < n)
      if (!read_more(c.pos))
        return false;
    return true;
  }

  // Moves the window to start at FROM, one of its bytes or its end, and
  // reads on after the bytes kept; false at the section's end, the bytes
  // at hand unchanged.
  bool read_more(const unsigned char *from)
  {
    if (file == nullptr || next == size)
      return false;
    const auto kept = static_cast<std::size_t>(c.end - from);
    const auto start = static_cast<std::size_t>(from - window.data());
    if (kept > window.size() / 2)
      window.resize(window.size() * 2);
    std::memmove(window.data(), window.data() + start, kept);
    const std::size_t room = window.size() - kept;
    const std::size_t count = room < size - next ? room : size - next;
    kaz_file *kfile = file->obkaz;
    if (kaz_seek_to(kfile, file_pos + static_cast<long>(next), 0) != 0 ||
        kaz_read_bytes(window.data() + kept, count, kfile) != count)
      debug_section_unreadable(file);
    next += static_cast<std::uint32_t>(count);
    c = cursor_over(window.data(), window.data() + kept + count);
    return true;
  }

private:
  static constexpr std::size_t initial_window = std::size_t{64} << 10;

  objfile *file = nullptr;
  long file_pos = 0;
  std::uint32_t next = 0;  // the section offset of the first byte not read
  std::uint32_t size = 0;
  std::vector<unsigned char> window;
};

// One entry as read, before anything is done with it.
struct macinfo_entry {
  int type;
  int line = 0;
  std::uint32_t file_index = 0;
  const char *text = nullptr;  // of a define or undefine, without its NUL
  std::size_t length = 0;
};

// The entry at C; one cut by the end of the bytes leaves C overrun.
macinfo_entry read_entry(kaz_file *kfile, dwarf2_cursor &c)
{
  macinfo_entry entry{get_u8(kfile, c)};
  switch (entry.type) {
  case macinfo_define:
  case macinfo_undef: {
    entry.line = static_cast<int>(get_uleb128(c));
    const unsigned char *text_start = c.pos;
    const char *text = read_inline_string(c);
    if (!c.overrun)
      entry.length = static_cast<std::size_t>(c.pos - text_start) - 1;
    entry.text = text != nullptr ? text : "";
    break;
  }
  case macinfo_start_file:
    entry.line = static_cast<int>(get_uleb128(c));
    entry.file_index = get_uleb128(c);
    break;
  case macinfo_vendor_ext:
    get_uleb128(c);
    read_inline_string(c);
    break;
  default:
    break;
  }
  return entry;
}

// Notes a definition entry (START to the cursor) of the file a recording
// replay opened while the file holds nothing but logged definitions.
void note_leading_entry(file_replay &replay, const unsigned char *start, const dwarf2_cursor &c)
{
  if (!replay.leading)
    return;
  // Recording stops at an unsound text, which the log does not hold.
  if (!replay.recording || replay.log->definitions.size() != replay.log->leading_count + 1) {
    replay.leading = false;
    return;
  }
  replay.log->leading_entries.append(reinterpret_cast<const char *>(start),
                                     static_cast<std::size_t>(c.pos - start));
  replay.log->leading_count++;
}

// A file just opened whose log begins with its leading entries: when the
// unit's next bytes are those very entries, they are defined from the log
// at once and skipped.
void replay_leading_entries(macro_source *file, file_replay &replay, macinfo_bytes &bytes)
{
  if (replay.log == nullptr || !replay.in_step || replay.log->leading_count == 0)
    return;
  const std::string &entries = replay.log->leading_entries;
  if (!bytes.have(entries.size()) ||
      std::memcmp(bytes.c.pos, entries.data(), entries.size()) != 0)
    return;
  if (!define_leading_macros(file, *replay.log))
    for (std::size_t k = 0; k < replay.log->leading_count; k++) {
      const logged_macro_definition &logged = replay.log->definitions[k];
      define_shared_macro(file, logged.line, logged.name, logged.body);
    }
  bytes.c.pos += entries.size();
  replay.next = replay.log->leading_count;
}

}  // namespace

void decode_macro_info(line_program_header *lh, std::uint32_t offset, const char *comp_dir,
                       kaz_file *kfile, const unit_header &, objfile *file)
{
  const dwarf2_section_buffer &section = dwarf2_sections.macinfo;
  const dwarf2_section_place &in_file = dwarf2_sections.macinfo_in_file;
  if (section.contents == nullptr && in_file.size == 0) {
    dwarf2_complaint("missing .debug_macinfo section");
    return;
  }
  if (offset >= (section.contents != nullptr ? section.size : in_file.size)) {
    dwarf2_complaint("%s", runs_off_end);
    return;
  }
  macinfo_bytes bytes = section.contents != nullptr ? macinfo_bytes(section, offset)
                                                    : macinfo_bytes(file, in_file, offset);
  dwarf2_cursor &c = bytes.c;
  macro_source *current = nullptr;
  std::vector<file_replay> replays;  // one for each open file, innermost last

  for (;;) {
    if (c.remaining() == 0 && !bytes.read_more(c.pos))
      break;
    const unsigned char *start = c.pos;
    const macinfo_entry entry = read_entry(kfile, c);
    if (c.overrun) {
      // Cut by the end of the window: read on and take the entry again.
      if (bytes.read_more(start))
        continue;
      dwarf2_complaint("%s", runs_off_end);
      return;
    }
    switch (entry.type) {
    case macinfo_end:
      return;
    case macinfo_define:
    case macinfo_undef:
      if (current == nullptr)
        dwarf2_complaint("debug info gives macro %s outside of any file: %s",
                         entry.type == macinfo_define ? "definition" : "undefinition",
                         entry.text);
      else if (entry.type == macinfo_define) {
        define_replaying(current, entry.line, entry.text, entry.length, replays.back());
        note_leading_entry(replays.back(), start, c);
      } else {
        undefine_macro(current, entry.line, entry.text);
        replays.back().leading = false;
      }
      break;
    case macinfo_start_file:
      if (!replays.empty())
        replays.back().leading = false;
      current = open_macro_source(entry.file_index, entry.line, current, comp_dir, lh, file);
      replays.push_back(start_replay(current, file));
      replay_leading_entries(current, replays.back(), bytes);
      break;
    case macinfo_end_file:
      if (current == nullptr) {
        dwarf2_complaint("macro debug info has an unmatched `close_file' directive");
        break;
      }
      current = current->includer;
      replays.pop_back();
      if (current == nullptr) {
        // The main file is closed: only the end entry may follow.
        if (c.remaining() == 0 && !bytes.read_more(c.pos))
          goto off_the_end;
        if (*c.pos != macinfo_end)
          dwarf2_complaint("no terminating 0-type entry for macros in `.debug_macinfo' section");
        return;
      }
      break;
    default:
      break;
    }
  }
off_the_end:
  dwarf2_complaint("%s", runs_off_end);
}
