#pragma once
// The names by which the state file and the page know the values of an enum, in one table
// per enum: a value to its name, a name back to its value.
#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>

namespace brenvo::agent {

template <typename E, std::size_t N>
using EnumNames = std::array<std::pair<E, std::string_view>, N>;

// The name of `value`; the table names every value.
template <typename E, std::size_t N>
constexpr std::string_view name_of(const EnumNames<E, N>& names, E value) {
  for (const auto& [v, name] : names) {
    if (v == value) return name;
  }
  return {};
}

// The value of that name; none for a text that names none.
template <typename E, std::size_t N>
constexpr std::optional<E> value_named(const EnumNames<E, N>& names, std::string_view text) {
  for (const auto& [v, name] : names) {
    if (name == text) return v;
  }
  return std::nullopt;
}

}  // namespace brenvo::agent
