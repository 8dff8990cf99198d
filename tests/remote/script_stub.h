// Runs tests/remote/script_stub.py, the scripted remote target, for one
// test: the stub listens on a free loopback port, plays the script given
// here (its format is documented in the script) and logs every byte it
// receives.  The stub ends when the connection closes; `received` then
// gives the whole log.
#pragma once

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char **environ;

class script_stub {
public:
  explicit script_stub(const std::string &script)
  {
    char directory_template[] = "/tmp/wyr-stub-XXXXXX";
    if (!mkdtemp(directory_template)) {
      ADD_FAILURE() << "mkdtemp failed";
      return;
    }
    directory = directory_template;
    std::ofstream(directory + "/script") << script;
    log_path = directory + "/log";

    int out[2];
    if (pipe(out) != 0) {
      ADD_FAILURE() << "pipe failed";
      return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::string program = WYR_TEST_SOURCE_DIR "/remote/script_stub.py";
    std::string script_path = directory + "/script";
    char *argv[] = {const_cast<char *>("python3"), program.data(), script_path.data(),
                    log_path.data(), nullptr};
    int spawned = posix_spawnp(&pid, "python3", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (spawned != 0) {
      close(out[0]);
      pid = -1;
      ADD_FAILURE() << "cannot run python3";
      return;
    }
    port_number = read_port(out[0]);
    close(out[0]);
    if (port_number <= 0)
      ADD_FAILURE() << "the stub reported no port";
  }

  ~script_stub()
  {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    if (!directory.empty()) {
      std::remove((directory + "/script").c_str());
      std::remove(log_path.c_str());
      rmdir(directory.c_str());
    }
  }

  script_stub(const script_stub &) = delete;
  script_stub &operator=(const script_stub &) = delete;

  int port() const { return port_number; }
  std::string device() const { return "localhost:" + std::to_string(port_number); }

  // Every byte the stub received, once it has ended; a stub that does not
  // end within a generous bound is stopped and the test fails.
  std::string received()
  {
    if (pid > 0) {
      auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      int status = 0;
      while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
          ADD_FAILURE() << "the stub did not end";
          kill(pid, SIGKILL);
          waitpid(pid, &status, 0);
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      pid = -1;
    }
    return received_so_far();
  }

  // What the stub has received until now.
  std::string received_so_far() const
  {
    std::ifstream log(log_path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(log), std::istreambuf_iterator<char>());
  }

private:
  static int read_port(int fd)
  {
    std::string text;
    char c;
    for (;;) {
      pollfd entry = {fd, POLLIN, 0};
      if (poll(&entry, 1, 20000) <= 0)
        return -1;
      ssize_t n = read(fd, &c, 1);
      if (n < 0 && errno == EINTR)
        continue;
      if (n <= 0 || c == '\n')
        break;
      text += c;
    }
    return std::atoi(text.c_str());
  }

  std::string directory;
  std::string log_path;
  pid_t pid = -1;
  int port_number = -1;
};
