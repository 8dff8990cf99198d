// Walks every member of generated archives of 10,000 and 100,000 members
// (every tenth with a name from the extended-name table), beside
// "llvm-ar t" on the same file in the same run (its output thrown away),
// so the times and their scaling can be compared.  Our names are checked
// against llvm-ar's once, untimed.
//
//   archive_bench [DIRECTORY]
//
// The files go to DIRECTORY (by default a new directory under /tmp) and are
// removed afterwards.
// Each side's time is the best of a few runs.

#include "objfile-lib/kaz.h"
#include "peer_timing.h"

#include <cstdio>
#include <string>

namespace {

constexpr int rounds = 5;

std::string header(const std::string &name, std::size_t size)
{
  char text[61];
  std::snprintf(text, sizeof text, "%-16s%-12s%-6s%-6s%-8s%-10zu`\n", name.c_str(), "0", "0", "0",
                "644", size);
  return std::string(text, 60);
}

std::string member_name(unsigned i)
{
  char name[40];
  if (i % 10 == 0)
    std::snprintf(name, sizeof name, "a_longer_member_name_%07u.o", i);
  else
    std::snprintf(name, sizeof name, "m_%07u.o", i);
  return name;
}

bool make_archive(unsigned count, const std::string &path)
{
  std::string table;
  std::string members;
  std::string payload(64, 'x');
  for (unsigned i = 0; i < count; ++i) {
    std::string name = member_name(i);
    std::string field = name + "/";
    if (field.size() > 16) {
      field = "/" + std::to_string(table.size());
      table += name + "/\n";
    }
    members += header(field, payload.size()) + payload;
  }
  std::FILE *out = std::fopen(path.c_str(), "wb");
  if (out == nullptr)
    return false;
  std::string front = "!<arch>\n" + header("//", table.size()) + table;
  if (front.size() % 2 != 0)
    front += '\n';
  bool ok = std::fwrite(front.data(), 1, front.size(), out) == front.size() &&
            std::fwrite(members.data(), 1, members.size(), out) == members.size();
  return std::fclose(out) == 0 && ok;
}

// Our side: open, recognise and open every member in order; the names in
// llvm-ar t's layout.
std::string walk_members(const std::string &path, unsigned *count)
{
  std::string names;
  *count = 0;
  kaz_file *archive = kaz_open_for_reading(path.c_str(), nullptr);
  if (archive == nullptr)
    return names;
  if (kaz_recognize_format(archive, kaz_format_archive)) {
    for (kaz_file *m = kaz_open_next_member(archive, nullptr); m != nullptr;
         m = kaz_open_next_member(archive, m)) {
      names += m->file_name;
      names += '\n';
      ++*count;
    }
  }
  kaz_close_file(archive);
  return names;
}

struct measurement {
  double ours = -1;
  double theirs = -1;
  unsigned members = 0;
  bool same = false;
};

measurement measure(const std::string &directory, unsigned count)
{
  measurement result;
  std::string path = directory + "/archive_bench." + std::to_string(count) + ".a";
  if (!make_archive(count, path))
    return result;
  std::string names;
  result.ours = peer_timing::best_of(rounds, [&] {
    auto start = peer_timing::clock_type::now();
    names = walk_members(path, &result.members);
    return result.members == count ? peer_timing::seconds_since(start) : -1;
  });
  result.theirs = peer_timing::best_of(
      rounds, [&] { return peer_timing::time_tool({"llvm-ar", "t", path}, "/dev/null"); });
  std::string reference = path + ".t";
  if (peer_timing::time_tool({"llvm-ar", "t", path}, reference.c_str()) >= 0)
    result.same = peer_timing::read_whole(reference) == names;
  std::remove(reference.c_str());
  std::remove(path.c_str());
  return result;
}

} // namespace

int main(int argc, char **argv)
{
  auto describe = [](unsigned count, const measurement &m) {
    std::printf("%6u members: kaz %.4f s (%u members%s), llvm-ar t %.4f s\n", count, m.ours,
                m.members, m.same ? ", same names as llvm-ar" : ", names DIFFER from llvm-ar",
                m.theirs);
    return true;
  };
  return peer_timing::report_tenfold(argc, argv, 10000u, "members", "llvm-ar", measure, describe);
}
