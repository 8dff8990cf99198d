// What the three back ends ("hardwire", "tcp", "pipe") share: reading a
// descriptor through the link's read-ahead buffer, the write loop, and the
// event-loop scheduling of asynchronous input.  Private to this folder.
#pragma once

#include "remote/serial.h"

// Fills the empty read-ahead buffer: the first byte, or a result code.
using link_refill_fn = int (*)(serial_link *link, int timeout);

// Hands out the next buffered byte, or refills the buffer with REFILL;
// an error or end of file becomes the link's sticky result.
int link_next_char(serial_link *link, int timeout, link_refill_fn refill);
// Waits in steps of a second for the descriptor to become readable and
// reads what is there.  A read of 0 bytes after the descriptor showed
// readable is the end of file.
int link_wait_and_read(serial_link *link, int timeout);
// link_next_char with link_wait_and_read: the read_char of sockets.
int link_read_char(serial_link *link, int timeout);
// Writes everything, retrying short and interrupted writes: 0, or 1.
int link_write(serial_link *link, const char *bytes, int length);
// Empties the read-ahead buffer: 0, or -1 for a sticky result.
int link_flush_input(serial_link *link);
// Switches event-driven input on or off.
void link_set_async(serial_link *link, int on);
// Moves an asynchronous link between watching its descriptor (buffer
// empty) and a zero-delay timer (bytes buffered).
void link_reschedule(serial_link *link);
// Records COUNT bytes just read into the buffer; returns COUNT.
int link_buffer_read(serial_link *link, int count);
// The next buffered byte, of which there must be one.
int link_hand_out(serial_link *link);

// The record of an interface whose lines are no terminal (sockets): reads
// through the read-ahead buffer, and every terminal operation harmless.
serial_interface descriptor_interface(const char *name,
                                      int (*open)(serial_link *link, const char *name),
                                      void (*close)(serial_link *link));
// Closes the descriptor: fd becomes -1.
void link_close_fd(serial_link *link);

// The platform's speed code of RATE bits per second; -1 with a warning
// naming the nearest rates when the line has no such speed.
int baud_rate_to_code(int rate);

// Ignores SIGPIPE, so that a write to a closed connection fails instead of
// ending the debugger.
void ignore_broken_pipes();
