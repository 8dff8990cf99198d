// Links 50 and then 100 generated i386 COFF objects of 1,000 functions each
// (every function calls the next, with a line number and function
// auxiliary entries) into a COFF program with the library's COFF linker,
// beside lld-link on the same objects in the same run, so that the times
// and their scaling can be compared: twice the objects should take about
// twice the time.
//
//   coff_link_bench [DIRECTORY]
//
// The files go to DIRECTORY (by default /tmp) and are removed afterwards.
// Each side's time is the best of a few runs.

#include "coff_image_builder.h"
#include "coff_link_support.h"
#include "peer_timing.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

using peer_timing::clock_type;
using peer_timing::seconds_since;
constexpr int rounds = 3;
constexpr unsigned functions = 1000;

std::string function_name(unsigned object, unsigned i)
{
  return "_f" + std::to_string(object) + "_" + std::to_string(i);
}

// Object OBJECT: each of its functions calls the next, the last one calls
// _done in the start object.
std::string make_object(const std::string &directory, unsigned object)
{
  coff_image_builder b;
  std::string code;
  for (unsigned i = 0; i < functions; i++)
    code += std::string("\xe8\x00\x00\x00\x00\xc3\x90\x90", 8);
  b.add({.name = ".text", .flags = 0x20, .data = code});
  b.add({.name = ".data", .flags = 0x40, .data = std::string(4, '\0')});
  b.add({.name = ".file", .scnum = -2, .sclass = 103,
         .aux = {coff_image_builder::aux_file("o" + std::to_string(object) + ".c")}});
  std::vector<std::uint32_t> defined;
  for (unsigned i = 0; i < functions; i++)
    defined.push_back(b.add({.name = function_name(object, i), .value = 8 * i, .scnum = 1,
                             .type = 0x20, .sclass = 2,
                             .aux = {coff_image_builder::aux_function(0, 8, 0, 0)}}));
  std::uint32_t next_object = b.add({.name = "_done", .sclass = 2});
  for (unsigned i = 0; i < functions; i++) {
    std::uint32_t target = i + 1 < functions ? defined[i + 1] : next_object;
    b.sections[0].relocs.push_back({8 * i + 1, target, 20});
    b.sections[0].lines.push_back({defined[i], 0});
    b.sections[0].lines.push_back({8 * i + 5, 1});
  }
  std::string path = directory + "/coff_link_bench." + std::to_string(object) + ".obj";
  std::FILE *out = std::fopen(path.c_str(), "wb");
  if (out == nullptr)
    return "";
  std::string image = b.build();
  bool written = std::fwrite(image.data(), 1, image.size(), out) == image.size();
  return std::fclose(out) == 0 && written ? path : "";
}

std::string make_start(const std::string &directory)
{
  coff_image_builder b;
  b.add({.name = ".text", .flags = 0x20,
         .data = std::string("\xe8\x00\x00\x00\x00\xc3\x90\x90\xc3", 9)});
  b.add({.name = "_start", .value = 0, .scnum = 1, .type = 0x20, .sclass = 2});
  b.add({.name = "_done", .value = 8, .scnum = 1, .type = 0x20, .sclass = 2});
  std::uint32_t first = b.add({.name = function_name(0, 0), .sclass = 2});
  b.sections[0].relocs.push_back({1, first, 20});
  std::string path = directory + "/coff_link_bench.start.obj";
  std::FILE *out = std::fopen(path.c_str(), "wb");
  if (out == nullptr)
    return "";
  std::string image = b.build();
  std::fwrite(image.data(), 1, image.size(), out);
  return std::fclose(out) == 0 ? path : "";
}

struct measurement {
  double ours = -1;
  double theirs = -1;
  std::size_t symbols = 0;
};

measurement measure(const std::string &directory, const std::vector<std::string> &objects,
                    unsigned count)
{
  measurement result;
  std::string output = directory + "/coff_link_bench.coff";
  std::string peer_output = directory + "/coff_link_bench.exe";
  std::vector<std::string> peer = {"lld-link", "/out:" + peer_output, "/entry:start",
                                   "/subsystem:console", "/nodefaultlib", "/machine:x86",
                                   "/safeseh:no"};
  for (unsigned i = 0; i <= count; i++)
    peer.push_back(objects[i]);
  for (int round = 0; round < rounds; ++round) {
    auto start = clock_type::now();
    {
      coff_link_test::link l(output);
      bool ok = true;
      for (unsigned i = 0; i <= count && ok; i++)
        ok = l.add(objects[i]);
      if (!ok || !l.finish("_start"))
        return result;
    }
    double elapsed = seconds_since(start);
    result.ours = round == 0 ? elapsed : std::min(result.ours, elapsed);
    double theirs = peer_timing::time_tool(peer, "/dev/null");
    result.theirs = round == 0 ? theirs : std::min(result.theirs, theirs);
  }
  result.symbols = coff_link_test::out_file(output).symbol_count;
  std::remove(output.c_str());
  std::remove(peer_output.c_str());
  return result;
}

}  // namespace

int main(int argc, char **argv)
{
  std::string directory = argc > 1 ? argv[1] : "/tmp";
  std::vector<std::string> objects = {make_start(directory)};
  for (unsigned i = 0; i < 100; i++)
    objects.push_back(make_object(directory, i));
  for (const std::string &o : objects)
    if (o.empty()) {
      std::fprintf(stderr, "coff_link_bench: cannot write the objects in %s\n", directory.c_str());
      return 1;
    }
  measurement half = measure(directory, objects, 50);
  measurement whole = measure(directory, objects, 100);
  for (const std::string &o : objects)
    std::remove(o.c_str());
  auto describe = [](unsigned count, const measurement &m) {
    std::printf("%4u objects of %u functions: kaz COFF link %.4f s (%zu symbols), lld-link %.4f s\n",
                count, functions, m.ours, m.symbols, m.theirs);
  };
  describe(50, half);
  describe(100, whole);
  if (half.ours <= 0 || whole.ours <= 0)
    return 1;
  std::printf("100 objects take %.2f times as long as 50 (lld-link %.2f)\n", whole.ours / half.ours,
              half.theirs > 0 && whole.theirs > 0 ? whole.theirs / half.theirs : -1.0);
  return 0;
}
