// A million IEEE double images converted to the host's long double and
// back through the floatformat fields, beside the host's own reading of
// the same bytes (a copy into a double, widened and narrowed again) in the
// same run.  The field path should stay within ten times of the host's.
//
//   float_conversion_bench

#include "values/float_conversion.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

namespace {

using clock_type = std::chrono::steady_clock;
constexpr std::size_t image_count = 1000000;
constexpr int rounds = 5;

double seconds_since(clock_type::time_point start)
{
  return std::chrono::duration<double>(clock_type::now() - start).count();
}

// Finite doubles of every exponent, as little-endian images.
std::vector<unsigned char> random_images()
{
  std::mt19937_64 random(20030315);
  std::vector<unsigned char> images(image_count * 8);
  for (std::size_t i = 0; i < image_count; i++) {
    std::uint64_t bits;
    do
      bits = random();
    while (((bits >> 52) & 0x7FF) == 0x7FF);
    std::memcpy(&images[i * 8], &bits, 8);
  }
  return images;
}

double field_path(const std::vector<unsigned char> &in, std::vector<unsigned char> &out)
{
  auto start = clock_type::now();
  for (std::size_t i = 0; i < image_count; i++) {
    long double value;
    floatformat_to_doublest(&floatformat_ieee_double_little, &in[i * 8], &value);
    floatformat_from_doublest(&floatformat_ieee_double_little, &value, &out[i * 8]);
  }
  return seconds_since(start);
}

double host_path(const std::vector<unsigned char> &in, std::vector<unsigned char> &out)
{
  auto start = clock_type::now();
  for (std::size_t i = 0; i < image_count; i++) {
    double d;
    std::memcpy(&d, &in[i * 8], 8);
    volatile long double value = d;
    d = static_cast<double>(value);
    std::memcpy(&out[i * 8], &d, 8);
  }
  return seconds_since(start);
}

}  // namespace

int main()
{
  std::vector<unsigned char> images = random_images();
  std::vector<unsigned char> field_out(images.size());
  std::vector<unsigned char> host_out(images.size());
  double field = 1e9;
  double host = 1e9;
  for (int r = 0; r < rounds; r++) {
    field = std::min(field, field_path(images, field_out));
    host = std::min(host, host_path(images, host_out));
  }
  bool same = field_out == images && host_out == images;
  double ratio = field / host;
  std::printf("%zu double images to long double and back (best of %d)\n", image_count, rounds);
  std::printf("  floatformat fields: %8.2f ms\n", field * 1e3);
  std::printf("  host conversion:    %8.2f ms\n", host * 1e3);
  std::printf("  ratio %.1f (limit 10), round trip %s\n", ratio, same ? "exact" : "DIFFERS");
  return same && ratio <= 10 ? 0 : 1;
}
