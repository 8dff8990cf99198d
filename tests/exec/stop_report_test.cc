// The stop report and the frame printer as machine-interface fields, and
// the frame a stop shows on the console, over the stepping fixture on the
// scripted target.

#include "run_control_fixture.h"

#include "field_recorder.h"

#include "exec/frame_print.h"

#include <cstdio>

namespace {

// Checks what a stop writes in two forms, named fields for a machine-like output and text for the
// console. The fields_of helper swaps the global uiout for a recorder while a printer runs, and
// output_of alone captures the console text. The frame tests first write registers and stack words
// into the scripted target, then print the frames found there.
class stop_report_test : public run_control_fixture {
protected:
  static std::string hex_field(core_addr address)
  {
    char text[24];
    std::snprintf(text, sizeof text, "0x%08llx", static_cast<unsigned long long>(address));
    return text;
  }

  // What FN wrote as fields to a machine-like output.
  template <typename F> std::string fields_of(F fn)
  {
    // The console output must be put back before the next capture. The recorded text is a static
    // member, so it can still be read after its recorder is deleted.
    ui_out *console = uiout;
    uiout = field_recorder::make();
    output_of(fn);
    delete_uiout(uiout);
    uiout = console;
    return field_recorder::text;
  }
};

TEST_F(stop_report_test, stop_reasons_as_fields)
{
  struct reason_case {
    int reason;
    int value;
    const char *fields;
  };
  // Exit codes are shown in octal with a leading zero, so 8 becomes 010. A breakpoint hit writes
  // no field here.
  const reason_case cases[] = {
      {exited, 8, "reason=exited exit-code=010 "},
      {exited, 0, "reason=exited-normally "},
      {signal_received, 11,
       "reason=signal-received signal-name=SIGSEGV signal-meaning=Segmentation fault "},
      {signal_exited, 9, "reason=exited-signalled signal-name=SIGKILL signal-meaning=Killed "},
      {end_stepping_range, 0, "reason=end-stepping-range "},
      {breakpoint_hit, 0, ""},
  };
  for (const reason_case &c : cases)
    EXPECT_EQ(fields_of([&] { print_stop_reason(c.reason, c.value); }), c.fields) << c.reason;
  EXPECT_EQ(output_of([] { print_stop_reason(exited, 8); }), "\nProgram exited with code 010.\n");
}

TEST_F(stop_report_test, a_frame_has_six_fields_and_its_arguments_a_list)
{
  const core_addr entry = line_start(20);
  stop_in_main(entry);
  // Builds the frame of callee by hand: saved ebp at main_sp - 8, return address at main_sp - 4
  // and the argument 5 at main_sp.
  target->set_register(i386_esp_regnum, main_sp - 8);
  target->set_register(i386_ebp_regnum, main_sp - 8);
  store_word(main_sp - 8, main_base);
  store_word(main_sp - 4, after(call_in("main", "callee")));
  store_word(main_sp, 5);
  // Registers and frames cached at the stop in main would otherwise hide the new stack.
  invalidate_all_registers();
  discard_frame_chain();

  const std::string callee_fields = fields_of([] { print_frame_position(innermost_frame(), 0, 2, 1); });
  EXPECT_EQ(callee_fields.substr(0, callee_fields.find("file=")),
            "{frame level=0 addr=" + hex_field(entry) + " func=callee {args { name=x value=5 } } ");
  EXPECT_NE(callee_fields.find("stepping.c line=20 } "), std::string::npos) << callee_fields;

  // The caller's line is the one of its call, its pc inside it.
  const std::string console = output_of([] { print_frame_position(get_prev_frame(innermost_frame()), 1, 0, 1); });
  const std::string caller_line = "#1  " + hex_field(after(call_in("main", "callee"))) + " in main ()";
  EXPECT_EQ(console.substr(0, caller_line.size()), caller_line);
  EXPECT_NE(console.find("stepping.c:28\n"), std::string::npos) << console;
}

TEST_F(stop_report_test, a_stop_shows_its_frame_and_line)
{
  stop_in_main(line_start(28));
  const std::string output = proceed({stop_at(line_start(27), main_sp, 11)}, 0);
  // The comparison ends before " at " because a file path follows.
  EXPECT_EQ(output.substr(0, output.find(" at ")),
            "\nProgram received signal SIGSEGV, Segmentation fault.\nmain ()");
  EXPECT_NE(output.find("stepping.c:27\n27\t  for (i = 0; i < 3; i++)\n"), std::string::npos) << output;
}

}  // namespace
