// Standard error of a child process sent to a file for a while, so that
// a test can read what the editor wrote there.
#pragma once

#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

// In the child: standard error goes to the file PATH until text() gives
// back what was written.
struct captured_errors {
  std::string path;
  int saved;
  explicit captured_errors(std::string file) : path(std::move(file))
  {
    std::fflush(stderr);
    saved = dup(STDERR_FILENO);
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, STDERR_FILENO);
    close(fd);
  }
  std::string text()
  {
    std::fflush(stderr);
    dup2(saved, STDERR_FILENO);
    std::ifstream in(path);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }
};
