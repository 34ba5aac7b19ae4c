#pragma once
// HostMessageTable: one map from message id to text per locale, made from the native
// catalogues. Split from messages.hpp so that callers of t do not pull in the JSON library.
#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

namespace brenvo::i18n {

struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const noexcept {
    return std::hash<std::string_view>{}(text);
  }
};

// Message id (dotted path of member names) to message text.
using MessageMap = std::unordered_map<std::string, std::string, TextHash, std::equal_to<>>;

// Map i belongs to locale row i.
using HostMessageTable = std::vector<MessageMap>;

// Inserts the messages of `value` into `map`: a string under the id `prefix`; an object's
// members under `prefix.name` (just `name` when the prefix is empty), recursively; values of
// every other JSON kind are skipped.
void flatten_messages(std::string_view prefix, const nlohmann::json& value, MessageMap& map);

// One map per catalogue text, in order. A text that is not exactly one JSON value gives an
// empty map, silently: that locale then falls back to English.
HostMessageTable build_host_message_tables(std::span<const std::string_view> catalogue_texts);

// build_host_message_tables over the built-in catalogues of locale_table().
HostMessageTable load_host_message_tables();

// The built-in table, made by load_host_message_tables on the first call from any thread
// (others wait for it), read-only afterwards.
const HostMessageTable& host_message_tables();

// The lookup rule on a given table: the text of `id` in map `locale` when present and not
// empty; else map 0's text when present, even if empty; else the id. A locale beyond the
// table counts as an empty map.
std::string lookup_in(const HostMessageTable& table, std::size_t locale, std::string_view id);

}  // namespace brenvo::i18n
