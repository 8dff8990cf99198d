// Parsing one MI input line: an optional token of decimal digits, then
// either "-" and an MI command with its arguments or a console command.
// The parser answers an unknown command and arguments it cannot split with
// an error record of its own.

#include "mi/mi_parse.h"

#include "mi/mi_cmds.h"

#include "core/errors.h"
#include "core/pager.h"
#include "core/ui_file.h"

#include <cctype>
#include <cstring>

ui_file *mi_raw_stdout = nullptr;

namespace {

bool is_space(char c)
{
  return std::isspace(static_cast<unsigned char>(c)) != 0;
}

const char *skip_space(const char *p)
{
  while (*p && is_space(*p))
    p++;
  return p;
}

// TOKEN^error,msg="TEXT", the text escaped as any string of a record.
void write_parse_error(const std::string &token, const std::string &text)
{
  stream_fputs(token.c_str(), mi_raw_stdout);
  stream_fputs("^error,msg=\"", mi_raw_stdout);
  print_buffer_escaped_raw(text.data(), static_cast<int>(text.size()), '"', mi_raw_stdout);
  stream_fputs("\"\n", mi_raw_stdout);
}

// One quoted argument from just after its opening quote; false when it
// cannot be taken.  An escape the character sets cannot represent has
// been reported as an error by then.
bool take_quoted(const char **cursor, std::string *argument)
{
  const char *p = *cursor;
  while (*p != '"') {
    if (!*p)
      return false;
    if (*p == '\\') {
      p++;
      int c = 0;
      bool decoded = guarded_call(
          [&] {
            c = decode_backslash_escape(&p);
            return 1;
          },
          "", RETURN_MASK_ALL);
      if (!decoded || c == 0 || c == -2)
        return false;
      argument->push_back(static_cast<char>(c));
      continue;
    }
    argument->push_back(*p++);
  }
  p++;
  if (*p && !is_space(*p))
    return false;
  *cursor = p;
  return true;
}

}  // namespace

bool split_mi_arguments(const char *text, mi_parse_record *record)
{
  std::vector<std::string> arguments;
  const char *p = text;
  for (;;) {
    p = skip_space(p);
    if (!*p)
      break;
    std::string argument;
    if (*p == '"') {
      p++;
      if (!take_quoted(&p, &argument)) {
        record->argument_texts.clear();
        record->argv.clear();
        record->argc = 0;
        return false;
      }
    } else {
      const char *start = p;
      while (*p && !is_space(*p))
        p++;
      argument.assign(start, p);
    }
    arguments.push_back(std::move(argument));
  }
  record->argument_texts = std::move(arguments);
  record->argv.clear();
  for (std::string &argument : record->argument_texts)
    record->argv.push_back(argument.data());
  record->argv.push_back(nullptr);
  record->argc = static_cast<int>(record->argument_texts.size());
  return true;
}

void release_mi_parse_record(mi_parse_record *record)
{
  delete record;
}

void mi_parse_record_deleter::operator()(mi_parse_record *record) const
{
  release_mi_parse_record(record);
}

owned_mi_parse_record parse_mi_line(const char *line)
{
  owned_mi_parse_record record(new mi_parse_record);
  const char *p = skip_space(line);
  const char *digits = p;
  while (std::isdigit(static_cast<unsigned char>(*p)))
    p++;
  record->token.assign(digits, p);

  if (*p != '-') {
    record->kind = mi_line_kind::console_command;
    record->command = skip_space(p);
    return record;
  }

  const char *name = ++p;
  while (*p && !is_space(*p))
    p++;
  record->command.assign(name, p);
  record->row = find_mi_command(record->command.c_str());
  if (!record->row) {
    write_parse_error(record->token, "Undefined MI command: " + record->command);
    return nullptr;
  }

  p = skip_space(p);
  if (record->row->argv_fn && !split_mi_arguments(p, record.get())) {
    write_parse_error(record->token,
                      "Problem parsing arguments: " + record->command + " " + p);
    return nullptr;
  }
  if (record->row->args_fn || record->row->cli)
    record->args = p;
  record->kind = mi_line_kind::mi_command;
  return record;
}
