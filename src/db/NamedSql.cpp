/*
 * Turns SQL with named parameters into positional form in one left-to-right scan. Each pass of the
 * loop takes one piece, such as a quoted run, a comment, a parameter or a single plain character,
 * and copies it unchanged, except that a parameter becomes a question mark and its name is
 * recorded. Statement::SetSql() relies on names and question marks standing in the same order.
 */
#include "db/NamedSql.h"

namespace corvan {

namespace {

bool IsNameStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool IsNameChar(char c) { return IsNameStart(c) || (c >= '0' && c <= '9') || c == '$'; }

char ClosingDelimiter(char open) {
  switch (open) {
    case '(': return ')';
    case '[': return ']';
    case '{': return '}';
    case '<': return '>';
    default: return open;
  }
}

// Index just past a quoted run that starts at `i` with `quote`; a doubled quote
// inside stands for itself. An unterminated run ends with the text.
size_t SkipQuoted(std::string_view s, size_t i, char quote) {
  for (++i; i < s.size(); ++i) {
    if (s[i] != quote) continue;
    if (i + 1 < s.size() && s[i + 1] == quote) {
      ++i;
      continue;
    }
    return i + 1;
  }
  return s.size();
}

}  // namespace

NamedSql NamedSql::Parse(std::string_view s) {
  NamedSql out;
  out.positional.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    char c = s[i];
    size_t end = i + 1;
    if (c == '\'' || c == '"') {
      end = SkipQuoted(s, i, c);
    } else if ((c == 'q' || c == 'Q') && i + 2 < s.size() && s[i + 1] == '\'' &&
               (i == 0 || !IsNameChar(s[i - 1]))) {
      // q'<d>...<d>': nothing inside is special, quotes included.
      char close = ClosingDelimiter(s[i + 2]);
      // Without a closing pair the literal runs to the end of the text, so no colon in it becomes
      // a parameter.
      end = s.size();
      for (size_t k = i + 3; k + 1 < s.size(); ++k) {
        if (s[k] == close && s[k + 1] == '\'') {
          end = k + 2;
          break;
        }
      }
    } else if (c == '-' && i + 1 < s.size() && s[i + 1] == '-') {
      end = s.find('\n', i);
      end = end == std::string_view::npos ? s.size() : end;
    } else if (c == '/' && i + 1 < s.size() && s[i + 1] == '*') {
      end = s.find("*/", i + 2);
      end = end == std::string_view::npos ? s.size() : end + 2;
    } else if (c == ':' && i + 1 < s.size() && IsNameStart(s[i + 1])) {
      end = i + 2;
      while (end < s.size() && IsNameChar(s[end])) ++end;
      std::string name(s.substr(i + 1, end - i - 1));
      for (char& ch : name)
        if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
      // For "A = :x OR B = :X" this records X twice, once per question mark.
      out.names.push_back(std::move(name));
      out.positional += '?';
      i = end;
      continue;
    }
    out.positional.append(s.substr(i, end - i));
    i = end;
  }
  return out;
}

}  // namespace corvan
