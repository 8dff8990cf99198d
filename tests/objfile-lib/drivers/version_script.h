// The version scripts of the test linker: a list of
//   NAME { global: PATTERN; ... local: PATTERN; ... } PARENT ...;
// entries (a script of one entry without NAME is the anonymous version),
// read into the version records the ELF sizing takes.  Patterns are shell
// wildcards matched with fnmatch.  The records live as long as the
// version_script that holds them.
#pragma once

#include "objfile-lib/kaz_elf_dynamic.h"

#include <fnmatch.h>

#include <cctype>
#include <deque>
#include <string>

// Parses a version script into linked lists of versions, their patterns and their parents,
// starting at head. A single cursor moves forward through the text, shared by three small lambdas
// that skip blanks, read a word and demand a character. Records are appended to deques and chained
// by raw pointers, so a copy of this struct would still point into the original.
struct version_script {
  // Appending to a deque leaves its existing elements where they are, which the next pointers and
  // the c_str() pointers into texts depend on; a vector would move them.
  std::deque<version_node> nodes;
  std::deque<version_pattern> patterns;
  std::deque<version_dependency> parents;
  std::deque<std::string> texts;
  version_node *head = nullptr;

  // With flags 0, '*' also matches '/' and a leading '.'.
  static bool glob_match(const version_pattern *pattern, const char *name)
  {
    return fnmatch(pattern->pattern, name, 0) == 0;
  }

  // Reads TEXT; false with a message in *ERROR for a malformed script.
  bool parse(const std::string &text, std::string *error)
  {
    std::size_t at = 0;
    // Points at the link the next finished entry goes into: first head, then the next field of the
    // entry before.
    version_node **tail = &head;
    unsigned count = 0;
    auto skip = [&] {
      for (;;) {
        while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at])))
          at++;
        if (at < text.size() && text[at] == '#') {
          while (at < text.size() && text[at] != '\n')
            at++;
          continue;
        }
        return;
      }
    };
    // Returns an empty string at a delimiter or at the end of the text, which callers use to
    // detect a missing word. A ':' ends a word, so a pattern cannot contain one.
    auto word = [&] {
      skip();
      std::size_t start = at;
      while (at < text.size() && !std::isspace(static_cast<unsigned char>(text[at]))
             && text[at] != '{' && text[at] != '}' && text[at] != ';' && text[at] != ':')
        at++;
      return text.substr(start, at - start);
    };
    auto expect = [&](char c) {
      skip();
      if (at < text.size() && text[at] == c) {
        at++;
        return true;
      }
      *error = std::string("expected `") + c + "' at offset " + std::to_string(at);
      return false;
    };
    for (skip(); at < text.size(); skip()) {
      std::string name;
      if (text[at] != '{')
        name = word();
      // Version number 0 marks the anonymous version. It is accepted only as the first entry, and
      // no entry may follow it.
      if ((name.empty() && count != 0) || (head != nullptr && head->version_number == 0)) {
        *error = "an anonymous version must be the only one";
        return false;
      }
      if (!expect('{'))
        return false;
      texts.push_back(name);
      // Named versions are numbered 1, 2, 3 in script order.
      nodes.push_back({nullptr, texts.back().c_str(), name.empty() ? 0 : count + 1, nullptr,
                       nullptr, nullptr, 0xffffffff, false});
      version_node *node = &nodes.back();
      // Each scope keeps its own tail, so returning to "global:" after "local:" goes on at the end
      // of the global list. Patterns before any scope word count as global.
      version_pattern **global_tail = &node->global_patterns;
      version_pattern **local_tail = &node->local_patterns;
      version_pattern ***tail_of_scope = &global_tail;
      for (skip(); at < text.size() && text[at] != '}'; skip()) {
        // Whether the word is a scope or a pattern is known only from the character after it.
        std::string item = word();
        skip();
        if (at < text.size() && text[at] == ':') {
          at++;
          if (item == "global")
            tail_of_scope = &global_tail;
          else if (item == "local")
            tail_of_scope = &local_tail;
          else {
            *error = "unknown scope `" + item + "'";
            return false;
          }
          continue;
        }
        if (item.empty()) {
          *error = "a pattern expected at offset " + std::to_string(at);
          return false;
        }
        if (!expect(';'))
          return false;
        texts.push_back(item);
        patterns.push_back({nullptr, texts.back().c_str(), glob_match, 0});
        **tail_of_scope = &patterns.back();
        *tail_of_scope = &patterns.back().next;
      }
      if (!expect('}'))
        return false;
      version_dependency **depends = &node->dependencies;
      for (skip(); at < text.size() && text[at] != ';'; skip()) {
        std::string parent = word();
        if (parent.empty())
          break;
        // The entry being read joins the list only after its closing ';', so a parent must come
        // earlier in the script and a version cannot inherit from itself.
        version_node *found = head;
        while (found != nullptr && parent != found->name)
          found = found->next;
        if (found == nullptr) {
          *error = "version `" + name + "' inherits from unknown version `" + parent + "'";
          return false;
        }
        parents.push_back({nullptr, found});
        *depends = &parents.back();
        depends = &parents.back().next;
      }
      // The ';' is required after the last entry too.
      if (!expect(';'))
        return false;
      *tail = node;
      tail = &node->next;
      count++;
    }
    // An empty script is valid and leaves head null.
    return true;
  }
};
