// A capture fixture with the character sets registered and the
// iso-8859-1 pair (and seven-bit printing off) restored after each test.
#pragma once

#include "capture_fixture.h"
#include "core/charset.h"
#include "core/pager.h"
#include "core/top/charset_commands.h"

class charset_fixture : public capture_fixture {
protected:
  static void SetUpTestSuite() { init_charsets(); }

  void TearDown() override
  {
    sevenbit_strings = 0;
    select("iso-8859-1", "iso-8859-1");
    capture_fixture::TearDown();
  }

  static void select(const char *host, const char *target)
  {
    select_charsets(find_charset(host), find_charset(target));
  }
};
