// A scripted memory image for the printers' tests: bytes placed at
// addresses and read through the program access record, where a byte not
// placed fails as the program's memory would.  The elements limit and the
// record are restored after each test.
#pragma once

#include "languages/c_family_fixture.h"

#include "core/errors.h"
#include "values/print_settings.h"
#include "values/value_environment.h"

#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>

class memory_image_fixture : public c_family_fixture {
protected:
  void SetUp() override
  {
    c_family_fixture::SetUp();
    saved_limit = print_elements_limit;
    saved_access = program_access;
    program_access.read_memory = [](core_addr address, void *buffer, int length) {
      for (int i = 0; i < length; i++) {
        auto byte = memory.find(address + static_cast<core_addr>(i));
        if (byte == memory.end())
          report_error("Cannot access memory at address 0x%llx",
                       static_cast<unsigned long long>(address + static_cast<core_addr>(i)));
        static_cast<char *>(buffer)[i] = byte->second;
      }
    };
  }

  void TearDown() override
  {
    memory.clear();
    program_access = saved_access;
    print_elements_limit = saved_limit;
    c_family_fixture::TearDown();
  }

  static void poke(core_addr address, const std::string &bytes)
  {
    for (std::size_t i = 0; i < bytes.size(); i++)
      memory[address + i] = bytes[i];
  }

  // Little-endian 32-bit words from ADDRESS on.
  static void poke_words(core_addr address, std::initializer_list<std::uint32_t> words)
  {
    for (std::uint32_t w : words)
      for (int i = 0; i < 4; i++)
        memory[address++] = static_cast<char>(w >> (8 * i));
  }

  static inline std::map<core_addr, char> memory;

private:
  unsigned saved_limit = 0;
  program_access_operations saved_access{};
};
