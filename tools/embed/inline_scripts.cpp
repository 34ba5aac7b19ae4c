/*
 * Collects the text of inline JavaScript script elements from an HTML string. inline_scripts walks
 * from each "<", skipping "<!--" comments, and treats "<script" (any case) followed by a space,
 * ">" or "/" as a script start tag. read_start_tag then parses that tag's attributes into a
 * StartTag, whose end marks where the body begins. The body runs to the next "</script" (any case)
 * or to the end of the input. For example, `<SCRIPT type=" Module ">x</script>` yields "x".
 */
#include "embed/inline_scripts.hpp"

#include <cctype>

namespace brenvo::tools {

namespace {

char lower(char c) {
  // The cast through unsigned char keeps std::tolower defined for bytes above 127.
  return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// Position of `needle` (lower case) in `text` from `from`, ignoring case.
std::size_t find_ignoring_case(std::string_view text, std::string_view needle, std::size_t from) {
  // Matching is ASCII-only; a needle longer than the rest of the text never enters the loop.
  for (std::size_t i = from; i + needle.size() <= text.size(); ++i) {
    std::size_t k = 0;
    while (k < needle.size() && lower(text[i + k]) == needle[k])
      ++k;
    if (k == needle.size()) return i;
  }
  return std::string_view::npos;
}

std::string to_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    c = lower(c);
  return out;
}

bool is_script_type(std::string_view type) {
  std::string t = to_lower(type);
  while (!t.empty() && is_space(t.back()))
    t.pop_back();
  while (!t.empty() && is_space(t.front()))
    t.erase(0, 1);
  // An empty type, from no attribute or from one holding only spaces, counts as a script.
  return t.empty() || t == "module" || t == "text/javascript" || t == "application/javascript" ||
         t == "text/ecmascript" || t == "application/ecmascript";
}

struct StartTag {
  bool has_src = false;
  bool has_type = false;
  std::string type;
  std::size_t end = std::string_view::npos;  // just past ">"
};

// Reads the attributes of a start tag from `i` (just after the tag name) up to its ">".
StartTag read_start_tag(std::string_view html, std::size_t i) {
  StartTag tag;
  while (i < html.size()) {
    while (i < html.size() && (is_space(html[i]) || html[i] == '/'))
      ++i;
    if (i >= html.size()) break;
    if (html[i] == '>') {
      tag.end = i + 1;
      return tag;
    }
    const std::size_t name_start = i;
    while (i < html.size() && !is_space(html[i]) && html[i] != '=' && html[i] != '>' &&
           html[i] != '/') {
      ++i;
    }
    const std::string name = to_lower(html.substr(name_start, i - name_start));
    while (i < html.size() && is_space(html[i]))
      ++i;
    std::string value;
    if (i < html.size() && html[i] == '=') {
      ++i;
      while (i < html.size() && is_space(html[i]))
        ++i;
      if (i < html.size() && (html[i] == '"' || html[i] == '\'')) {
        const char quote = html[i++];
        const std::size_t close = html.find(quote, i);
        // An unclosed quote returns with end still npos, which makes the caller stop scanning.
        if (close == std::string_view::npos) return tag;
        value = std::string(html.substr(i, close - i));
        i = close + 1;
      } else {
        const std::size_t value_start = i;
        while (i < html.size() && !is_space(html[i]) && html[i] != '>')
          ++i;
        value = std::string(html.substr(value_start, i - value_start));
      }
    }
    if (name == "src") tag.has_src = true;
    // Only the first type attribute counts; later duplicates are ignored.
    if (name == "type" && !tag.has_type) {
      tag.has_type = true;
      tag.type = value;
    }
  }
  return tag;
}

}  // namespace

std::vector<std::string> inline_scripts(std::string_view html) {
  std::vector<std::string> scripts;
  std::size_t i = 0;
  while (i < html.size()) {
    const std::size_t lt = html.find('<', i);
    if (lt == std::string_view::npos) break;
    if (html.substr(lt, 4) == "<!--") {
      const std::size_t close = html.find("-->", lt + 4);
      // An unclosed comment ends the scan, so no script after it is returned.
      if (close == std::string_view::npos) break;
      i = close + 3;
      continue;
    }
    // The search starts at lt, so the result equals lt only when "<script" begins exactly there; a
    // "<script" at the very end of the input, with no following character, is not taken as a tag.
    if (find_ignoring_case(html, "<script", lt) == lt && lt + 7 < html.size() &&
        (is_space(html[lt + 7]) || html[lt + 7] == '>' || html[lt + 7] == '/')) {
      const StartTag tag = read_start_tag(html, lt + 7);
      if (tag.end == std::string_view::npos) break;
      std::size_t close = find_ignoring_case(html, "</script", tag.end);
      // An unterminated script body runs to the end of the input.
      if (close == std::string_view::npos) close = html.size();
      if (!tag.has_src && is_script_type(tag.type)) {
        scripts.emplace_back(html.substr(tag.end, close - tag.end));
      }
      // Scanning resumes at "</script", which the next pass skips as an ordinary "<".
      i = close;
      continue;
    }
    i = lt + 1;
  }
  return scripts;
}

}  // namespace brenvo::tools
