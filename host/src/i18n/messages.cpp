/*
 * Reads host texts for the process's current locale from the shared message tables and fills
 * {name} placeholders in them; t and both tv overloads all go through lookup_message.
 */
#include "i18n/messages.hpp"

#include "i18n/locales.hpp"
#include "i18n/message_table.hpp"

namespace brenvo::i18n {

std::string lookup_message(std::string_view id) {
  return lookup_in(host_message_tables(), current_locale(), id);
}

std::string t(std::string_view id) {
  return lookup_message(id);
}

std::string fill_placeholders(std::string text, std::span<const Placeholder> pairs) {
  for (const auto& [name, value] : pairs) {
    std::string pattern;
    pattern.reserve(name.size() + 2);
    pattern.append("{").append(name).append("}");
    // Non-overlapping occurrences, left to right; the inserted value is not searched again
    // by the same pair.
    std::size_t found = text.find(pattern);
    // With no occurrence the text is kept as it is, without building a copy.
    if (found == std::string::npos) continue;
    std::string out;
    out.reserve(text.size());
    std::size_t done = 0;
    // For example, text "{a}-{a}" with the pair (a, "x"): found 0 gives out "x" and done 3; found
    // 4 gives out "x-x" and done 7; the final append adds nothing.
    while (found != std::string::npos) {
      out.append(text, done, found - done).append(value);
      done = found + pattern.size();
      found = text.find(pattern, done);
    }
    out.append(text, done, std::string::npos);
    text = std::move(out);
  }
  return text;
}

std::string tv(std::string_view id, std::span<const Placeholder> pairs) {
  return fill_placeholders(lookup_message(id), pairs);
}

std::string tv(std::string_view id, std::initializer_list<Placeholder> pairs) {
  return tv(id, std::span<const Placeholder>(pairs.begin(), pairs.size()));
}

}  // namespace brenvo::i18n
