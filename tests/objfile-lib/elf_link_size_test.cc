// Sizing the dynamic side of ELF links on real inputs: static links that
// stay static, an executable against a library (".dynamic", ".interp",
// PLT, copies and dynamic symbols beside ld.lld's link of the same
// inputs), versioned libraries and their requirements beside llvm-readobj,
// the bucket counts, the edge cases of the dynamic entries and of version
// scripts, the i386 back end's sizing decisions, and damaged libraries.

#include "objfile-lib/elf_link.h"
#include "objfile-lib/kaz.h"
#include "elf_test_files.h"
#include "report_capture.h"

#include <gtest/gtest.h>

#include <fnmatch.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <fstream>
#include <iterator>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using elf_test::file_ptr;

// The tests that build inputs ask this first and skip themselves when a tool is absent, so a
// machine without the LLVM tools reports skips and not failures.
bool have_tools()
{
  return elf_test::have_tool("clang") && elf_test::have_tool("ld.lld")
         && elf_test::have_tool("llvm-readobj") && elf_test::have_tool("llvm-readelf")
         && elf_test::have_tool("llvm-mc");
}

// One function and one four-byte variable. An executable that uses both needs a PLT entry for add2
// and a copy of shared_var, which is where the small sizes expected below come from.
const char lib_source[] = "int shared_var = 40; int add2(int x) { return x + 2; }\n";
const char dm_source[] =
    "extern int shared_var; int add2(int); int main(void) { return add2(shared_var); }\n";

// Without -fno-addrsig clang may add its address-significance section, which has no part in what
// is sized here. FLAGS chooses between position-independent and absolute code, and so which
// relocations the sizing meets.
std::string compiled(const std::string &name, const std::string &source, const std::string &flags)
{
  return elf_test::build(name, "c", source,
                         "clang -m32 -ffreestanding -fno-addrsig " + flags + " -c -o %o %s");
}

std::string lib_object() { return compiled("lib.o", lib_source, "-fPIC"); }
// Absolute code on purpose: its direct reference to shared_var from read-only text is what leads
// to the copy relocation.
std::string dm_object() { return compiled("dm.o", dm_source, "-fno-pic"); }

// ld.lld's link of INPUTS into NAME with FLAGS.
std::string lld(const std::string &name, const std::string &flags, const std::string &inputs)
{
  // Named apart from the other tests' fixtures of the same program.
  std::string output = elf_test::fixture_dir().file("sized_" + name);
  // A failed link gives an empty path. Tests that depend on the result check for it before use, so
  // a broken oracle is not mistaken for a wrong sizing.
  bool ok = false;
  elf_test::run("ld.lld -m elf_i386 " + flags + " -o " + output + " " + inputs, &ok);
  return ok ? output : std::string();
}

std::string libl() { return lld("libl.so", "-shared -soname libl.so", lib_object()); }

// The two symbols sit in different versions, and V2 inherits from V1. An executable that uses both
// therefore requires two versions of one file, while everything else in the library is hidden by
// the local pattern.
std::string libv()
{
  std::string map = elf_test::fixture_dir().write(
      "libv.map", "V1 { global: add2; local: *; };\nV2 { global: shared_var; } V1;\n");
  return lld("libv.so", "-shared -soname libv.so --version-script=" + map, lib_object());
}

// The matcher stored in every pattern that script makes. With flags 0 a star also matches slashes
// and leading periods, so "*" covers any symbol name.
bool glob_match(const version_pattern *pattern, const char *name)
{
  return fnmatch(pattern->pattern, name, 0) == 0;
}

// A version script built in memory: "NAME { global: ...; local: ...; } PARENT;".
struct script {
  // Deques, because nodes, patterns and dependencies point at one another and growing a deque at
  // its end leaves existing elements where they are. A vector would move them and leave those
  // pointers dangling.
  std::deque<version_node> nodes;
  std::deque<version_pattern> patterns;
  std::deque<version_dependency> parents;
  // Owns the characters that the patterns and nodes point into. A short string keeps its text
  // inside the object itself, so the strings must not move either.
  std::deque<std::string> texts;
  version_node *head = nullptr;

  // Turns the words into a linked list in the same order. The variable link points at the pointer
  // to fill next, first the list head and then the previous pattern's next, so no case is needed
  // for the first word. No words give null.
  version_pattern *list(const std::vector<std::string> &words)
  {
    version_pattern *first = nullptr;
    version_pattern **link = &first;
    for (const std::string &word : words) {
      texts.push_back(word);
      patterns.push_back({nullptr, texts.back().c_str(), glob_match, 0});
      *link = &patterns.back();
      link = &patterns.back().next;
    }
    return first;
  }
  version_node *add(const std::string &name, const std::vector<std::string> &globals,
                    const std::vector<std::string> &locals, version_node *parent = nullptr)
  {
    texts.push_back(name);
    // A named version gets its place in the script, counted from 1: with one node present the next
    // gets 2. The anonymous version is stored with number 0 whatever is counted here.
    unsigned number = name.empty() ? 0 : 1;
    for (version_node *v = head; v != nullptr; v = v->next)
      number++;
    // Braced initialisers are evaluated left to right, so texts.back() is read while it is still
    // the version's name. The two list() calls push their words afterwards; taking the name after
    // them would pick up a pattern's text.
    nodes.push_back({nullptr, texts.back().c_str(), name.empty() ? 0 : number, list(globals),
                     list(locals), nullptr, 0xffffffff, false});
    version_node *node = &nodes.back();
    if (parent != nullptr) {
      parents.push_back({nullptr, parent});
      node->dependencies = &parents.back();
    }
    // New versions go to the end, so the chain keeps script order. The cases that test which of
    // two versions wins depend on it.
    version_node **link = &head;
    while (*link != nullptr)
      link = &(*link)->next;
    *link = node;
    return node;
  }
};

// Closes an output without writing it. A link here stops after the sizing, when there is no
// finished file to write, so the vector's close step is run directly and then only the file itself
// is closed.
struct no_write_closer {
  void operator()(kaz_file *file) const
  {
    file->file_vector->on_close(file);
    kaz_close_file_only(file);
  }
};

// The hooks differ in their parameters. As a template this one function can take the type of
// whichever member it initialises, so one definition fills the whole hook table.
template <typename... Args>
bool answer_true(kaz_link_context *, Args...)
{
  return true;
}
// Every hook answers true, so the callbacks do not stop a link. Some cases rely on that, for
// example a library whose reference to ext stays undefined, or the same object added twice.
constexpr kaz_link_hooks quiet_hooks = {
    answer_true, answer_true, answer_true, answer_true, answer_true, answer_true,
    answer_true, answer_true, answer_true, answer_true, answer_true,
};

struct dynamic_entry {
  std::string tag;
  std::uint32_t value;
};

// One link up to its sizing, with the reports it makes.
struct size_run {
  // The output keeps its name by reference.
  std::string output_path;
  // Declared before inputs, so the inputs are closed first and the output last. Anything the
  // output refers to for its whole life must not belong to an input.
  std::unique_ptr<kaz_file, no_write_closer> output;
  std::vector<file_ptr> inputs;
  kaz_link_context context{};
  kaz_report_fn old_hook;
  // Set by size() for an executable with a dynamic side. It stays null when the link remains
  // static.
  kaz_section *interpreter = nullptr;
  script versions;

  // The captured reports and the installed hook are global, and the reports are cleared here. Two
  // runs alive at once would mix their messages, so the tests keep one run per scope.
  explicit size_run(const std::string &name, std::uint32_t flags = 0)
      : output_path(elf_test::fixture_dir().file(name)),
        output(kaz_openw(output_path.c_str(), "elf32-i386"))
  {
    kaz_test::reports.clear();
    old_hook = kaz_install_report_hook(kaz_test::capture_report);
    context.link_flags = flags;
    context.hooks = &quiet_hooks;
    if (output != nullptr && kaz_assign_format(output.get(), kaz_format_object))
      context.link_table = output->file_vector->new_link_table(output.get());
  }
  // The body runs before the members are destroyed, so the link table goes while the output and
  // all inputs are still open. A null table means the output could not be set up.
  ~size_run()
  {
    if (context.link_table != nullptr)
      output->file_vector->free_link_table(context.link_table);
    kaz_install_report_hook(old_hook);
  }
  elf_link_table *table() { return elf_link_table_of(&context); }
  // The file that holds the linker-made sections. It is null in a static link, so made() and the
  // helpers built on it are for links that have a dynamic side.
  kaz_file *owner() { return table()->dynamic_object; }

  // Opens a file, appends it to the context's input chain and adds its symbols. A file that is not
  // recognised leaves the chain untouched. One whose symbols are refused stays in the chain and in
  // inputs, so after a false answer a test looks at the error and does not go on to size.
  bool add(const std::string &path)
  {
    file_ptr file(kaz_open_for_reading(path.c_str(), nullptr));
    if (file == nullptr || !kaz_recognize_format(file.get(), kaz_format_object))
      return false;
    kaz_file **link = &context.input_files;
    // Walks to the last link so that inputs stay in the order they were added. Moving file into
    // inputs afterwards does not change the address stored in the chain.
    while (*link != nullptr)
      link = &(*link)->link_next;
    *link = file.get();
    inputs.push_back(std::move(file));
    return inputs.back()->file_vector->add_link_symbols(inputs.back().get(), &context);
  }
  // Each input section goes to the output section of its name, as a
  // linker's script would place it.
  void place_sections()
  {
    for (kaz_file *input = context.input_files; input != nullptr; input = input->link_next)
      for (kaz_section *section = input->section_list; section != nullptr;
           section = section->next_section) {
        std::size_t length = std::strlen(section->section_name) + 1;
        // The name is copied into the output's pool because the inputs, which own the original,
        // are closed before the output.
        auto *name = static_cast<char *>(kaz_pool_alloc(output.get(), length));
        std::memcpy(name, section->section_name, length);
        kaz_section *out = kaz_make_section_or_existing(output.get(), name);
        // Inputs with a section of the same name share one output section, so flags are gathered
        // with OR. The linker-made mark is masked out because it describes the input side only.
        out->section_flags |= section->section_flags & ~SECTION_LINKER_MADE;
        section->output_section_of = out;
      }
  }
  // Places first, so that input sections already have output sections when the sizing runs. A null
  // soname or rpath leaves the matching dynamic entry out, and without a script versions.head is
  // null.
  bool size(const char *soname = nullptr, const char *rpath = nullptr)
  {
    place_sections();
    return kaz_elf32_size_dynamic_sections(output.get(), soname, rpath, nullptr, nullptr,
                                           &context, &interpreter, versions.head);
  }
  // Only looks up and does not create, so a name the link has not met gives null.
  elf_link_entry *entry(const char *name)
  {
    return reinterpret_cast<elf_link_entry *>(
        kaz_link_lookup(context.link_table, name, false, false, false));
  }
  kaz_section *made(const char *name) { return kaz_find_section(owner(), name); }
  // A section that was not made and one that was made but then excluded both count as 0, since
  // neither reaches the output. The second kind may still carry a stored size, hence the flag
  // test.
  std::uint32_t size_of(const char *name)
  {
    kaz_section *section = made(name);
    return section == nullptr || (section->section_flags & SECTION_EXCLUDED) != 0
               ? 0
               : section->stored_size;
  }
  // Decodes ".dynamic" as little-endian pairs of tag and value, 8 bytes each. The closing NULL
  // entry and any spare ones are kept, because their number is part of what is checked.
  std::vector<dynamic_entry> dynamic()
  {
    std::vector<dynamic_entry> entries;
    kaz_section *section = made(".dynamic");
    for (std::uint32_t at = 0; section != nullptr && at + 8 <= section->stored_size; at += 8) {
      std::uint32_t tag = kaz_load_le32(section->memory_contents + at);
      const char *name = kaz_elf_dynamic_tag_name(tag);
      entries.push_back({name != nullptr ? name : std::to_string(tag),
                         kaz_load_le32(section->memory_contents + at + 4)});
    }
    return entries;
  }
  std::vector<std::string> tags()
  {
    std::vector<std::string> names;
    for (const dynamic_entry &e : dynamic())
      names.push_back(e.tag);
    return names;
  }
  // Gives the first entry with this tag, or ~0u when there is none. The tests use ~0u as the sign
  // of absence because 0 is a value an entry may really hold.
  std::uint32_t value_of(const std::string &tag)
  {
    for (const dynamic_entry &e : dynamic())
      if (e.tag == tag)
        return e.value;
    return ~0u;
  }
  // The laid-out ".dynstr".
  std::string strings()
  {
    // The local name hides the member function, hence this->table(). final_size is fixed when the
    // sizing lays the strings out, so strings() is of use only after a successful size().
    elf_string_table *table = this->table()->dynamic_strings;
    std::string bytes(table->final_size, '\0');
    elf_strtab_copy_out(table, reinterpret_cast<unsigned char *>(bytes.data()));
    return bytes;
  }
  std::string string_at(std::uint32_t position)
  {
    std::string bytes = strings();
    // A position outside the table gives "?", so a wrong offset shows up as a failed comparison
    // and not as a read past the end. Inside it, the text runs to the next null byte.
    return position < bytes.size() ? std::string(bytes.c_str() + position) : "?";
  }
  // Dynamic symbol names, without versions.
  std::set<std::string> dynamic_names()
  {
    std::set<std::string> names;
    kaz_link_traverse(
        context.link_table,
        [](kaz_link_entry *link, void *data) {
          auto *entry = reinterpret_cast<elf_link_entry *>(link);
          // Index -1 marks a symbol that is not dynamic. Cutting at the first @ lets a versioned
          // name such as add2@V1 and a plain add2 fall together in the set, as they do for the
          // names taken from llvm-readelf.
          if (entry->dynamic_index != -1) {
            std::string name = entry->link.root.name;
            static_cast<std::set<std::string> *>(data)->insert(name.substr(0, name.find('@')));
          }
          return true;
        },
        &names);
    return names;
  }
  // Later walks go in the table's own order, as when an entry was
  // replaced: the replacement here is the entry itself.
  void give_up_made_order()
  {
    kaz_hash_table *hash = &context.link_table->table;
    // Replacing the first entry is enough, so the callback returns false to end the walk. The
    // table must hold at least one entry, or the callback does not run and the made order is kept.
    kaz_hash_walk(
        hash,
        [](kaz_hash_entry *entry, void *data) {
          kaz_hash_replace(static_cast<kaz_hash_table *>(data), entry, entry);
          return false;
        },
        hash);
  }
  // Filters the captured reports by a piece of their text, keeping their order and duplicates, so
  // a test can count how often a message was given.
  std::vector<std::string> reports_with(const std::string &text)
  {
    std::vector<std::string> found;
    for (const std::string &r : kaz_test::reports)
      if (r.find(text) != std::string::npos)
        found.push_back(r);
    return found;
  }
};

// Names of llvm-readelf's dynamic symbol table, without versions.
std::set<std::string> oracle_dynamic_names(const std::string &path)
{
  std::set<std::string> names;
  for (const std::string &line : elf_test::lines_of(elf_test::run("llvm-readelf --dyn-syms " + path))) {
    std::vector<std::string> words = elf_test::words_of(line);
    // A symbol row has eight words and starts with its number and a colon. The heading also starts
    // with a word ending in a colon, so it is ruled out by name; the nameless symbol 0 has only
    // seven words and drops out by itself.
    if (words.size() == 8 && words[0].back() == ':' && words[0] != "Num:") {
      std::string name = words[7];
      names.insert(name.substr(0, name.find('@')));
    }
  }
  return names;
}

// One version definition or requirement entry, as llvm-readobj -V shows
// it and as the sizing wrote it.
struct version_record {
  std::string name;
  std::uint32_t hash;
  unsigned flags;
  // Orders by name alone, which is enough to line up two lists in which a name occurs once.
  // Equality compares the hash and flags too, so sorting hides no difference.
  bool operator<(const version_record &o) const { return name < o.name; }
  bool operator==(const version_record &o) const
  {
    return name == o.name && hash == o.hash && flags == o.flags;
  }
};

// The "Definition" or "Entry" blocks of llvm-readobj -V.
std::vector<version_record> oracle_versions(const std::string &path, const std::string &block)
{
  std::vector<version_record> records;
  version_record current{};
  // Only lines within a wanted block are read, so names and hashes of other blocks do not leak in.
  // The first closing brace ends the block, which works because the flags inside it are listed in
  // square brackets.
  bool inside = false;
  for (const std::string &line : elf_test::lines_of(elf_test::run("llvm-readobj -V " + path))) {
    std::vector<std::string> words = elf_test::words_of(line);
    if (words.empty())
      continue;
    if (words[0] == block && words.size() == 2 && words[1] == "{") {
      inside = true;
      current = {};
    } else if (inside && words[0] == "}") {
      records.push_back(current);
      inside = false;
    } else if (inside && words[0] == "Hash:") {
      current.hash = static_cast<std::uint32_t>(std::stoul(words[1], nullptr, 0));
    } else if (inside && words[0] == "Name:") {
      current.name = words[1];
    } else if (inside && words[0] == "Flags" && words.size() >= 3) {
      // "Flags [ (0x1)"
      current.flags = static_cast<unsigned>(std::stoul(words[2].substr(1), nullptr, 0));
    } else if (inside && words[0] == "Flags:") {
      current.flags = static_cast<unsigned>(std::stoul(words[1], nullptr, 0));
    }
  }
  return records;
}

// Adds to the compared record the version's index and the number of names attached to it, which is
// the version itself plus its parents.
struct written_definition {
  version_record record;
  unsigned index;
  unsigned count;
};

// Reads back the definitions the sizing wrote, or gives an empty list when the section is absent
// or excluded. It must run after the sizing, since names are looked up in the laid-out strings.
std::vector<written_definition> our_definitions(size_run &run)
{
  std::vector<written_definition> records;
  kaz_section *section = run.made(".zub.version_d");
  if (section == nullptr || (section->section_flags & SECTION_EXCLUDED) != 0)
    return records;
  const unsigned char *bytes = section->memory_contents;
  for (std::uint32_t at = 0; at + 20 <= section->stored_size;) {
    // The offset to the names counts from the start of this definition, not of the section. The
    // first name is the version's own; any after it are parents. A definition takes 20 bytes and a
    // name 8, so one without parents is 28 bytes long.
    std::uint32_t aux = at + kaz_load_le32(bytes + at + 12);
    records.push_back({{run.string_at(kaz_load_le32(bytes + aux)), kaz_load_le32(bytes + at + 8),
                        kaz_load_le16(bytes + at + 2)},
                       kaz_load_le16(bytes + at + 4),
                       kaz_load_le16(bytes + at + 6)});
    // Also relative to the current definition. Zero marks the last one, and without the break the
    // loop would read that definition again for ever.
    std::uint32_t next = kaz_load_le32(bytes + at + 16);
    if (next == 0)
      break;
    at += next;
  }
  return records;
}

// One needed library with its required versions. entries and others run in parallel: others[k] is
// the number by which symbols refer to entries[k].
struct written_requirement {
  std::string file;
  std::vector<version_record> entries;
  std::vector<unsigned> others;
};

// Reads back the requirements the sizing wrote: a 16-byte header per library, followed through its
// offset by a chain of version entries. An absent or excluded section gives an empty list.
std::vector<written_requirement> our_requirements(size_run &run)
{
  std::vector<written_requirement> records;
  kaz_section *section = run.made(".zub.version_r");
  if (section == nullptr || (section->section_flags & SECTION_EXCLUDED) != 0)
    return records;
  const unsigned char *bytes = section->memory_contents;
  for (std::uint32_t at = 0; at + 16 <= section->stored_size;) {
    written_requirement need{run.string_at(kaz_load_le32(bytes + at + 4)), {}, {}};
    std::uint32_t aux = at + kaz_load_le32(bytes + at + 8);
    // The header's count ends this loop, not a zero offset, so the zero in the last entry's next
    // field is added harmlessly.
    for (unsigned k = 0; k < kaz_load_le16(bytes + at + 2); k++) {
      need.entries.push_back({run.string_at(kaz_load_le32(bytes + aux + 8)),
                              kaz_load_le32(bytes + aux), kaz_load_le16(bytes + aux + 4)});
      need.others.push_back(kaz_load_le16(bytes + aux + 6));
      aux += kaz_load_le32(bytes + aux + 12);
    }
    records.push_back(need);
    std::uint32_t next = kaz_load_le32(bytes + at + 12);
    if (next == 0)
      break;
    at += next;
  }
  return records;
}

TEST(elf_size_dynamic, a_static_link_stays_static)
{
  if (!have_tools())
    GTEST_SKIP() << "clang, ld.lld or the llvm tools missing";
  std::string plain =
      compiled("static.o", "int v = 1; int main(void) { return v; }\n", "-fno-pic");
  size_run run("static.out");
  ASSERT_TRUE(run.add(plain));
  // Until the sizing, plt holds a count of references, here 0. The sizing turns the field into an
  // offset with -1 for none, which is why the same field is expected to be -1 further down.
  EXPECT_EQ(run.entry("main")->plt, 1 - 1) << "a count before sizing";
  ASSERT_TRUE(run.size());
  EXPECT_EQ(run.table()->dynamic_object, nullptr);
  EXPECT_EQ(run.interpreter, nullptr);
  EXPECT_EQ(kaz_find_section(run.output.get(), ".dynamic"), nullptr);
  // An entry made from now on has no GOT or PLT offset.
  auto *later = reinterpret_cast<elf_link_entry *>(
      kaz_link_lookup(run.context.link_table, "later", true, true, false));
  EXPECT_EQ(later->got, -1);
  EXPECT_EQ(later->plt, -1);
  EXPECT_TRUE(kaz_test::reports.empty());
}

TEST(elf_size_dynamic, an_executable_against_a_library)
{
  if (!have_tools())
    GTEST_SKIP() << "clang, ld.lld or the llvm tools missing";
  std::string library = libl();
  ASSERT_FALSE(library.empty());
  size_run run("dm.out");
  ASSERT_TRUE(run.add(dm_object()));
  ASSERT_TRUE(run.add(library));
  ASSERT_TRUE(run.size()) << kaz_error_text(kaz_last_error());
  // The whole list is compared, so the order of the entries and the single NULL at the end are
  // checked along with their presence.
  EXPECT_EQ(run.tags(),
            (std::vector<std::string>{"NEEDED", "HASH", "STRTAB", "SYMTAB", "STRSZ", "SYMENT",
                                      "DEBUG", "PLTGOT", "PLTRELSZ", "PLTREL", "JMPREL", "REL",
                                      "RELSZ", "RELENT", "NULL"}));
  EXPECT_EQ(run.value_of("SYMENT"), 16u);
  // 17 is the tag DT_REL: the i386 PLT relocations are of the kind without an addend, 8 bytes
  // each.
  EXPECT_EQ(run.value_of("PLTREL"), 17u);
  EXPECT_EQ(run.value_of("RELENT"), 8u);
  EXPECT_EQ(run.string_at(run.value_of("NEEDED")), "libl.so");
  EXPECT_EQ(run.value_of("STRSZ"), run.strings().size());
  ASSERT_NE(run.interpreter, nullptr);
  // The path has 18 characters and is stored with its closing null byte. The string built for
  // comparison is given the length 19 so that this byte is compared too.
  EXPECT_EQ(run.interpreter->stored_size, 19u);
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(run.interpreter->memory_contents), 19),
            std::string("/usr/lib/libc.so.1", 19));

  elf_link_entry *add2 = run.entry("add2");
  ASSERT_NE(add2, nullptr);
  // The first 16 bytes of the PLT are its reserved entry, so add2, the only function called, gets
  // offset 16 and the section ends at 32.
  EXPECT_EQ(add2->plt, 16);
  EXPECT_EQ(run.size_of(".plt"), 32u);
  // Three reserved words and one word for add2, four bytes each.
  EXPECT_EQ(run.size_of(".got.plt"), 16u);
  EXPECT_EQ(run.size_of(".rel.plt"), 8u);
  // The executable calls add2 at its PLT entry.
  EXPECT_EQ(add2->link.u.def.def_section, run.made(".plt"));
  EXPECT_EQ(add2->link.u.def.def_value, 16u);

  elf_link_entry *shared_var = run.entry("shared_var");
  // The variable lives in the library but absolute code reads it, so the executable sets aside its
  // four bytes in ".dynbss" and one 8-byte relocation to fill them. The symbol is then redefined
  // to that copy.
  EXPECT_NE(shared_var->elf_flags & ELF_LINK_NEEDS_COPY, 0);
  EXPECT_EQ(run.size_of(".dynbss"), 4u);
  EXPECT_EQ(run.size_of(".rel.bss"), 8u);
  EXPECT_EQ(shared_var->link.u.def.def_section, run.made(".dynbss"));

  std::string oracle = lld("dm.lld", "-e main", dm_object() + " " + library);
  ASSERT_FALSE(oracle.empty());
  EXPECT_EQ(run.dynamic_names(), oracle_dynamic_names(oracle));
  // The null symbol, add2 and shared_var make three dynamic symbols, and three symbols choose
  // three buckets. The hash section is then 2 + 3 + 3 words, 32 bytes, and the symbol table 3 * 16
  // = 48.
  EXPECT_EQ(run.table()->bucket_count, 3u);
  kaz_section *hash = run.made(".hash");
  ASSERT_EQ(hash->stored_size, 32u);
  EXPECT_EQ(kaz_load_le32(hash->memory_contents), 3u);
  EXPECT_EQ(kaz_load_le32(hash->memory_contents + 4), 3u);
  EXPECT_EQ(run.size_of(".dynsym"), 48u);
  // Nothing versioned: no version sections.
  EXPECT_EQ(run.size_of(".zub.version"), 0u);
  EXPECT_EQ(run.size_of(".zub.version_d"), 0u);
  EXPECT_EQ(run.size_of(".zub.version_r"), 0u);
  EXPECT_TRUE(kaz_test::reports.empty());
}

TEST(elf_size_dynamic, a_versioned_shared_library_matches_the_oracle)
{
  if (!have_tools())
    GTEST_SKIP() << "clang, ld.lld or the llvm tools missing";
  std::string map = elf_test::fixture_dir().write(
      "vers1.map", "V1 { global: add2; shared_var; local: *; };\n");
  std::string oracle =
      lld("libk.lld.so", "-shared -soname libk.so --version-script=" + map, lib_object());
  ASSERT_FALSE(oracle.empty());
  size_run run("libk.so", kaz_link_flags::shared_output);
  run.versions.add("V1", {"add2", "shared_var"}, {"*"});
  ASSERT_TRUE(run.add(lib_object()));
  ASSERT_TRUE(run.size("libk.so")) << kaz_error_text(kaz_last_error());
  std::vector<written_definition> ours = our_definitions(run);
  std::vector<version_record> theirs = oracle_versions(oracle, "Definition");
  // The first definition is the library itself under its soname, with the base flag and index 1.
  // The script's V1 follows with index 2.
  ASSERT_EQ(ours.size(), 2u);
  ASSERT_EQ(theirs.size(), 2u);
  for (std::size_t k = 0; k < 2; k++) {
    SCOPED_TRACE(k);
    EXPECT_EQ(ours[k].record, theirs[k]);
    EXPECT_EQ(ours[k].index, k + 1);
    EXPECT_EQ(ours[k].count, 1u);
  }
  EXPECT_EQ(ours[0].record.name, "libk.so");
  EXPECT_EQ(ours[0].record.flags, 1u);
  EXPECT_EQ(ours[1].record.name, "V1");
  for (const char *name : {"add2", "shared_var"}) {
    SCOPED_TRACE(name);
    elf_link_entry *entry = run.entry(name);
    EXPECT_NE(entry->dynamic_index, -1);
    // The base definition holds 1, so the script's first version is written as 2 although the
    // script node itself has number 1.
    EXPECT_EQ(elf_symbol_version_number(entry), 2u);
  }
  elf_link_entry *version = run.entry("V1");
  ASSERT_NE(version, nullptr);
  // The version's own name becomes an exported absolute symbol, because no section of the output
  // holds it.
  EXPECT_EQ(version->link.u.def.def_section, &kaz_abs_section);
  EXPECT_NE(version->dynamic_index, -1);
  // "local: *" hid the rest.
  EXPECT_EQ(run.entry("_DYNAMIC")->dynamic_index, -1);
  std::vector<std::string> tags = run.tags();
  // Gives a tag's position. An absent tag gives tags.size(), past every real entry.
  auto at = [&](const char *tag) {
    return std::find(tags.begin(), tags.end(), tag) - tags.begin();
  };
  EXPECT_LT(at("SONAME"), at("VERDEF"));
  EXPECT_EQ(at("VERDEF") + 1, at("VERDEFNUM"));
  EXPECT_LT(at("VERDEFNUM"), at("VERSYM"));
  EXPECT_EQ(tags.back(), "NULL");
  EXPECT_EQ(run.value_of("VERDEFNUM"), 2u);
  EXPECT_EQ(run.string_at(run.value_of("SONAME")), "libk.so");
  // The version section holds one 16-bit number for each dynamic symbol.
  EXPECT_EQ(run.size_of(".zub.version"), 2 * run.table()->dynamic_symbol_count);
  EXPECT_TRUE(kaz_test::reports.empty());
}

TEST(elf_size_dynamic, requirements_of_a_versioned_library_match_the_oracle)
{
  if (!have_tools())
    GTEST_SKIP() << "clang, ld.lld or the llvm tools missing";
  std::string library = libv();
  ASSERT_FALSE(library.empty());
  std::string oracle = lld("dmv.lld", "-e main", dm_object() + " " + library);
  ASSERT_FALSE(oracle.empty());
  size_run run("dmv.out");
  ASSERT_TRUE(run.add(dm_object()));
  ASSERT_TRUE(run.add(library));
  ASSERT_TRUE(run.size()) << kaz_error_text(kaz_last_error());
  std::vector<written_requirement> ours = our_requirements(run);
  ASSERT_EQ(ours.size(), 1u);
  EXPECT_EQ(ours[0].file, "libv.so");
  std::vector<version_record> entries = ours[0].entries;
  std::vector<version_record> theirs = oracle_versions(oracle, "Entry");
  // Both lists are sorted because the order of requirements within a library is free; the order
  // the sizing itself gives is checked in another test.
  std::sort(entries.begin(), entries.end());
  std::sort(theirs.begin(), theirs.end());
  EXPECT_EQ(entries, theirs);
  ASSERT_EQ(entries.size(), 2u);
  // The standard ELF hash, worked by hand: 'V' is 0x56, shifted left by 4 gives 0x560, and adding
  // '1' (0x31) gives 0x591. V2 differs only in its last character and gives 0x592.
  EXPECT_EQ(entries[0].hash, 0x591u);
  EXPECT_EQ(entries[1].hash, 0x592u);
  std::vector<unsigned> others = ours[0].others;
  std::sort(others.begin(), others.end());
  // Numbers 0 and 1 are reserved for local and unversioned global symbols, so the two requirements
  // take 2 and 3.
  EXPECT_EQ(others, (std::vector<unsigned>{2, 3}));
  std::vector<std::string> tags = run.tags();
  for (const char *tag : {"VERNEED", "VERNEEDNUM", "VERSYM"})
    EXPECT_NE(std::find(tags.begin(), tags.end(), tag), tags.end()) << tag;
  EXPECT_EQ(run.value_of("VERNEEDNUM"), 1u);
  // Each symbol's number is its requirement's.
  for (const char *name : {"add2@V1", "shared_var@@V2"}) {
    SCOPED_TRACE(name);
    // The table may reach a symbol through more than one spelling of its name, so the entry is
    // followed to the one that carries the version number.
    elf_link_entry *entry = elf_link_follow(
        kaz_link_lookup(run.context.link_table, name, false, false, false));
    ASSERT_NE(entry, nullptr);
    // The top bit marks a hidden version and is no part of the number, so it is masked off before
    // the comparison.
    unsigned number = elf_symbol_version_number(entry) & 0x7fff;
    EXPECT_TRUE(number == 2 || number == 3) << number;
  }
}

TEST(elf_size_dynamic, bucket_counts)
{
  if (!have_tools())
    GTEST_SKIP() << "clang, ld.lld or the llvm tools missing";
  struct bucket_case {
    unsigned long symbols;
    unsigned long buckets;
  };
  // Without optimisation the count comes from a fixed list: the largest listed value not above the
  // number of symbols. The pairs sit on both sides of the steps, so 16 still gives 3 and 17 gives
  // 17, and 40000 stays at 32771.
  const bucket_case plain[] = {{2, 1},   {3, 3},   {16, 3},        {17, 17},
                               {36, 17}, {37, 37}, {32771, 32771}, {40000, 32771}};
  size_run run("buckets.out");
  ASSERT_NE(run.table(), nullptr);
  for (const bucket_case &c : plain) {
    SCOPED_TRACE(c.symbols);
    // The count is set by hand, as the plain choice depends on nothing else; no file has to be
    // linked.
    run.table()->dynamic_symbol_count = c.symbols;
    EXPECT_EQ(elf_choose_bucket_count(&run.context), c.buckets);
  }
  run.context.link_flags |= kaz_link_flags::optimise;
  // One symbol is just the null symbol, so the optimising choice has no name to hash and must
  // still answer 1.
  run.table()->dynamic_symbol_count = 1;
  EXPECT_EQ(elf_choose_bucket_count(&run.context), 1u) << "no names";
  auto *one = reinterpret_cast<elf_link_entry *>(
      kaz_link_lookup(run.context.link_table, "one", true, true, false));
  ASSERT_TRUE(kaz_elf_record_dynamic_symbol(&run.context, one));
  EXPECT_EQ(elf_choose_bucket_count(&run.context), 1u) << "one name";
  EXPECT_EQ(one->name_hash, kaz_elf_hash("one"));
}

TEST(elf_size_dynamic, zero_dynamic_symbols_with_optimise_give_one_bucket)
{
  if (!have_tools())
    GTEST_SKIP() << "clang, ld.lld or the llvm tools missing";
  // The library exports nothing, so it makes the link dynamic without giving it a dynamic symbol.
  std::string library = lld("libempty.so", "-shared -soname libempty.so",
                            compiled("empty.o", "static int unused;\n", ""));
  ASSERT_FALSE(library.empty());
  size_run run("empty.out", kaz_link_flags::optimise);
  ASSERT_TRUE(run.add(compiled("static.o", "int v = 1; int main(void) { return v; }\n", "-fno-pic")));
  ASSERT_TRUE(run.add(library));
  ASSERT_TRUE(run.size()) << kaz_error_text(kaz_last_error());
  EXPECT_EQ(run.table()->dynamic_symbol_count, 0u);
  // A lookup takes the hash modulo the bucket count, so even a table without symbols needs one
  // bucket.
  EXPECT_EQ(run.table()->bucket_count, 1u);
  kaz_section *hash = run.made(".hash");
  // Three words: the bucket count 1, the chain count 0 and the one empty bucket. Not even the null
  // symbol is counted, which is also why ".dynsym" is empty.
  ASSERT_EQ(hash->stored_size, 12u);
  EXPECT_EQ(kaz_load_le32(hash->memory_contents), 1u);
  EXPECT_EQ(kaz_load_le32(hash->memory_contents + 4), 0u);
  EXPECT_EQ(run.size_of(".dynsym"), 0u);
}

TEST(elf_size_dynamic, edge_cases_of_the_dynamic_entries)
{
  if (!have_tools())
    GTEST_SKIP() << "clang, ld.lld or the llvm tools missing";
  std::string library = libl();
  // Assembled by hand because a compiler would give raw a type and size. Without them an
  // executable that needs a copy of raw cannot know how much to copy, which is what the warning is
  // about.
  std::string raw_library = lld(
      "libraw.so", "-shared -soname libraw.so",
      elf_test::build("raw.o", "s", ".data\n.globl raw\nraw:\n.long 1\n",
                      "llvm-mc -triple=i386-pc-linux -filetype=obj -o %o %s"));
  std::string raw_user = compiled("raw_user.o", "extern int raw; int main(void) { return raw; }\n",
                                  "-fno-pic");
  // The section attribute puts the pointer in ".preinit_array", and used keeps the compiler from
  // discarding it. That section is meant for executables; a shared library must refuse it.
  std::string preinit = compiled(
      "preinit.o", "static void f(void) {}\n"
             "__attribute__((section(\".preinit_array\"), used)) void (*p)(void) = f;\n",
      "-fPIC");
  ASSERT_FALSE(library.empty());
  ASSERT_FALSE(raw_library.empty());

  struct edge_case {
    const char *name;
    std::uint32_t flags;
    std::vector<std::string> inputs;
    const char *rpath;
    unsigned spare;
    // The requested DF_1 bits. The cases ask for 0x9, which is DF_1_NOW and DF_1_NODELETE: a
    // library keeps both, while an executable keeps only 0x1, since it cannot be unloaded anyway.
    kaz_vma flags_1;
    bool succeeds;
    std::function<void(size_run &)> check;
  };
  const std::vector<edge_case> cases = {
      {"rpath with the new tags", kaz_link_flags::new_dynamic_tags, {dm_object(), library},
       "/opt/lib", 0, 0, true,
       [](size_run &run) {
         // Both tags must give the same string offset. The check below that the first and last
         // occurrence coincide shows that the path is stored once.
         EXPECT_EQ(run.value_of("RPATH"), run.value_of("RUNPATH"));
         EXPECT_EQ(run.string_at(run.value_of("RPATH")), "/opt/lib");
         std::string strings = run.strings();
         EXPECT_EQ(strings.find("/opt/lib"), strings.rfind("/opt/lib"));
       }},
      {"rpath alone", 0, {dm_object(), library}, "/opt/lib", 0, 0, true,
       [](size_run &run) {
         EXPECT_EQ(run.string_at(run.value_of("RPATH")), "/opt/lib");
         EXPECT_EQ(run.value_of("RUNPATH"), ~0u);
       }},
      {"two spare tags", 0, {dm_object(), library}, nullptr, 2, 0, true,
       [](size_run &run) {
         std::vector<std::string> tags = run.tags();
         ASSERT_GE(tags.size(), 4u);
         // Two spare entries and the regular terminator make three NULLs, directly after the last
         // real entry.
         EXPECT_EQ(std::vector<std::string>(tags.end() - 4, tags.end()),
                   (std::vector<std::string>{"RELENT", "NULL", "NULL", "NULL"}));
       }},
      {"FLAGS_1 of an executable", 0, {dm_object(), library}, nullptr, 0, 0x9, true,
       [](size_run &run) { EXPECT_EQ(run.value_of("FLAGS_1"), 0x1u); }},
      {"FLAGS_1 of a library", kaz_link_flags::shared_output, {lib_object()}, nullptr, 0, 0x9,
       true, [](size_run &run) { EXPECT_EQ(run.value_of("FLAGS_1"), 0x9u); }},
      {".preinit_array in a library", kaz_link_flags::shared_output, {preinit, preinit}, nullptr,
       0, 0, false,
       [preinit](size_run &run) {
         EXPECT_EQ(kaz_last_error(), kaz_err_unrepresentable);
         // The same object was added twice, and each copy is reported. So the sizing goes through
         // all inputs and does not stop at the first offending one.
         EXPECT_EQ(run.reports_with(".preinit_array section is not allowed in DSO").size(), 2u);
         ASSERT_FALSE(kaz_test::reports.empty());
         EXPECT_EQ(kaz_test::reports[0], preinit + ": .preinit_array section is not allowed in DSO");
       }},
      {".preinit_array in an executable", 0, {preinit, library}, nullptr, 0, 0, true,
       [](size_run &run) {
         // Only presence is checked: the sizing reserves the entries, and their final values
         // depend on addresses this link does not have.
         EXPECT_NE(run.value_of("PREINIT_ARRAY"), ~0u);
         EXPECT_NE(run.value_of("PREINIT_ARRAYSZ"), ~0u);
       }},
      {"a symbol without type or size", 0, {raw_user, raw_library}, nullptr, 0, 0, true,
       [](size_run &) {
         EXPECT_EQ(kaz_test::reports,
                   std::vector<std::string>{
                       "warning: type and size of dynamic symbol `raw' are not defined"});
       }},
  };
  for (const edge_case &c : cases) {
    SCOPED_TRACE(c.name);
    size_run run(std::string("edge") + std::to_string(&c - cases.data()) + ".out", c.flags);
    // Spare tags and flags are read by the sizing, so they are set before size(). A fresh run per
    // case keeps them from carrying over.
    run.context.spare_dynamic_tags = c.spare;
    run.context.dynamic_flags_1 = c.flags_1;
    for (const std::string &input : c.inputs)
      ASSERT_TRUE(run.add(input)) << input;
    EXPECT_EQ(run.size(nullptr, c.rpath), c.succeeds) << kaz_error_text(kaz_last_error());
    c.check(run);
  }
}

// Gives two global names for one function: f_impl and, through the directive, f in the hidden
// version VERS. Whether a script knows VERS decides how the link treats the second name.
std::string symver_object()
{
  return compiled("fv.o",
                  "__asm__(\".symver f_impl,f@VERS\");\nint f_impl(void) { return 1; }\n",
                  "-fPIC");
}

TEST(elf_size_versions, edge_cases_of_version_scripts)
{
  if (!have_tools())
    GTEST_SKIP() << "clang, ld.lld or the llvm tools missing";
  std::string library = libl();
  ASSERT_FALSE(library.empty());
  struct script_case {
    const char *name;
    std::uint32_t flags;
    std::vector<std::string> inputs;
    std::function<void(script &)> versions;
    bool succeeds;
    std::function<void(size_run &)> check;
  };
  const std::vector<script_case> cases = {
      {"an anonymous version only", kaz_link_flags::shared_output, {lib_object()},
       [](script &s) { s.add("", {"add2"}, {"*"}); }, true,
       [](size_run &run) {
         // An anonymous version defines no version, so the definition section is made but dropped
         // and no VERDEF entry appears. The script still sorts symbols: add2 gets the plain global
         // number 1, and shared_var is hidden.
         EXPECT_NE(run.made(".zub.version_d")->section_flags & SECTION_EXCLUDED, 0u);
         EXPECT_EQ(run.value_of("VERDEF"), ~0u);
         EXPECT_EQ(elf_symbol_version_number(run.entry("add2")), 1u);
         EXPECT_EQ(run.entry("shared_var")->dynamic_index, -1);
       }},
      {"a versioned name the library's script lacks", kaz_link_flags::shared_output,
       {symver_object()}, [](script &s) { s.add("V1", {"f*"}, {}); }, false,
       [](size_run &run) {
         // A library must define every version its symbols name, so VERS missing from the script
         // is an error. The next case shows that an executable gets the version added instead.
         EXPECT_EQ(kaz_last_error(), kaz_err_bad_value);
         EXPECT_EQ(kaz_test::reports,
                   std::vector<std::string>{std::string(run.output->file_name)
                                            + ": undefined versioned symbol name f@VERS"});
       }},
      {"a versioned name an executable's script lacks", kaz_link_flags::export_dynamic,
       {symver_object(), library}, [](script &s) { s.add("V1", {"f*"}, {}); }, true,
       [](size_run &run) {
         // The sizing appended a node for VERS to the caller's own script, after V1 and with the
         // next number, 2.
         version_node *last = run.versions.head->next;
         ASSERT_NE(last, nullptr);
         EXPECT_STREQ(last->name, "VERS");
         EXPECT_EQ(last->version_number, 2u);
         // VERS has script number 2, written as 3 because the base takes 1; the single @ adds the
         // hidden bit 0x8000. f_impl matches the pattern f* and so belongs to V1, written as 2.
         EXPECT_EQ(elf_symbol_version_number(run.entry("f@VERS")), 0x8003u);
         EXPECT_EQ(elf_symbol_version_number(run.entry("f_impl")), 2u);
         std::vector<written_definition> defs = our_definitions(run);
         ASSERT_EQ(defs.size(), 3u);
         EXPECT_EQ(defs[2].record.name, "VERS");
         EXPECT_EQ(defs[2].index, 3u);
       }},
      {"a global pattern that names nothing", kaz_link_flags::shared_output, {lib_object()},
       [](script &s) { s.add("V1", {"g", "add2"}, {}); }, false,
       [](size_run &) {
         EXPECT_EQ(kaz_last_error(), kaz_err_bad_value);
         // The pattern g matches no symbol of the link. The report names both the pattern and its
         // version, and the link fails although add2 was found.
         EXPECT_EQ(kaz_test::reports, std::vector<std::string>{"g: undefined version: V1"});
       }},
      {"a later global beats an earlier \"*\"", kaz_link_flags::shared_output, {lib_object()},
       [](script &s) {
         // V1 comes first and its star matches add2 too, but as a local pattern. The explicit
         // global in V2 must win, while shared_var, matched by the star alone, stays in V1 and is
         // not exported.
         version_node *v1 = s.add("V1", {}, {"*"});
         s.add("V2", {"add2"}, {}, v1);
       },
       true,
       [](size_run &run) {
         EXPECT_EQ(elf_symbol_version_number(run.entry("add2")), 3u);
         EXPECT_NE(run.entry("add2")->dynamic_index, -1);
         EXPECT_EQ(elf_symbol_version_number(run.entry("shared_var")), 2u);
         EXPECT_EQ(run.entry("shared_var")->dynamic_index, -1);
         std::vector<written_definition> defs = our_definitions(run);
         ASSERT_EQ(defs.size(), 3u);
         EXPECT_EQ(defs[2].count, 2u) << "V2 and its parent";
       }},
      {"an unused version without patterns", kaz_link_flags::shared_output, {lib_object()},
       [](script &s) {
         s.add("V1", {"add2", "shared_var"}, {});
         s.add("V2", {}, {});
       },
       true,
       [](size_run &run) {
         std::vector<written_definition> defs = our_definitions(run);
         ASSERT_EQ(defs.size(), 3u);
         EXPECT_EQ(defs[1].record.flags, 0u);
         // The weak flag, 2: no symbol belongs to V2. V1 has symbols and so has no flag.
         EXPECT_EQ(defs[2].record.flags, 2u);
       }},
      {"a parent missing from the script", kaz_link_flags::shared_output, {lib_object()},
       [](script &s) {
         version_node *v1 = s.add("V1", {"add2", "shared_var"}, {});
         // A dependency without a version, as when a script names a parent it does not define. The
         // space for it must still be counted.
         v1->dependencies = &s.parents.emplace_back(version_dependency{nullptr, nullptr});
       },
       true,
       [](size_run &run) {
         kaz_section *section = run.made(".zub.version_d");
         // The base takes 20 + 8 bytes and V1 takes 20 + 8, plus 8 for its parent. V1 starts at 28
         // and its own name at 48, so the parent's entry is at 56, the word read below.
         ASSERT_EQ(section->stored_size, 28u + 28u + 8u);
         // The parent's entry names nothing.
         EXPECT_EQ(kaz_load_le32(section->memory_contents + 56), 0u);
       }},
  };
  for (const script_case &c : cases) {
    SCOPED_TRACE(c.name);
    // The position of the case in the vector gives every run an output name of its own.
    size_run run(std::string("libk") + std::to_string(&c - cases.data()) + ".so", c.flags);
    c.versions(run.versions);
    for (const std::string &input : c.inputs)
      ASSERT_TRUE(run.add(input)) << input;
    EXPECT_EQ(run.size(), c.succeeds) << kaz_error_text(kaz_last_error());
    c.check(run);
  }
}

TEST(elf_size_versions, requirements_hold_one_entry_per_version)
{
  if (!have_tools())
    GTEST_SKIP() << "clang, ld.lld or the llvm tools missing";
  std::string one_map = elf_test::fixture_dir().write(
      "libv1.map", "V1 { global: add2; shared_var; local: *; };\n");
  std::string one = lld("libv1.so", "-shared -soname libv1.so --version-script=" + one_map,
                        lib_object());
  std::string two = libv();
  ASSERT_FALSE(one.empty());
  ASSERT_FALSE(two.empty());
  {
    SCOPED_TRACE("one version");
    size_run run("req1.out");
    ASSERT_TRUE(run.add(dm_object()));
    ASSERT_TRUE(run.add(one));
    ASSERT_TRUE(run.size());
    std::vector<written_requirement> needs = our_requirements(run);
    ASSERT_EQ(needs.size(), 1u);
    // add2 and shared_var both come from V1, so the second symbol must find the entry made for the
    // first and not add another.
    ASSERT_EQ(needs[0].entries.size(), 1u);
    EXPECT_EQ(needs[0].entries[0].name, "V1");
  }
  {
    SCOPED_TRACE("two versions");
    size_run run("req2.out");
    ASSERT_TRUE(run.add(dm_object()));
    ASSERT_TRUE(run.add(two));
    ASSERT_TRUE(run.size());
    std::vector<written_requirement> needs = our_requirements(run);
    ASSERT_EQ(needs.size(), 1u);
    ASSERT_EQ(needs[0].others.size(), 2u);
    // The entry collected later comes first.
    EXPECT_GT(needs[0].others[0], needs[0].others[1]);
  }
}

TEST(elf_i386_size, what_each_reference_costs)
{
  if (!have_tools())
    GTEST_SKIP() << "clang, ld.lld or the llvm tools missing";
  std::string library = libl();
  ASSERT_FALSE(library.empty());
  struct sizing_case {
    // unused
    const char *name;
    std::uint32_t flags;
    std::string source;
    const char *compile;
    std::function<void(size_run &)> check;
  };
  const std::vector<sizing_case> cases = {
      {"a PLT call to the executable's own function", 0,
       "int f(void) { return 1; }\nint main(void) { return f(); }\n", "-fPIC",
       [](size_run &run) {
         elf_link_entry *f = run.entry("f");
         // Position-independent code asks for a PLT entry, but f is defined in the executable
         // itself. The sizing must take the request back: no offset, no flag, and no PLT section
         // or PLTGOT entry for it.
         EXPECT_EQ(f->plt, -1);
         EXPECT_EQ(f->elf_flags & ELF_LINK_NEEDS_PLT, 0);
         EXPECT_EQ(run.size_of(".plt"), 0u);
         EXPECT_EQ(run.value_of("PLTGOT"), ~0u);
       }},
      {"a library variable written from writable data", 0,
       "extern int shared_var;\nint *p = &shared_var;\nint main(void) { return *p; }\n",
       "-fno-pic",
       [](size_run &run) {
         // The reference sits in writable data, which the dynamic linker can patch in place. One
         // 8-byte relocation for ".data" therefore replaces the copy, and no code needs to be
         // written at run time.
         EXPECT_EQ(run.entry("shared_var")->elf_flags & ELF_LINK_NEEDS_COPY, 0);
         EXPECT_EQ(run.size_of(".rel.data"), 8u);
         EXPECT_EQ(run.size_of(".dynbss"), 0u);
         EXPECT_NE(run.value_of("REL"), ~0u);
         EXPECT_EQ(run.value_of("TEXTREL"), ~0u);
       }},
      {"a library variable read from code", 0,
       "extern int shared_var;\nint main(void) { return shared_var; }\n", "-fno-pic",
       [](size_run &run) {
         // Here the reference is in read-only code. Making a copy of the variable gives it a fixed
         // address in the executable, so the code needs no run-time relocation and there is no
         // TEXTREL.
         EXPECT_NE(run.entry("shared_var")->elf_flags & ELF_LINK_NEEDS_COPY, 0);
         EXPECT_EQ(run.size_of(".rel.text"), 0u);
         EXPECT_EQ(run.value_of("TEXTREL"), ~0u);
       }},
      {"a global relocation left in a library's code", kaz_link_flags::shared_output,
       "extern int ext;\nint get(void) { return ext; }\n", "-fno-pic",
       [](size_run &run) {
         // A library cannot fall back on a copy as an executable does, so the absolute reference
         // stays as a relocation in its code. That has to be announced twice, by the TEXTREL entry
         // and by the flag in dynamic_flags.
         EXPECT_EQ(run.size_of(".rel.text"), 8u);
         EXPECT_NE(run.value_of("TEXTREL"), ~0u);
         EXPECT_EQ(run.context.dynamic_flags & DF_TEXTREL, DF_TEXTREL);
       }},
      {"a local relocation left in a library's code", kaz_link_flags::shared_output,
       "static int x;\nint *get(void) { return &x; }\n", "-fno-pic",
       [](size_run &run) {
         // Even a symbol nobody else can see needs a relocation here, because the absolute address
         // of x depends on where the library is loaded.
         EXPECT_EQ(run.size_of(".rel.text"), 8u);
         EXPECT_NE(run.value_of("TEXTREL"), ~0u);
       }},
      {"GOT words of a library", kaz_link_flags::shared_output,
       "extern int ext;\nstatic int mine;\nint get(void) { return ext + mine; }\n",
       "-fPIC -Wa,-mrelax-relocations=no",
       [](size_run &run) {
         // ext through the GOT; mine through GOTOFF.
         EXPECT_EQ(run.entry("ext")->got, 0);
         // One word and one relocation, for ext alone. The distance from the GOT to mine is known
         // at link time, so mine costs neither.
         EXPECT_EQ(run.size_of(".got"), 4u);
         EXPECT_EQ(run.size_of(".rel.got"), 8u);
         EXPECT_EQ(run.value_of("TEXTREL"), ~0u);
       }},
  };
  for (const sizing_case &c : cases) {
    SCOPED_TRACE(c.name);
    std::string name = "cost" + std::to_string(&c - cases.data());
    std::string object = compiled(name + ".o", c.source, c.compile);
    size_run run(name + ".out", c.flags);
    ASSERT_TRUE(run.add(object));
    // Only the executable cases get the library, which makes them dynamic. The shared outputs are
    // dynamic by themselves, and their ext is meant to stay undefined.
    if ((c.flags & kaz_link_flags::shared_output) == 0) {
      ASSERT_TRUE(run.add(library));
    }
    ASSERT_TRUE(run.size()) << kaz_error_text(kaz_last_error());
    c.check(run);
  }
}

TEST(elf_size_bad_input, a_library_that_needs_itself)
{
  if (!have_tools())
    GTEST_SKIP() << "clang, ld.lld or the llvm tools missing";
  std::string first = lld("libself0.so", "-shared -soname libself.so", lib_object());
  // Linking against a first library with the same soname makes the second one list its own name as
  // needed. The check on llvm-readelf's output makes sure the input really has that shape.
  std::string self = lld("libself.so", "-shared -soname libself.so", lib_object() + " " + first);
  ASSERT_FALSE(self.empty());
  ASSERT_NE(elf_test::run("llvm-readelf -d " + self).find("[libself.so]"), std::string::npos);
  size_run run("self.out");
  ASSERT_TRUE(run.add(dm_object()));
  ASSERT_TRUE(run.add(self));
  ASSERT_TRUE(run.size()) << kaz_error_text(kaz_last_error());
  std::vector<std::string> tags = run.tags();
  // The library is recorded once for being linked, and its need of itself must add no second
  // entry.
  EXPECT_EQ(std::count(tags.begin(), tags.end(), "NEEDED"), 1);
}

// A shared link's first object that has sections of its own named as the
// dynamic ones: the link takes them over, empty, builds their contents in
// memory, and a read of them gives what it built.
TEST(elf_size_bad_input, an_object_with_its_own_dynamic_sections)
{
  if (!have_tools())
    GTEST_SKIP() << "clang, ld.lld or the llvm tools missing";
  // A recognisable filler: if the old bytes survived in either section, a run of x would show up
  // in what is read back.
  std::string junk = elf_test::fixture_dir().write("own_dynamic.bin", std::string(112, 'x'));
  std::string own = elf_test::fixture_dir().file("own_dynamic.o");
  bool ok = false;
  elf_test::run("llvm-objcopy --add-section .dynamic=" + junk + " --add-section .hash=" + junk
                    + " " + lib_object() + " " + own,
                &ok);
  ASSERT_TRUE(ok);
  size_run run("own_dynamic.out", kaz_link_flags::shared_output);
  ASSERT_TRUE(run.add(own));
  kaz_section *dynamic = kaz_find_section(run.owner(), ".dynamic");
  ASSERT_NE(dynamic, nullptr);
  // The takeover happens while the object is added, so the old size is gone before the sizing
  // starts to append entries.
  EXPECT_EQ(dynamic->stored_size, 0u);
  ASSERT_TRUE(run.size()) << kaz_error_text(kaz_last_error());
  ASSERT_NE(dynamic->stored_size, 0u);
  std::string read(dynamic->stored_size, '\0');
  ASSERT_TRUE(kaz_read_section_contents(run.owner(), dynamic, read.data(), 0, read.size()));
  // The read goes through the ordinary contents call, which must serve the bytes built in memory
  // and not those at the section's place in the file.
  EXPECT_EQ(read.find("xxxx"), std::string::npos);
  std::vector<std::string> tags = run.tags();
  EXPECT_NE(std::find(tags.begin(), tags.end(), "HASH"), tags.end());
}

// The size field of the section header of TYPE (as llvm-readelf names
// types) set to SIZE in a copy of PATH.
std::string with_section_size(const std::string &path, const std::string &type,
                              std::uint32_t size, const std::string &copy_name)
{
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // 52 bytes is the size of an ELF32 header. A shorter file has no section table offset to read,
  // and the empty answer tells the test that no copy was made.
  if (bytes.size() < 52)
    return "";
  std::uint32_t table = kaz_load_le32(&bytes[32]);
  for (const elf_test::readelf_section &row : elf_test::readelf_sections(path))
    if (row.type == type) {
      // A section header is 40 bytes long with its size field at byte 20, so for section 3 the
      // field is at table + 140. Only the first section of the type is changed, and the rest of
      // the copy stays as it was.
      std::size_t field = table + 40 * std::size_t{row.index} + 20;
      for (int k = 0; k < 4; k++)
        bytes[field + k] = static_cast<char>((size >> (8 * k)) & 0xff);
      return elf_test::fixture_dir().write(copy_name, bytes);
    }
  return "";
}

TEST(elf_size_bad_input, libraries_with_short_version_records_or_hash)
{
  if (!have_tools())
    GTEST_SKIP() << "clang, ld.lld or the llvm tools missing";
  std::string library = libv();
  ASSERT_FALSE(library.empty());
  struct short_case {
    const char *section;
    std::uint32_t size;
  };
  // Each size cuts a record short: 12 bytes are less than one 20-byte definition, 0 leaves none, 2
  // bytes hold the version of a single symbol, and 4 bytes do not reach the second count of the
  // hash header.
  for (const short_case &c : {short_case{"VERDEF", 12}, short_case{"VERDEF", 0},
                              short_case{"VERSYM", 2}, short_case{"HASH", 4}}) {
    SCOPED_TRACE(std::string(c.section) + " " + std::to_string(c.size));
    std::string damaged = with_section_size(
        library, c.section, c.size, std::string("short") + c.section + std::to_string(c.size) + ".so");
    ASSERT_FALSE(damaged.empty());
    size_run run("short.out");
    ASSERT_TRUE(run.add(dm_object()));
    // Refused with a clear code, or read within its bounds and sized.
    if (!run.add(damaged)) {
      // Refusing the library is a valid outcome, but only with this error code. The loop then goes
      // on, since there is nothing to size.
      EXPECT_EQ(kaz_last_error(), kaz_err_bad_value);
      continue;
    }
    EXPECT_TRUE(run.size()) << kaz_error_text(kaz_last_error());
    EXPECT_EQ(run.dynamic_names(), (std::set<std::string>{"add2", "shared_var"}));
  }
}

// Records the entries in the order of a walk; answering true keeps the walk going to its end.
bool note_link_entry(kaz_link_entry *entry, void *data)
{
  static_cast<std::vector<kaz_link_entry *> *>(data)->push_back(entry);
  return true;
}

// A walk in any order goes through the entries in the order they were made;
// one that meets an entry that needs the table's order visits again, in
// that order, after the entries it has seen; a table that gave up the made
// order is walked in its own.
TEST(elf_size_walks, unordered_walks_fall_back_to_the_tables_order)
{
  size_run run("unordered.out", kaz_link_flags::shared_output);
  ASSERT_NE(run.context.link_table, nullptr);
  std::vector<kaz_link_entry *> made;
  // Three times the default size makes the buckets grow during the inserts, so the table's order
  // parts from the order of creation. The assertion further down confirms it, as equal orders
  // would prove nothing.
  for (unsigned i = 0; i < 3 * kaz_hash_default_size; i++) {
    std::string name = "sym_" + std::to_string(i);
    made.push_back(kaz_link_lookup(run.context.link_table, name.c_str(), true, true, false));
    ASSERT_NE(made.back(), nullptr);
  }
  std::vector<kaz_link_entry *> table_order;
  kaz_link_traverse(run.context.link_table, note_link_entry, &table_order);
  ASSERT_EQ(table_order.size(), made.size());
  ASSERT_NE(table_order, made) << "the buckets grew";

  std::vector<kaz_link_entry *> seen;
  kaz_link_traverse_unordered(run.context.link_table, note_link_entry, &seen, nullptr, nullptr);
  EXPECT_EQ(seen, made);

  seen.clear();
  auto is_target = [](const kaz_link_entry *entry, const void *target) {
    return entry == target;
  };
  // The walk notices the special entry at position 100, before visiting it. The expected list is
  // thus the first 100 entries in made order followed by the whole table, so those 100 are visited
  // twice and a callback must tolerate that.
  kaz_link_traverse_unordered(run.context.link_table, note_link_entry, &seen, is_target,
                              made[100]);
  std::vector<kaz_link_entry *> expected(made.begin(), made.begin() + 100);
  expected.insert(expected.end(), table_order.begin(), table_order.end());
  EXPECT_EQ(seen, expected);

  // The predicate is null again, so only the lost made order can explain the table's order in this
  // last walk.
  run.give_up_made_order();
  seen.clear();
  kaz_link_traverse_unordered(run.context.link_table, note_link_entry, &seen, nullptr, nullptr);
  EXPECT_EQ(seen, table_order);
}

// Globals by the thousand, so that the table's buckets grow while they are
// added and its order has nothing to do with the order they were made in:
// functions that call the next one through the PLT when CALLS, data that
// point at a function when POINTERS, a few weak undefined references,
// hidden definitions and a weak definition.
std::string many_globals(const std::string &name, unsigned count, bool calls, bool pointers)
{
  std::string text = "\t.text\n";
  for (unsigned i = 0; i < count; i++) {
    std::string f = "f_" + std::to_string(i);
    text += "\t.globl " + f + "\n\t.type " + f + ",@function\n" + f + ":\n";
    // Every third function calls its successor. The remainder wraps the last index to f_0, so a
    // call cannot name a function that does not exist.
    if (calls && i % 3 == 0)
      text += "\tcall f_" + std::to_string((i + 1) % count) + "@PLT\n";
    text += "\tret\n\t.size " + f + ",.-" + f + "\n";
    // With 9000 functions this hides f_7, f_507 and so on up to f_8507, 18 in all.
    if (i % 500 == 7)
      text += "\t.hidden " + f + "\n";
  }
  text += "\t.weak w_def\n\t.type w_def,@function\nw_def:\n\tret\n\t.data\n";
  // Half as many data symbols as functions, so the f_i that every fourth one points at is always
  // defined. The others hold their own number and need no relocation.
  for (unsigned i = 0; i < count / 2; i++) {
    std::string d = "d_" + std::to_string(i);
    text += "\t.globl " + d + "\n\t.type " + d + ",@object\n" + d + ":\n\t.long "
            + (pointers && i % 4 == 0 ? "f_" + std::to_string(i) : std::to_string(i)) + "\n\t.size "
            + d + ",4\n";
  }
  // Still in the data section: each weak name is left undefined and referred to by one word, so
  // the sizing has to decide on a relocation for a symbol that may be absent.
  for (unsigned i = 0; i < 5; i++)
    text += "\t.weak wu_" + std::to_string(i) + "\n\t.long wu_" + std::to_string(i) + "\n";
  return elf_test::build(name, "s", text, "clang -m32 -c -o %o %s");
}

// Everything the sizing decided, entry by entry in the table's order, and
// the linker-made sections with their contents.
std::string sizing_decisions(size_run &run, bool sized)
{
  // On failure the error code is part of the result, so this must be called before anything else
  // can change the last error.
  std::string out = sized ? "sized\n" : "failed " + std::to_string(kaz_last_error()) + "\n";
  for (const std::string &report : kaz_test::reports)
    out += "report " + report + "\n";
  // This walk follows the table's order even when the made order is kept, so two runs list their
  // entries alike and their texts can be compared directly.
  kaz_link_traverse(
      run.context.link_table,
      [](kaz_link_entry *link, void *data) {
        auto *entry = reinterpret_cast<elf_link_entry *>(link);
        std::string &out = *static_cast<std::string *>(data);
        out += std::string(link->root.name) + " " + std::to_string(link->link_kind) + " "
               + std::to_string(entry->dynamic_index) + " "
               + std::to_string(entry->dynamic_name_index) + " " + std::to_string(entry->got)
               + " " + std::to_string(entry->plt) + " " + std::to_string(entry->elf_flags) + " "
               + std::to_string(elf_symbol_version_number(entry));
        // Only defined entries have a section and value to show. Including them catches symbols
        // that the sizing moved, for example to the PLT or to a copy.
        if (link->link_kind == link_defined || link->link_kind == link_defined_weak)
          out += std::string(" ") + link->u.def.def_section->section_name + "+"
                 + std::to_string(link->u.def.def_value);
        out += "\n";
        return true;
      },
      &out);
  // A static link has no owner and so no sections to list. The excluded flag is written beside the
  // size because a dropped section may still have one.
  for (kaz_section *section = run.owner() != nullptr ? run.owner()->section_list : nullptr;
       section != nullptr; section = section->next_section) {
    out += std::string(section->section_name) + " " + std::to_string(section->stored_size) + " "
           + std::to_string(section->section_flags & SECTION_EXCLUDED) + " ";
    if (section->memory_contents != nullptr)
      out.append(reinterpret_cast<const char *>(section->memory_contents), section->stored_size);
    out += "\n";
  }
  // The string table is laid out only by a successful sizing, so a failed run leaves it out.
  if (sized)
    out += run.strings();
  return out;
}

// The walks that go through the entries in the order they were made, and
// the ones the sizing leaves out where nothing needs them, decide exactly
// what the walks in the table's order decide: every link is sized twice,
// the second time with the made order given up.
TEST(elf_size_walks, in_memory_order_decide_as_in_the_tables_order)
{
  if (!have_tools())
    GTEST_SKIP() << "clang, ld.lld or the llvm tools missing";
  std::string library = libl();
  std::string versioned = libv();
  ASSERT_FALSE(library.empty());
  ASSERT_FALSE(versioned.empty());
  // Two variants of the same 9000 functions: one without calls or pointers, where the sizing can
  // leave walks out, and one where relocations make the entries depend on each other.
  std::string plain = many_globals("many_plain.o", 9000, false, false);
  std::string referring = many_globals("many_refs.o", 9000, true, true);
  ASSERT_FALSE(plain.empty());
  ASSERT_FALSE(referring.empty());
  constexpr std::uint32_t shared = kaz_link_flags::shared_output;
  struct walk_case {
    const char *name;
    std::uint32_t flags;
    std::vector<std::string> inputs;
    std::function<void(script &)> versions;
  };
  auto none = [](script &) {};
  const std::vector<walk_case> cases = {
      {"definitions that refer to nothing", shared, {plain}, none},
      {"the same under a script", shared, {plain},
       [](script &s) {
         // Overlapping patterns on purpose: f_1* of V1 and f_* of V2 both match f_1, and global
         // and local patterns cut across the data symbols, so the result would show a version
         // choice that depended on the walk.
         version_node *v1 = s.add("V1", {"f_1*", "d_2?"}, {"*"});
         s.add("V2", {"f_*", "w_def"}, {"d_3*"}, v1);
       }},
      {"definitions that call and point at each other", shared, {referring}, none},
      {"a symbol version the script names", shared, {symver_object(), lib_object()},
       [](script &s) {
         s.add("VERS", {"f"}, {});
         s.add("V2", {"add2"}, {"*"});
       }},
      {"a symbol version the script lacks", shared, {symver_object()}, none},
      {"an executable against a library", 0, {dm_object(), library}, none},
      {"an executable against a versioned library", 0, {dm_object(), versioned}, none},
      {"an executable that exports its definitions", kaz_link_flags::export_dynamic,
       {dm_object(), plain, versioned}, none},
  };
  for (const walk_case &c : cases) {
    SCOPED_TRACE(c.name);
    std::string decided[2];
    for (int twin = 0; twin < 2; twin++) {
      size_run run(std::string("walks") + std::to_string(&c - cases.data()) + ".out", c.flags);
      c.versions(run.versions);
      for (const std::string &input : c.inputs)
        ASSERT_TRUE(run.add(input)) << input;
      // Adding inputs must not already have lost the made order, or both runs would take the same
      // path and agree trivially.
      EXPECT_TRUE(run.context.link_table->table.keeps_made_order);
      // Given up only after all inputs are in, so the two runs differ in the sizing walks and in
      // nothing before them.
      if (twin == 1)
        run.give_up_made_order();
      bool sized = run.size();
      EXPECT_EQ(run.context.link_table->table.keeps_made_order, twin == 0);
      decided[twin] = sizing_decisions(run, sized);
    }
    // The sizes are compared first to give a short hint when the runs differ. The texts are
    // compared as a truth value, so a mismatch does not print two very long strings with binary
    // contents.
    EXPECT_EQ(decided[0].size(), decided[1].size());
    EXPECT_TRUE(decided[0] == decided[1]);
  }
}

} // namespace
