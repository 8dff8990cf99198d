// Times the remote packet framing over a socket pair: receiving frames of
// 8, 16 and 32 KB of data, sent plain and run-length encoded, and sending
// packets of the same sizes, against reading the same bytes raw from the
// socket and acknowledging them (or writing them and reading the
// acknowledgement) in the same run.  Prints microseconds per frame,
// the ratio to the raw transfer, and the ratio of each size to the one
// half its size, which stays near 2 when the cost is linear.
//
//   packet_bench [ITERATIONS]

#include "core/errors.h"
#include "core/ui_file.h"
#include "remote/packet_frame.h"
#include "remote/packet_framing.h"
#include "remote/remote.h"
#include "remote/serial.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

using clock_type = std::chrono::steady_clock;

std::string frame_of(const std::string &data)
{
  return packet_frame(data);
}

// LENGTH characters of hex text, the shape of a memory reply.
std::string plain_data(std::size_t length)
{
  std::string data;
  std::uint32_t seed = 12345;
  for (std::size_t i = 0; i < length; i++) {
    seed = seed * 1103515245u + 12345u;
    data.push_back("0123456789abcdef"[(seed >> 16) & 15]);
  }
  return data;
}

// Encoded data that decodes to LENGTH characters: runs of 98 of a digit.
std::string encoded_data(std::size_t length, std::string *decoded)
{
  std::string data;
  decoded->clear();
  for (std::size_t i = 0; decoded->size() < length; i++) {
    char digit = "0123456789abcdef"[i % 16];
    std::size_t run = std::min<std::size_t>(98, length - decoded->size());
    data.push_back(digit);
    decoded->push_back(digit);
    if (run >= 4) {
      data.push_back('*');
      data.push_back(static_cast<char>(29 + run - 1));
      decoded->append(run - 1, digit);
    } else {
      for (std::size_t k = 1; k < run; k++) {
        data.push_back(digit);
        decoded->push_back(digit);
      }
    }
  }
  return data;
}

void write_all(int fd, const std::string &bytes)
{
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0)
      std::exit(1);
    done += static_cast<std::size_t>(n);
  }
}

void drain(int fd)
{
  char chunk[65536];
  pollfd entry = {fd, POLLIN, 0};
  while (poll(&entry, 1, 0) > 0 && read(fd, chunk, sizeof chunk) > 0) {
  }
}

struct channel {
  int near_end;  // the link's
  int far_end;   // the target's
  serial_link *link;
};

channel open_channel()
{
  int ends[2];
  socketpair(AF_UNIX, SOCK_STREAM, 0, ends);
  int size = 1 << 20;
  for (int fd : ends) {
    setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
  }
  return {ends[0], ends[1], serial_link_adopt_fd("tcp", ends[0])};
}

double micros(clock_type::duration d)
{
  return std::chrono::duration<double, std::micro>(d).count();
}

// The median of the timings.
double median(std::vector<double> values)
{
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Microseconds to receive FRAME through the framing and to read its bytes
// raw, each the median of ITERATIONS.
std::pair<double, double> time_receive(channel &c, const std::string &frame,
                                       const std::string &expected, int iterations)
{
  std::vector<double> framed, raw;
  std::string buffer;
  std::vector<char> chunk(serial_buffer_size);
  for (int i = 0; i < iterations; i++) {
    write_all(c.far_end, frame);
    auto start = clock_type::now();
    int result = receive_packet(buffer, 0, 65536);
    framed.push_back(micros(clock_type::now() - start));
    if (result != 0 || buffer != expected) {
      std::fprintf(stderr, "a frame was not received whole\n");
      std::exit(1);
    }
    drain(c.far_end);

    // The same bytes read as the link reads them, every byte looked at,
    // and acknowledged: the least any receiver of the protocol does.
    write_all(c.far_end, frame);
    start = clock_type::now();
    std::size_t left = frame.size();
    unsigned sum = 0;
    while (left > 0) {
      pollfd entry = {c.near_end, POLLIN, 0};
      poll(&entry, 1, -1);
      ssize_t n = read(c.near_end, chunk.data(), std::min(left, chunk.size()));
      if (n <= 0)
        std::exit(1);
      for (ssize_t k = 0; k < n; k++)
        sum += static_cast<unsigned char>(chunk[static_cast<std::size_t>(k)]);
      left -= static_cast<std::size_t>(n);
    }
    write_all(c.near_end, "+");
    raw.push_back(micros(clock_type::now() - start));
    drain(c.far_end);
    if (sum == 1)
      std::fprintf(stderr, " ");
  }
  return {median(framed), median(raw)};
}

// Microseconds to send DATA as a packet (its acknowledgement waiting) and
// to write its frame raw and read the acknowledgement.
std::pair<double, double> time_send(channel &c, const std::string &data, int iterations)
{
  std::vector<double> framed, raw;
  std::string frame = frame_of(data);
  for (int i = 0; i < iterations; i++) {
    write_all(c.far_end, "+");
    auto start = clock_type::now();
    int result = putpkt(data.data(), data.size());
    framed.push_back(micros(clock_type::now() - start));
    if (result != 1)
      std::exit(1);
    drain(c.far_end);

    // The frame written and its acknowledgement read: the least any
    // sender of the protocol does.
    write_all(c.far_end, "+");
    start = clock_type::now();
    write_all(c.near_end, frame);
    pollfd entry = {c.near_end, POLLIN, 0};
    char ack;
    if (poll(&entry, 1, -1) != 1 || read(c.near_end, &ack, 1) != 1)
      std::exit(1);
    raw.push_back(micros(clock_type::now() - start));
    drain(c.far_end);
  }
  return {median(framed), median(raw)};
}

void report(const char *what, std::size_t size, std::pair<double, double> times, double half)
{
  std::printf("%-22s %6zu KB %9.1f us  raw %8.1f us  x%.2f of raw", what, size / 1024,
              times.first, times.second, times.first / times.second);
  if (half > 0)
    std::printf("  x%.2f of half the size", times.first / half);
  std::printf("\n");
}

}  // namespace

int main(int argc, char **argv)
{
  int iterations = argc > 1 ? std::atoi(argv[1]) : 200;
  out_stream = new_null_stream();
  err_stream = new_null_stream();
  log_stream = err_stream;
  create_error_buffer();
  init_tcp_serial_interface();
  channel c = open_channel();
  remote_serial_link = c.link;

  const std::size_t sizes[] = {8 * 1024, 16 * 1024, 32 * 1024};
  for (int kind = 0; kind < 3; kind++) {
    double half = 0;
    for (std::size_t size : sizes) {
      std::pair<double, double> times;
      const char *what;
      if (kind == 0) {
        std::string data = plain_data(size);
        times = time_receive(c, frame_of(data), data, iterations);
        what = "receive plain";
      } else if (kind == 1) {
        std::string decoded;
        std::string data = encoded_data(size, &decoded);
        times = time_receive(c, frame_of(data), decoded, iterations);
        what = "receive run-length";
      } else {
        times = time_send(c, plain_data(size), iterations);
        what = "send";
      }
      report(what, size, times, half);
      half = times.first;
    }
  }
  return 0;
}
