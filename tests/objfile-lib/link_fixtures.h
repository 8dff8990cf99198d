// The inputs the linker tests share, built once per test program into the
// fixture directory: bin.ld, start.o from tests/fixtures/start.S, tn.o,
// u.o, averylongmembername_v.o, w.o (which nothing needs), um.o (calls
// twice and thrice), bm.o (reads the raw blob), blob.bin ("ABCDEFGHIJK"),
// libu.a by llvm-ar and libu_kaz.a by kaz_ar; and running kaz_link and
// ld.lld in that directory, so that file names in reports and the symbols
// of raw binary inputs stay short.
#pragma once

#include "elf_program_fixtures.h"
#include "elf_test_files.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/wait.h>

namespace link_fixtures {

inline const char bin_ld[] =
    "SECTIONS { . = 0x10000; .text : { *(.text*) } =0 . = ALIGN(4); .data : { *(.data*) } "
    ".bss : { *(.bss*) *(COMMON) } }\n";

inline const char u_source[] = "int uvar = 5;\nint twice(int x) { return 2 * x + uvar - 5; }\n";
inline const char v_source[] = "int thrice(int x) { return 3 * x; }\n";
inline const char w_source[] = "int unused_fn(void) { return 9; }\n";
inline const char um_source[] =
    "int twice(int);\nint thrice(int);\nint main(void) { return twice(3) + thrice(3); }\n";
// The 8-byte datum puts the blob where ld.lld's alignment of raw binary
// inputs (8) and the library's (1) agree.
inline const char bm_source[] =
    "extern const unsigned char _binary_blob_bin_start[], _binary_blob_bin_end[];\n"
    "long long bm_tag = 7;\n"
    "int main(void) {\n"
    "  return (int)(_binary_blob_bin_end - _binary_blob_bin_start) + _binary_blob_bin_start[2];\n"
    "}\n";

// The linker's fixtures have a directory of their own, so their names
// meet no other test's.
inline std::string dir() { return elf_test::fixture_dir().file("link"); }
inline std::string file(const std::string &name) { return dir() + "/" + name; }
inline std::string write(const std::string &name, const std::string &contents)
{
  return elf_test::fixture_dir().write("link/" + name, contents);
}

inline std::string read_file(const std::string &path)
{
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs COMMAND in the fixture directory; true when it exited 0.
inline bool run_here(const std::string &command, std::string *output = nullptr)
{
  bool ok = false;
  std::string out = elf_test::run("cd " + dir() + " && " + command, &ok);
  if (output != nullptr)
    *output = out;
  return ok;
}

inline std::string c_object(const std::string &name, const char *source)
{
  return elf_program_fixtures::c_object("link/" + name, source);
}

// True when every shared input is there; each is made once.
inline bool build()
{
  static const bool built = [] {
    write("bin.ld", bin_ld);
    write("blob.bin", "ABCDEFGHIJK");
    if (!run_here("clang -m32 -c -o start.o " WYR_TEST_SOURCE_DIR "/fixtures/start.S"))
      return false;
    for (auto [name, source] : {std::pair{"tn.o", elf_program_fixtures::tn_source},
                                {"u.o", u_source},
                                {"averylongmembername_v.o", v_source},
                                {"w.o", w_source},
                                {"um.o", um_source},
                                {"bm.o", bm_source}})
      if (c_object(name, source).empty())
        return false;
    const char *members = " u.o averylongmembername_v.o w.o";
    return run_here(std::string("rm -f libu.a && llvm-ar rcs libu.a") + members)
           && run_here(std::string(WYR_KAZ_AR) + " elf32-i386 libu_kaz.a" + members);
  }();
  return built;
}

// The dynamic links' inputs, made once: lib.o (-fPIC) defines shared_var
// (40) and add2, libl.so is ld.lld's shared library of it, dm.o (not
// PIC) exits with add2(shared_var), vers1.map puts both in version V1,
// libv.so is ld.lld's library of lib.o with add2 in V1 and shared_var in
// V2.
inline bool build_dynamic()
{
  static const bool built = [] {
    if (!build())
      return false;
    write("lib.c", "int shared_var = 40; int add2(int x) { return x + 2; }\n");
    write("dm.c",
          "extern int shared_var; int add2(int); int main(void) { return add2(shared_var); }\n");
    write("vers1.map", "V1 { global: add2; shared_var; local: *; };\n");
    write("libv.map", "V1 { global: add2; local: *; };\nV2 { global: shared_var; } V1;\n");
    // The i386 back end reads no relaxable GOT relocations.
    const char *cc = "clang -m32 -ffreestanding -fno-addrsig -Wa,-mrelax-relocations=no -c ";
    return run_here(std::string(cc) + "-fPIC -o lib.o lib.c")
           && run_here(std::string(cc) + "-fno-pic -o dm.o dm.c")
           && run_here("ld.lld -m elf_i386 -shared -soname libl.so -o libl.so lib.o")
           && run_here("ld.lld -m elf_i386 -shared -soname libv.so --version-script=libv.map"
                       " -o libv.so lib.o");
  }();
  return built;
}

// The exit status of COMMAND run in the fixture directory, -1 when it
// did not exit.
inline int exit_status(const std::string &command)
{
  int status = std::system(("cd " + dir() + " && " + command + " >/dev/null 2>&1").c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline bool have_tools()
{
  return elf_test::have_tool("clang") && elf_test::have_tool("ld.lld")
         && elf_test::have_tool("llvm-ar") && elf_test::have_tool("llvm-nm")
         && elf_test::have_tool("llvm-readelf");
}

struct link_run {
  bool ok;
  // Standard output (the hooks' lines) and standard error (the library's
  // reports and errors).
  std::string out;
  std::string err;
};

// kaz_link ARGUMENTS in the fixture directory.
inline link_run kaz_link(const std::string &arguments)
{
  link_run result;
  std::string err_path = file("kaz_link.err");
  result.ok = run_here("{ " + std::string(WYR_KAZ_LINK) + " " + arguments + " 2>" + err_path + "; }",
                       &result.out);
  result.err = read_file(err_path);
  return result;
}

// ld.lld -m elf_i386 -static -T bin.ld ARGUMENTS in the fixture directory.
inline bool lld(const std::string &arguments)
{
  return run_here("ld.lld -m elf_i386 -static -T bin.ld " + arguments);
}

} // namespace link_fixtures
