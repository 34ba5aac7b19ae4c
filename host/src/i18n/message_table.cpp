/*
 * Turns each built-in host catalogue into a flat map from dotted id to text, one map per locale
 * row, and answers lookups against those maps. load_host_message_tables gathers the host texts of
 * locale_table in row order. build_host_message_tables parses each text and hands it to
 * flatten_messages. host_message_tables keeps the result for the rest of the process, and
 * lookup_in falls back from the chosen locale to row 0 and then to the id.
 */
#include "i18n/message_table.hpp"

#include <string>

#include "i18n/locales.hpp"
#include "shared/json.hpp"

namespace brenvo::i18n {

void flatten_messages(std::string_view prefix, const nlohmann::json& value, MessageMap& map) {
  if (value.is_string()) {
    // When two paths flatten to the same id, the one flattened last wins.
    map.insert_or_assign(std::string(prefix), value.get<std::string>());
    return;
  }
  if (!value.is_object()) return;
  for (const auto& [name, member] : value.items()) {
    if (prefix.empty()) {
      flatten_messages(name, member, map);
    } else {
      std::string id;
      id.reserve(prefix.size() + 1 + name.size());
      // For example, prefix "error" and member "agentClosed" give the id "error.agentClosed".
      id.append(prefix).append(".").append(name);
      flatten_messages(id, member, map);
    }
  }
}

HostMessageTable build_host_message_tables(std::span<const std::string_view> catalogue_texts) {
  HostMessageTable table;
  table.reserve(catalogue_texts.size());
  for (const std::string_view text : catalogue_texts) {
    MessageMap map;
    // A catalogue that does not parse leaves its map empty: nothing to report, the locale
    // shows English.
    if (auto parsed = shared::parse_json(text); parsed.ok()) {
      flatten_messages("", parsed.value(), map);
    }
    table.push_back(std::move(map));
  }
  return table;
}

HostMessageTable load_host_message_tables() {
  std::array<std::string_view, kLocaleCount> texts;
  const LocaleTable& rows = locale_table();
  for (std::size_t i = 0; i < rows.size(); ++i)
    texts[i] = rows[i].host_messages_json;
  return build_host_message_tables(texts);
}

const HostMessageTable& host_message_tables() {
  // A function-local static: built once, other threads wait for the build to finish.
  static const HostMessageTable table = load_host_message_tables();
  return table;
}

std::string lookup_in(const HostMessageTable& table, std::size_t locale, std::string_view id) {
  if (locale < table.size()) {
    const MessageMap& map = table[locale];
    // An empty translation counts as missing, so the English text shows instead.
    if (const auto it = map.find(id); it != map.end() && !it->second.empty()) return it->second;
  }
  if (!table.empty()) {
    const MessageMap& english = table[0];
    if (const auto it = english.find(id); it != english.end()) return it->second;
  }
  return std::string(id);
}

}  // namespace brenvo::i18n
