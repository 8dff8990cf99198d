// The kernel-object display: the setting "os" with the router library and
// its info subcommand against the scripted stub, the query function on a
// target without queries, and the list and detail replies, well formed or
// not.

#include "remote/remote_target_fixture.h"

#include "remote/kod.h"

namespace {

// The last three fields are compared only where ok is true; in refused rows they are mere fillers.
struct batch_case {
  const char *reply;
  bool ok;
  bool done;
  const char *continuation;
  std::vector<std::string> ids;
};

TEST(kod_replies, list_batches)
{
  // A good reply is a count of two hex digits, a done flag of 0 or 1, a continuation of eight
  // characters and that many ids of eight characters, each closed by ';'. The first row thus reads
  // as two ids, done, continuation cccccccc. The refused rows break this in turn: a count above or
  // below the number of ids, a short id, a missing last ';', a flag of 2, a short continuation, a
  // count of one digit or not in hex, a bare or foreign prefix, and nothing at all.
  const batch_case cases[] = {
      {"KAL,02,1,cccccccc;aaaaaaaa;bbbbbbbb;", true, true, "cccccccc", {"aaaaaaaa", "bbbbbbbb"}},
      {"KAL,00,0,00000001;", true, false, "00000001", {}},
      {"KAL,0A,1,00000000;", false, false, "", {}},
      {"KAL,01,1,00000000;aaaaaaaa;bbbbbbbb;", false, false, "", {}},
      {"KAL,02,1,00000000;aaaaaaaa;", false, false, "", {}},
      {"KAL,01,1,00000000;aaaa;", false, false, "", {}},
      {"KAL,01,1,00000000;aaaaaaaa", false, false, "", {}},
      {"KAL,01,2,00000000;aaaaaaaa;", false, false, "", {}},
      {"KAL,01,1,0000;aaaaaaaa;", false, false, "", {}},
      {"KAL,1,1,00000000;aaaaaaaa;", false, false, "", {}},
      {"KAL,zz,1,00000000;", false, false, "", {}},
      {"KAL,", false, false, "", {}},
      {"KAI,01,1,00000000;", false, false, "", {}},
      {"", false, false, "", {}},
  };
  for (const batch_case &c : cases) {
    // A fresh batch for each row keeps ids of an earlier reply from passing for those of this one.
    kod_list_batch batch;
    EXPECT_EQ(parse_kod_list_batch(c.reply, &batch), c.ok) << c.reply;
    if (c.ok) {
      EXPECT_EQ(batch.done, c.done) << c.reply;
      // The continuation is handed back even when done is set, as in the first row, so a caller
      // has to look at done to know whether to go on.
      EXPECT_EQ(batch.continuation, c.continuation) << c.reply;
      EXPECT_EQ(batch.ids, c.ids) << c.reply;
    }
  }
}

TEST(kod_replies, object_details)
{
  const struct {
    const char *reply;
    bool ok;
  } cases[] = {
      {"KAI,aaaaaaaa,11111111,22222222;", true},
      {"KAI,bbbbbbbb,11111111,22222222;", false},
      {"KAI,aaaaaaaa,1111111,22222222;", false},
      {"KAI,aaaaaaaa,11111111,22222222", false},
      {"KAI,aaaaaaaa,11111111,22222222;x", false},
      {"KAI,aaaaaaaa,11111111;", false},
      {"", false},
  };
  for (const auto &c : cases) {
    kod_object_details details;
    // The id that was asked for is passed in, so the second row, well formed but about bbbbbbbb,
    // is refused. The other refusals are a pointer of seven digits, a missing last ';', text after
    // it and a missing thread.
    EXPECT_EQ(parse_kod_object_details(c.reply, "aaaaaaaa", &details), c.ok) << c.reply;
    if (c.ok) {
      EXPECT_EQ(details.pointer, "11111111");
      EXPECT_EQ(details.thread, "22222222");
    }
  }
}

class kod_test : public remote_target_fixture {
protected:
  void SetUp() override
  {
    remote_target_fixture::SetUp();
    init_kod_commands();
  }

  void TearDown() override
  {
    // The info subcommand sits in a global list. Dropping the selection here, while the base
    // fixture is still up, keeps it from being found by a later test that expects it to be absent.
    kod_select_os("");
    remote_target_fixture::TearDown();
  }

  // Puts together what the stub must answer up to a successful "set os cisco": the connection, the
  // register read and the version query. A test adds its own object queries in rest. The third
  // word of the version reply, 0.0.0, is the one the library accepts.
  static std::string script(const std::string &rest)
  {
    return first_exchange() + "packet g\n  reply " + register_block(352) + "\n" +
           "packet qKoI;\n  reply x y 0.0.0\n" + rest;
  }

  bool has_info_cisco()
  {
    for (command_list_element *c = command_list_roots.info_list; c != nullptr; c = c->next)
      if (std::strcmp(c->name, "cisco") == 0)
        return true;
    return false;
  }
};

TEST_F(kod_test, the_router_library_adds_its_info_subcommand_and_goes_again)
{
  script_stub stub(script(""));
  ASSERT_EQ(connect(stub), 0) << captured_err();
  EXPECT_EQ(output_of([&] { run("set os cisco"); }), "cisco -  Cisco Kernel Object Display\n");
  EXPECT_TRUE(has_info_cisco());
  EXPECT_EQ(output_of([&] { run("info cisco"); }),
            "List of Cisco Kernel Objects\nObject\tDescription\nany\tAny and all objects\n");
  // An argument that names no known kind of object shows the same list as no argument, without a
  // query to the target.
  EXPECT_EQ(output_of([&] { run("info cisco tasks"); }),
            "List of Cisco Kernel Objects\nObject\tDescription\nany\tAny and all objects\n");
  // Set again: the first subcommand is replaced, not doubled.
  run("set os cisco");
  // Counted by hand, since has_info_cisco stops at the first match and could not tell one entry
  // from two.
  int count = 0;
  for (command_list_element *c = command_list_roots.info_list; c != nullptr; c = c->next)
    count += std::strcmp(c->name, "cisco") == 0;
  EXPECT_EQ(count, 1);
  run("set os");
  EXPECT_FALSE(has_info_cisco());
  // Each "set os cisco" asks for the version anew, hence two qKoI; packets. Listing the kinds of
  // objects and clearing the setting send nothing.
  EXPECT_EQ(received(stub), first_exchange_log() + sent({"g", "qKoI;", "qKoI;"}));
}

TEST_F(kod_test, unknown_systems_and_targets_without_queries_add_nothing)
{
  EXPECT_EQ(error_of([&] { run("set os foo"); }), "Unknown operating system: foo\n");
  EXPECT_FALSE(has_info_cisco());
  // The exec-file target answers no queries: the library sees the
  // display's own error reply as the stub's version.
  EXPECT_EQ(error_of([&] { run("set os cisco"); }),
            "Remote returned unknown stub version: Object Display not supported by current "
            "target\n\n");
  // The library splits off two words, here "ERR:" and "Kernel", and takes the rest as the version.
  // That is why the message above starts at "Object Display" and ends in two newlines, one from
  // the reply and one of its own.
  EXPECT_FALSE(has_info_cisco());
  char reply[100];
  int size = sizeof reply;
  kod_send_query("oI;", reply, &size);
  EXPECT_STREQ(reply, "ERR: Kernel Object Display not supported by current target\n");
}

TEST_F(kod_test, version_replies_the_library_refuses)
{
  // The first row has its three words but a version other than 0.0.0. The other two have too few
  // words to hold a version, which is a different error.
  const struct {
    const char *reply;
    const char *error;
  } cases[] = {
      {"x y 1.0.0", "Remote returned unknown stub version: 1.0.0\n"},
      {"x 0.0.0", "Remote returned malformed packet\n"},
      {"", "Remote returned malformed packet\n"},
  };
  for (const auto &c : cases) {
    script_stub stub(first_exchange() + "packet g\n  reply " + register_block(352) +
                     "\npacket qKoI;\n  reply " + c.reply + "\n");
    ASSERT_EQ(connect(stub), 0) << captured_err();
    EXPECT_EQ(error_of([&] { run("set os cisco"); }), c.error) << c.reply;
    EXPECT_FALSE(has_info_cisco()) << c.reply;
    // Each row needs its own stub and connection, so this one is ended before the next begins.
    disconnect();
  }
}

TEST_F(kod_test, any_lists_every_object_in_batches_then_each_one_s_details)
{
  // The first batch has done 0 and continuation 00000010, which the next query repeats as
  // qKaL,00000010;. The second batch has done 1, which ends the listing whatever its continuation
  // says.
  script_stub stub(script("packet qKaL;\n  reply KAL,02,0,00000010;aaaaaaaa;bbbbbbbb;\n"
                          "packet qKaL,00000010;\n  reply KAL,01,1,00000000;cccccccc;\n"
                          "packet qKaI,aaaaaaaa;\n  reply KAI,aaaaaaaa,11111111,00000001;\n"
                          "packet qKaI,bbbbbbbb;\n  reply KAI,bbbbbbbb,22222222,00000002;\n"
                          "packet qKaI,cccccccc;\n  reply KAI,cccccccc,33333333,00000003;\n"));
  ASSERT_EQ(connect(stub), 0) << captured_err();
  run("set os cisco");
  EXPECT_EQ(output_of([&] { run("info cisco any"); }),
            "Object ID\tObject Pointer\tThread ID\n"
            "aaaaaaaa\t11111111\t00000001\n"
            "bbbbbbbb\t22222222\t00000002\n"
            "cccccccc\t33333333\t00000003\n");
  // The order matters: both batches are fetched before the first qKaI, then one detail query goes
  // out for each id in the order of the list.
  EXPECT_EQ(received(stub),
            first_exchange_log() + sent({"g", "qKoI;", "qKaL;", "qKaL,00000010;", "qKaI,aaaaaaaa;",
                                         "qKaI,bbbbbbbb;", "qKaI,cccccccc;"}));
}

TEST_F(kod_test, replies_the_listing_cannot_use_are_displayed_and_end_it)
{
  // An empty reply means the stub does not know the query, which is told apart from a malformed
  // one. The table's heading is printed once the list is complete, so it shows in the two rows
  // that fail on the details and not in those that fail on the list. In the second row the count
  // 03 is belied by a single id; in the fourth the details name another object. The last row
  // matches by prefix, so one answer serves the first query and its continuations alike.
  const struct {
    const char *rows;
    const char *shown;
  } cases[] = {
      {"packet qKaL;\n  reply\n",
       "Remote target did not recognize kernel object query command.\n"},
      {"packet qKaL;\n  reply KAL,03,1,00000000;aaaaaaaa;\n",
       "Remote target returned malformed packet.\n"},
      {"packet qKaL;\n  reply KAL,01,1,00000000;aaaaaaaa;\npacket qKaI,aaaaaaaa;\n  reply\n",
       "Object ID\tObject Pointer\tThread ID\nRemote target did not recognize KOD command.\n"},
      {"packet qKaL;\n  reply KAL,01,1,00000000;aaaaaaaa;\npacket qKaI,aaaaaaaa;\n"
       "  reply KAI,bbbbbbbb,11111111,00000001;\n",
       "Object ID\tObject Pointer\tThread ID\nRemote target returned malformed packet.\n"},
      // A stub that never ends its list is stopped after a bound.
      {"prefix qKaL\n  reply KAL,01,0,00000001;aaaaaaaa;\n",
       "Remote target returned malformed packet.\n"},
  };
  for (const auto &c : cases) {
    script_stub stub(script(c.rows));
    ASSERT_EQ(connect(stub), 0) << captured_err();
    run("set os cisco");
    EXPECT_EQ(output_of([&] { run("info cisco any"); }), c.shown) << c.rows;
    disconnect();
  }
}

}  // namespace
