// paste-from-clipboard: the first line of a paste source's text goes in at
// the point.  A source is opened, asked for its text and closed again; the
// built-in one stands for a system without a clipboard and cannot be
// opened, so the command then does nothing.  An application (or a test)
// installs a source of its own.

#include "lineedit/keymaps.h"

namespace {

bool no_clipboard_to_open()
{
  return false;
}

std::optional<std::string> no_clipboard_text()
{
  return std::nullopt;
}

void no_clipboard_to_close()
{
}

}  // namespace

const paste_source tq_no_clipboard = {no_clipboard_to_open, no_clipboard_text,
                                      no_clipboard_to_close};
const paste_source *tq_paste_source = &tq_no_clipboard;

int tq_cmd_paste_from_clipboard(int /*count*/, int /*key*/)
{
  const paste_source &source = tq_paste_source ? *tq_paste_source : tq_no_clipboard;
  if (!source.open())
    return 0;
  std::optional<std::string> text = source.text();
  if (text) {
    // The text is a C string: it ends at a NUL as it does at the first
    // carriage return.
    std::size_t end = text->find_first_of(std::string("\r\0", 2));
    if (end != std::string::npos)
      text->resize(end);
    tq_set_mark_at(tq_cursor);
    tq_put_text(text->c_str(), static_cast<int>(text->size()));
  }
  source.close();
  return 0;
}
