#pragma once
// Host texts by message id, in the current locale, falling back to English and then to the
// id itself. A lookup never fails.
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace brenvo::i18n {

// A placeholder's name (without braces) and the value put in its place.
using Placeholder = std::pair<std::string_view, std::string_view>;

// The text of `id` in the current locale, else in English, else `id` itself.
std::string lookup_message(std::string_view id);

// Same as lookup_message; the call that other modules use.
std::string t(std::string_view id);

// t(id) with every {name} replaced by its value, pair by pair in the order given. Each pair
// works on the text the earlier pairs left, so a value that holds "{other}" is filled by a
// later pair named "other". Values go in as they are; unknown placeholders stay as written.
std::string tv(std::string_view id, std::initializer_list<Placeholder> pairs);
std::string tv(std::string_view id, std::span<const Placeholder> pairs);

// The placeholder filling of tv on any text.
std::string fill_placeholders(std::string text, std::span<const Placeholder> pairs);

}  // namespace brenvo::i18n
