// The data- commands: register names and values by number, the registers
// changed since the last question (against a per-architecture snapshot),
// expression values, and target memory read as rows and columns of words
// or written one word at a time.  Argument errors set the pending error
// text; evaluation and memory errors are thrown.

#include "mi/mi.h"
#include "mi/mi_cmds.h"
#include "mi/mi_main.h"
#include "mi/mi_parse.h"

#include "arch/arch.h"
#include "core/cleanups.h"
#include "core/errors.h"
#include "core/ui_file.h"
#include "core/ui_out.h"
#include "exec/frame.h"
#include "exec/regcache.h"
#include "exec/target.h"
#include "exec/target_memory.h"
#include "values/builtin_types.h"
#include "values/evaluate.h"
#include "values/target_integers.h"
#include "values/value_object.h"
#include "values/value_print.h"
#include "values/values.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// The last reported contents of every register at its byte offset; one
// buffer per architecture.
unsigned char *register_snapshot;

// The extra byte keeps the allocation from being empty when the architecture reports no register
// bytes, and it lets the bounds test in register_changed_since_last use >=. With 100 register
// bytes the size is 101, so a 4-byte register at offset 96 ends at 100 and is accepted.
int snapshot_size()
{
  int bytes = wyrarch_register_bytes(current_wyrarch);
  return (bytes > 0 ? bytes : 0) + 1;
}

void make_register_snapshot()
{
  // The trailing parentheses zero the buffer. A register is therefore first compared with zeros,
  // and one that holds only zero bytes counts as unchanged.
  register_snapshot = new unsigned char[snapshot_size()]();
}

// The most bytes one data command reads or writes.
constexpr std::int64_t transfer_limit = 16 * 1024 * 1024;

// Pseudo registers are not counted here; only the register-names command adds them.
int raw_register_count()
{
  return wyrarch_num_regs(current_wyrarch);
}

// A null name and an empty one both mark a number with no register behind it. Loops over all
// registers skip such gaps, and an explicit request for one is refused.
bool register_has_name(int regnum)
{
  const char *name = wyrarch_register_name(current_wyrarch, regnum);
  return name != nullptr && *name != '\0';
}

bool valid_raw_register(int regnum)
{
  // The range test comes first so that the name lookup is made only for numbers within the raw
  // registers.
  return regnum >= 0 && regnum < raw_register_count() && register_has_name(regnum);
}

// Closes no output. A handler that has already opened a list must run its cleanups before
// returning through here.
int mi_error(const char *text)
{
  pending_mi_error_text = text;
  return mi_result_error;
}

// The raw bytes of REGNUM in the selected frame; false when unreadable.
bool read_raw_register(int regnum, std::vector<unsigned char> *bytes)
{
  // The buffer is zeroed on each call and is 16 bytes longer than the register, so take the
  // register's length from wyrarch_register_raw_size, not from the vector.
  bytes->assign(static_cast<std::size_t>(wyrarch_register_raw_size(current_wyrarch, regnum)) + 16, 0);
  return read_frame_register_bytes(get_selected_frame(), regnum, bytes->data()) != 0;
}

// A raw register the target could not give.
bool register_unavailable(int regnum)
{
  // Without a register cache the answer is false, so callers treat a failed read as an error and
  // do not skip the register.
  return current_regcache != nullptr && register_validity(regnum) < 0;
}

// Writes the tuple {number, value} of REGNUM; -1 with the pending text
// when its value cannot be shown.
int emit_register_value(int regnum, int format)
{
  int size = wyrarch_register_raw_size(current_wyrarch, regnum);
  std::vector<unsigned char> raw(static_cast<std::size_t>(size) + 16, 0);
  int optimized = 0;
  int lval = 0;
  core_addr address = 0;
  int realnum = 0;
  frame_register(get_selected_frame(), regnum, &optimized, &lval, &address, &realnum, raw.data());
  // Tested before the tuple is opened, so a failure leaves no partial tuple in the output. Callers
  // return mi_result_error as it is, since the text is already set here.
  if (optimized || register_unavailable(regnum)) {
    pending_mi_error_text = "Optimized out";
    return -1;
  }
  cleanup_entry *tuple = begin_tuple_with_cleanup(uiout, nullptr);
  emit_int_field(uiout, "number", regnum);
  if (format == 'r') {
    static const char digits[] = "0123456789abcdef";
    std::string text = "0x";
    bool big_endian = wyrarch_byte_order(current_wyrarch) == 0;
    // Digits are written from the most significant byte down. The little-endian bytes 78 56 34 12
    // are taken from index 3 to 0 and give 0x12345678; big-endian bytes are taken in stored order.
    for (int i = 0; i < size; i++) {
      unsigned char byte = raw[static_cast<std::size_t>(big_endian ? i : size - 1 - i)];
      text += digits[byte >> 4];
      text += digits[byte & 15];
    }
    emit_string_field(uiout, "value", text.c_str());
  } else {
    type *value_type = wyrarch_register_virtual_type(current_wyrarch, regnum);
    std::vector<unsigned char> shown = raw;
    // A convertible register is laid out differently in the target's raw form than in its virtual
    // type, so the printed bytes are replaced by the converted ones. Other registers print
    // straight from the raw copy.
    if (wyrarch_register_convertible(current_wyrarch, regnum)) {
      shown.assign(value_type->length + 16, 0);
      wyrarch_register_convert_to_virtual(current_wyrarch, regnum, value_type,
                                          reinterpret_cast<char *>(raw.data()),
                                          reinterpret_cast<char *>(shown.data()));
    }
    memory_field_stream *field = new_field_stream(uiout);
    cleanup_entry *field_cleanup = push_delete_field_stream_cleanup(field);
    // 'N' asks for the natural format and is passed on as 0, the same value
    // mi_cmd_data_evaluate_expression uses.
    print_typed_contents(value_type, reinterpret_cast<const char *>(shown.data()), 0, 0,
                         field->stream, format == 'N' ? 0 : format, 1, 0, 2);
    emit_stream_field(uiout, "value", field);
    // Cleanups run in the reverse of the order they were pushed: the field stream first, then the
    // tuple that encloses it.
    run_cleanups(field_cleanup);
  }
  run_cleanups(tuple);
  return 1;
}

// The word type and size letter of a memory word of SIZE bytes.
void word_type_of_size(int size, type **word_type, char *letter)
{
  switch (size) {
  case 2:
    *word_type = builtin_type_int16;
    *letter = 'h';
    break;
  case 4:
    *word_type = builtin_type_int32;
    *letter = 'w';
    break;
  case 8:
    *word_type = builtin_type_int64;
    *letter = 'g';
    break;
  default:
    *word_type = builtin_type_int8;
    *letter = 'b';
    break;
  }
}

}  // namespace

// Puts the baseline back to zeros, so the next question reports each readable register with a
// nonzero byte as changed. Without an architecture there is no size to work with and nothing is
// done.
void reset_changed_register_snapshot()
{
  if (current_wyrarch == nullptr)
    return;
  if (register_snapshot == nullptr)
    make_register_snapshot();
  else
    std::memset(register_snapshot, 0, static_cast<std::size_t>(snapshot_size()));
}

// Returns 1 for changed, 0 for unchanged and -1 when the register cannot be read or does not fit
// the snapshot. Asking has a side effect: a change is copied into the snapshot, so a second call
// with the same contents returns 0.
int register_changed_since_last(int regnum)
{
  std::vector<unsigned char> raw;
  if (!read_raw_register(regnum, &raw))
    return -1;
  if (register_snapshot == nullptr)
    make_register_snapshot();
  int offset = wyrarch_register_byte(current_wyrarch, regnum);
  int size = wyrarch_register_raw_size(current_wyrarch, regnum);
  if (offset < 0 || size < 0 || offset + size >= snapshot_size())
    return -1;
  unsigned char *kept = register_snapshot + offset;
  if (std::memcmp(kept, raw.data(), static_cast<std::size_t>(size)) == 0)
    return 0;
  std::memcpy(kept, raw.data(), static_cast<std::size_t>(size));
  return 1;
}

int mi_cmd_data_list_register_names(const char *, char **argv, int argc)
{
  // Pseudo registers are numbered after the raw ones and are included here, unlike in the other
  // register commands.
  int count = raw_register_count() + wyrarch_num_pseudo_regs(current_wyrarch);
  cleanup_entry *list = begin_list_with_cleanup(uiout, "register-names");
  auto emit_name = [](int regnum) {
    const char *name = wyrarch_register_name(current_wyrarch, regnum);
    // An unnamed register still yields an empty string, so in the full list the position of each
    // name equals its register number.
    emit_string_field(uiout, nullptr, name != nullptr ? name : "");
  };
  if (argc == 0) {
    for (int regnum = 0; regnum < count; regnum++)
      emit_name(regnum);
  }
  for (int i = 0; i < argc; i++) {
    int regnum = std::atoi(argv[i]);
    if (regnum < 0 || regnum >= count) {
      run_cleanups(list);
      return mi_error("bad register number");
    }
    emit_name(regnum);
  }
  run_cleanups(list);
  return mi_result_done;
}

// With no arguments all named registers are scanned and unavailable ones are passed over; a
// register asked for by number gives an error instead. Registers handled before an error have
// already been updated in the snapshot, so the next call will not report those changes again.
int mi_cmd_data_list_changed_registers(const char *, char **argv, int argc)
{
  cleanup_entry *list = begin_list_with_cleanup(uiout, "changed-registers");
  if (argc == 0) {
    for (int regnum = 0; regnum < raw_register_count(); regnum++) {
      if (!register_has_name(regnum))
        continue;
      int changed = register_changed_since_last(regnum);
      // Order matters: an unavailable register is skipped, and only a failure of another kind
      // reaches the error below.
      if (changed < 0 && register_unavailable(regnum))
        continue;
      if (changed < 0) {
        run_cleanups(list);
        return mi_error("mi_cmd_data_list_changed_registers: Unable to read register contents.");
      }
      if (changed > 0)
        emit_int_field(uiout, nullptr, regnum);
    }
  }
  for (int i = 0; i < argc; i++) {
    int regnum = std::atoi(argv[i]);
    if (!valid_raw_register(regnum)) {
      run_cleanups(list);
      return mi_error("bad register number");
    }
    int changed = register_changed_since_last(regnum);
    if (changed < 0) {
      run_cleanups(list);
      return mi_error("mi_cmd_data_list_register_change: Unable to read register contents.");
    }
    if (changed > 0)
      emit_int_field(uiout, nullptr, regnum);
  }
  run_cleanups(list);
  return mi_result_done;
}

int mi_cmd_data_list_register_values(const char *, char **argv, int argc)
{
  if (argc == 0)
    return mi_error("mi_cmd_data_list_register_values: Usage: -data-list-register-values "
                    "<format> [<regnum1>...<regnumN>]");
  // Only the first character of the format word counts; register numbers start at argv[1].
  int format = argv[0][0];
  if (!active_target.provides_registers)
    return mi_error("mi_cmd_data_list_register_values: No registers.");
  cleanup_entry *list = begin_list_with_cleanup(uiout, "register-values");
  if (argc == 1) {
    std::vector<unsigned char> raw;
    for (int regnum = 0; regnum < raw_register_count(); regnum++) {
      if (!register_has_name(regnum))
        continue;
      // Only a register that both fails to read and is marked unavailable is skipped. Any other
      // failure goes on to emit_register_value, which decides whether it is an error.
      if (!read_raw_register(regnum, &raw) && register_unavailable(regnum))
        continue;
      if (emit_register_value(regnum, format) < 0) {
        run_cleanups(list);
        return mi_result_error;
      }
    }
  }
  for (int i = 1; i < argc; i++) {
    int regnum = std::atoi(argv[i]);
    if (!valid_raw_register(regnum)) {
      run_cleanups(list);
      return mi_error("bad register number");
    }
    if (emit_register_value(regnum, format) < 0) {
      run_cleanups(list);
      return mi_result_error;
    }
  }
  run_cleanups(list);
  return mi_result_done;
}

int mi_cmd_data_write_register_values(const char *, char **argv, int argc)
{
  if (argc == 0)
    return mi_error("mi_cmd_data_write_register_values: Usage: -data-write-register-values "
                    "<format> [<regnum1> <value1>...<regnumN> <valueN>]");
  if (!active_target.provides_registers)
    return mi_error("mi_cmd_data_write_register_values: No registers.");
  if (argc == 1)
    return mi_error("mi_cmd_data_write_register_values: No regs and values specified.");
  // The format plus whole pairs makes argc odd: a format, a number and a value give 3, while a
  // number without its value gives 2 and is refused.
  if (argc % 2 == 0)
    return mi_error("mi_cmd_data_write_register_values: Regs and vals are not in pairs.");
  // Pairs are checked and written one at a time, so a bad number in the second pair returns an
  // error after the first register has been written.
  for (int i = 1; i + 1 < argc; i += 2) {
    int regnum = std::atoi(argv[i]);
    if (!valid_raw_register(regnum))
      return mi_error("bad register number");
    core_addr value = eval_text_as_address(argv[i + 1]);
    int size = wyrarch_register_size(current_wyrarch);
    std::vector<unsigned char> bytes(static_cast<std::size_t>(size > 0 ? size : 0));
    signed_to_target_bytes(bytes.data(), size, static_cast<std::int32_t>(value));
    write_register_byte_range(wyrarch_register_byte(current_wyrarch, regnum), bytes.data(), size);
  }
  return mi_result_done;
}

int mi_cmd_data_evaluate_expression(const char *, char **argv, int argc)
{
  if (argc != 1)
    return mi_error("mi_cmd_data_evaluate_expression: Usage: -data-evaluate-expression "
                    "expression");
  owned_expression parsed = parse_whole_expression(argv[0]);
  value_object *value = evaluate_parsed_expression(parsed.get());
  // A lazy value has not had its bytes read yet, and the printing below works on the bytes
  // directly.
  if (value->lazy)
    fetch_lazy_contents(value);
  memory_field_stream *field = new_field_stream(uiout);
  cleanup_entry *field_cleanup = push_delete_field_stream_cleanup(field);
  // Only a value that lives in memory has an address to pass to the printer; others pass 0.
  core_addr address = value->lval_kind == lv_memory ? value->location + value->offset : 0;
  print_typed_contents(value->type, reinterpret_cast<const char *>(value_contents_all(value)),
                       value->embedded_offset, address, field->stream, 0, 0, 0, 2);
  emit_stream_field(uiout, "value", field);
  run_cleanups(field_cleanup);
  return mi_result_done;
}

// Works in three stages: check the arguments, read the whole block into one buffer, then print it
// row by row. A short read is not an error; the cells it did not reach are marked instead.
int mi_cmd_data_read_memory(const char *, char **argv, int argc)
{
  int optind = 0;
  const char *optarg = nullptr;
  long long offset = 0;
  // This offset is in bytes and is added to the address as it stands, whereas the write command
  // counts its offset in words. If it is repeated, the last one wins.
  while (mi_getopt_long("mi_cmd_data_read_memory", argc, argv, data_read_memory_options, &optind,
                        &optarg) >= 0)
    offset = std::atoll(optarg);
  argv += optind;
  argc -= optind;
  if (argc != 5 && argc != 6)
    return mi_error("mi_cmd_data_read_memory: Usage: ADDR WORD-FORMAT WORD-SIZE NR-ROWS NR-COLS "
                    "[ASCHAR].");

  core_addr address = eval_text_as_address(argv[0]) + static_cast<core_addr>(offset);
  int word_format = argv[1][0];
  long long word_size = std::atoll(argv[2]);
  if (word_size < 1)
    return mi_error("mi_cmd_data_read_memory: invalid word size.");
  type *word_type = nullptr;
  char size_letter = 0;
  // Sizes above 8 become 0 before the narrowing cast. Otherwise 4294967298 would be cut down to 2
  // and select the 16-bit type, since the size limit is tested only further down.
  word_type_of_size(static_cast<int>(word_size > 8 ? 0 : word_size), &word_type, &size_letter);
  long long rows = std::atoll(argv[3]);
  if (rows <= 0)
    return mi_error("mi_cmd_data_read_memory: invalid number of rows.");
  long long columns = std::atoll(argv[4]);
  if (columns <= 0)
    return mi_error("mi_cmd_data_read_memory: invalid number of columns.");
  // The order of the tests prevents overflow. Each factor is first held to 2^24, so word_size *
  // rows is at most 2^48; that product is then held to 2^24 before columns multiplies it. The
  // total therefore also fits the int used below.
  if (word_size > transfer_limit || rows > transfer_limit || columns > transfer_limit ||
      word_size * rows > transfer_limit || word_size * rows * columns > transfer_limit)
    return mi_error("mi_cmd_data_read_memory: too many bytes requested.");
  int ascii_char = argc == 6 ? argv[5][0] : 0;

  const int total = static_cast<int>(word_size * rows * columns);
  const int row_bytes = static_cast<int>(word_size * columns);
  std::vector<unsigned char> bytes(static_cast<std::size_t>(total), 0);
  int read = 0;
  // The target may deliver fewer bytes than asked, so reading goes on from where it stopped and
  // ends at the first call that yields nothing. What was read is always an unbroken run from the
  // start of the buffer.
  while (read < total) {
    check_quit();
    int error = 0;
    int got = read_target_bytes_partial(address + static_cast<core_addr>(read),
                                        bytes.data() + read, total - read, &error);
    if (got <= 0)
      break;
    read += got;
  }

  emit_address_field(uiout, "addr", address);
  emit_int_field(uiout, "nr-bytes", read);
  emit_int_field(uiout, "total-bytes", total);
  // For 2 rows of 4 words of 4 bytes at 0x1000, a row is 16 bytes and the page 32: the next row is
  // 0x1010, the previous 0xff0, the next page 0x1020 and the previous 0xfe0.
  emit_address_field(uiout, "next-row", address + static_cast<core_addr>(row_bytes));
  emit_address_field(uiout, "prev-row", address - static_cast<core_addr>(row_bytes));
  emit_address_field(uiout, "next-page", address + static_cast<core_addr>(total));
  emit_address_field(uiout, "prev-page", address - static_cast<core_addr>(total));

  cleanup_entry *memory = begin_list_with_cleanup(uiout, "memory");
  memory_field_stream *field = new_field_stream(uiout);
  cleanup_entry *field_cleanup = push_delete_field_stream_cleanup(field);
  const int size = static_cast<int>(word_size);
  for (int row = 0, row_start = 0; row < rows; row++, row_start += row_bytes) {
    check_quit();
    cleanup_entry *tuple = begin_tuple_with_cleanup(uiout, nullptr);
    emit_address_field(uiout, "addr", address + static_cast<core_addr>(row_start));
    cleanup_entry *data = begin_list_with_cleanup(uiout, "data");
    for (int column = 0, at = row_start; column < columns; column++, at += size) {
      // A word is shown only if all its bytes were read. With 4-byte words and 10 bytes read, the
      // words at 0 and 4 print, and the one at 8 would end at 12 and becomes N/A.
      if (at + size > read) {
        emit_string_field(uiout, nullptr, "N/A");
        continue;
      }
      print_scalar_in_format(bytes.data() + at, word_type, word_format, size_letter,
                             field->stream);
      emit_stream_field(uiout, nullptr, field);
    }
    run_cleanups(data);
    if (ascii_char != 0) {
      std::string text;
      for (int at = row_start; at < row_start + row_bytes; at++) {
        unsigned char c = bytes[static_cast<std::size_t>(at)];
        // Bytes beyond the read part show as X, and read bytes outside the range from space to
        // tilde show as the caller's character. The buffer covers the full request, so indexing
        // past the read part stays within it.
        text += at >= read ? 'X' : (c < ' ' || c > '~') ? static_cast<char>(ascii_char)
                                                         : static_cast<char>(c);
      }
      emit_string_field(uiout, "ascii", text.c_str());
    }
    run_cleanups(tuple);
  }
  run_cleanups(field_cleanup);
  run_cleanups(memory);
  return mi_result_done;
}

int mi_cmd_data_write_memory(const char *, char **argv, int argc)
{
  int optind = 0;
  const char *optarg = nullptr;
  long long column_offset = 0;
  while (mi_getopt_long("mi_cmd_data_write_memory", argc, argv, data_write_memory_options,
                        &optind, &optarg) >= 0)
    column_offset = std::atoll(optarg);
  argv += optind;
  argc -= optind;
  if (argc != 4)
    return mi_error("mi_cmd_data_write_memory: Usage: [-o COLUMN_OFFSET] ADDR FORMAT WORD-SIZE "
                    "VALUE.");
  core_addr address = eval_text_as_address(argv[0]);
  long long word_size = std::atoll(argv[2]);
  if (word_size < 1)
    return mi_error("mi_cmd_data_write_memory: invalid word size.");
  // Both factors are bounded before they are multiplied, so the product cannot overflow; the
  // offset is tested on both sides because it may be negative.
  if (word_size > transfer_limit || column_offset > transfer_limit ||
      column_offset < -transfer_limit || column_offset * word_size > transfer_limit ||
      column_offset * word_size < -transfer_limit)
    return mi_error("mi_cmd_data_write_memory: too many bytes requested.");
  // The offset counts words: 3 with a word size of 4 moves the address on by 12 bytes, and -1
  // moves it back by 4.
  address += static_cast<core_addr>(column_offset * word_size);
  long long value = eval_text_as_integer(argv[3]);
  std::vector<unsigned char> bytes(static_cast<std::size_t>(word_size));
  signed_to_target_bytes(bytes.data(), static_cast<int>(word_size), value);
  write_memory_checked(address, bytes.data(), static_cast<int>(word_size));
  return mi_result_done;
}

// Hands over the variable's address and size together with the function that builds a buffer, so
// that each architecture has its own snapshot and the functions above can use the one pointer.
void init_mi_register_buffer_key()
{
  add_wyrarch_swap_variable(&register_snapshot, sizeof register_snapshot, make_register_snapshot);
}
