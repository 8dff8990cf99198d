// Writes archives of 1,000 and 10,000 members (copies of one small i386
// object, every tenth with a name for the extended-name table) with a
// symbol map through the library, beside "llvm-ar rcs" of the same members
// in the same run, so the times and their scaling can be compared.
//
//   archive_write_bench [DIRECTORY]
//
// The files go to DIRECTORY (by default a new directory under /tmp) and are
// removed afterwards.
// Each side's time is the best of a few runs.

#include "objfile-lib/kaz.h"
#include "peer_timing.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr int rounds = 3;

std::string member_name(unsigned i)
{
  char name[48];
  if (i % 10 == 0)
    std::snprintf(name, sizeof name, "a_longer_member_name_%07u.o", i);
  else
    std::snprintf(name, sizeof name, "m_%07u.o", i);
  return name;
}

// COUNT copies of one object in DIRECTORY/members; their paths.
std::vector<std::string> make_members(const std::string &directory, unsigned count)
{
  std::vector<std::string> paths;
  std::string source = directory + "/archive_write_bench.c";
  std::string object = directory + "/archive_write_bench.o";
  std::ofstream(source) << "int shared_value = 3;\nint shared_function(int x) { return x; }\n";
  if (std::system(("clang -m32 -c -o " + object + " " + source).c_str()) != 0)
    return paths;
  std::ifstream in(object, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::remove(source.c_str());
  std::remove(object.c_str());
  std::system(("mkdir -p " + directory + "/members").c_str());
  for (unsigned i = 0; i < count; ++i) {
    paths.push_back(directory + "/members/" + member_name(i));
    std::ofstream(paths.back(), std::ios::binary) << bytes;
  }
  return paths;
}

bool write_archive(const std::string &out, const std::vector<std::string> &members)
{
  kaz_file *archive = kaz_openw(out.c_str(), "elf32-i386");
  if (archive == nullptr || !kaz_assign_format(archive, kaz_format_archive))
    return false;
  archive->has_map = true;
  std::vector<kaz_file *> files;
  for (const std::string &path : members) {
    kaz_file *member = kaz_open_for_reading(path.c_str(), "elf32-i386");
    if (member == nullptr)
      break;
    if (!files.empty())
      files.back()->next_cached_member = member;
    files.push_back(member);
  }
  kaz_set_archive_members(archive, files.empty() ? nullptr : files.front());
  bool written = files.size() == members.size() && kaz_close_file(archive);
  if (!written)
    kaz_close_file_only(archive);
  for (kaz_file *member : files)
    kaz_close_file(member);
  return written;
}

struct measurement {
  double ours = -1;
  double theirs = -1;
};

measurement measure(const std::string &directory, unsigned count)
{
  measurement result;
  std::vector<std::string> members = make_members(directory, count);
  if (members.size() != count)
    return result;
  std::string ours = directory + "/archive_write_bench.kaz.a";
  std::string theirs = directory + "/archive_write_bench.llvm.a";
  result.ours = peer_timing::best_of(rounds, [&] {
    std::remove(ours.c_str());
    auto start = peer_timing::clock_type::now();
    bool written = write_archive(ours, members);
    return written ? peer_timing::seconds_since(start) : -1.0;
  });
  std::vector<std::string> arguments{"llvm-ar", "rcs", theirs};
  arguments.insert(arguments.end(), members.begin(), members.end());
  result.theirs = peer_timing::best_of(rounds, [&] {
    std::remove(theirs.c_str());
    return peer_timing::time_tool(arguments, "/dev/null");
  });
  std::remove(ours.c_str());
  std::remove(theirs.c_str());
  for (const std::string &path : members)
    std::remove(path.c_str());
  return result;
}

} // namespace

int main(int argc, char **argv)
{
  auto describe = [](unsigned count, const measurement &m) {
    std::printf("%6u members: kaz %.4f s, llvm-ar rcs %.4f s\n", count, m.ours, m.theirs);
    return true;
  };
  return peer_timing::report_tenfold(argc, argv, 1000u, "members", "llvm-ar", measure, describe);
}
