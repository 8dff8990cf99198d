// A fixture for tests of the remote targets against the scripted stub: an
// i386 vector is current, the serial interfaces and the remote records
// exist, streams are captured (structured output included), the remote
// time-out is one second, and the connection a test leaves open is closed
// at the end so that the stub's log is complete.
#pragma once

#include "arch/i386_vector_fixture.h"
#include "remote/debugger_started_first.h"
#include "remote/packet_frame.h"
#include "remote/packet_framing.h"
#include "remote/protocol_state.h"
#include "remote/remote.h"
#include "remote/remote_target.h"
#include "remote/remote_fixture.h"
#include "remote/script_stub.h"
#include "remote/serial.h"

#include "core/cli_out.h"
#include "exec/threads.h"

#include <csignal>
#include <string>

class remote_target_fixture : public i386_vector_fixture {
protected:
  void SetUp() override
  {
    i386_vector_fixture::SetUp();
    build_remote_target_records();
    std::signal(SIGPIPE, SIG_IGN);
    saved_log = log_stream;
    log_stream = new_memory_stream();
    saved_target_out = target_out_stream;
    target_out_stream = out_stream;
    saved_uiout = uiout;
    console = new_console_uiout(out_stream);
    uiout = console;
    saved_timeout = remote_timeout;
    remote_timeout = 1;
    remote_debug = 0;
    watchdog_seconds = 0;
    quit_requested = 0;
    std::copy(std::begin(optional_packets), std::end(optional_packets), saved_packets);
    clear_thread_list();
  }

  void TearDown() override
  {
    disconnect();
    clear_thread_list();
    std::copy(std::begin(saved_packets), std::end(saved_packets), optional_packets);
    current_remote_layout()->actual_register_packet_size = 0;
    inferior_ptid = null_ptid;
    uiout = saved_uiout;
    delete_console_uiout(console);
    target_out_stream = saved_target_out;
    remote_timeout = saved_timeout;
    remote_debug = 0;
    quit_requested = 0;
    delete_stream(log_stream);
    log_stream = saved_log;
    i386_vector_fixture::TearDown();
  }

  // Connects RECORD to the stub (from the terminal), under a catcher:
  // the caught kind, 0 when connected.
  int connect(script_stub &stub, target_vector *record = &remote_target_ops)
  {
    std::string device = stub.device();
    return catch_kind([&] { record->target_open(device.c_str(), 1); });
  }

  // Closes the connection: the stub then ends and its log is complete.
  void disconnect()
  {
    for (target_vector *record :
         {&remote_target_ops, &remote_async_ops, &extended_remote_ops, &extended_async_ops})
      if (target_is_stacked(record))
        remove_target_vector(record);
    if (remote_serial_link != nullptr)
      remote_target_ops.target_close(0);
  }

  // What the stub received once the connection is closed.
  std::string received(script_stub &stub)
  {
    disconnect();
    return stub.received();
  }

  // The rows of a stub that answers the first exchange: no thread
  // selection reply needed, thread 1 current, no offsets, stopped by
  // SIGTRAP in thread 1.
  static std::string first_exchange()
  {
    return "packet Hc-1\n  reply OK\n"
           "packet qC\n  reply QC1\n"
           "packet qOffsets\n  reply\n"
           "packet ?\n  reply T05thread:01;\n";
  }

  // The frame of each packet and the acknowledgement of its reply, as the
  // stub logs them.
  static std::string sent(std::initializer_list<std::string> packets)
  {
    std::string log;
    for (const std::string &data : packets)
      log += packet_frame(data) + "+";
    return log;
  }

  // The packets the first exchange sends, as the stub logs them.
  static std::string first_exchange_log() { return "+" + sent({"Hc-1", "qC", "qOffsets", "?"}); }

  // A "g" reply of the i386 block with register N holding N + 1 for the
  // first COUNT registers' worth of 4-byte words, then zeros up to CHARS
  // hex characters.
  static std::string register_block(std::size_t chars, int count = 16)
  {
    std::string text;
    for (int n = 0; n < count; n++) {
      char word[16];
      std::snprintf(word, sizeof word, "%02x000000", n + 1);
      text += word;
    }
    text.resize(chars, '0');
    return text;
  }

  ui_out *console = nullptr;

private:
  ui_file *saved_log = nullptr;
  ui_file *saved_target_out = nullptr;
  ui_out *saved_uiout = nullptr;
  int saved_timeout = 2;
  optional_packet saved_packets[optional_packet_count]{};
};
