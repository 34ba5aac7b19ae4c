/*
 * Reads named members of a command's argument object. `member` finds a key only when the arguments
 * are an object, so a non-object reads as if every member were missing. A missing member gives the
 * missing-argument text, and a member of another type gives the invalid-argument text with the
 * JSON reader's wording. `read_optional` turns absence into null.
 */
#include "commands/arguments.hpp"

#include "commands/bridge_texts.hpp"

namespace brenvo::commands {
namespace {

// Null when `args` is not an object or lacks the key; otherwise it points into `args` and is valid
// only while `args` lives.
const shared::Json* member(const shared::Json& args, std::string_view key) {
  if (!args.is_object()) return nullptr;
  const auto it = args.find(key);
  return it == args.end() ? nullptr : &*it;
}

// The JSON reader's own text for a value of the wrong type.
std::string type_text(const shared::Json& value, const char* wanted) {
  return std::string("type must be ") + wanted + ", but is " + value.type_name();
}

}  // namespace

shared::Result<std::string> read_string(const shared::Json& args, std::string_view command,
                                        std::string_view key) {
  const auto* value = member(args, key);
  if (value == nullptr) return shared::fail(missing_argument_text(command, key));
  if (!value->is_string()) {
    return shared::fail(invalid_argument_text(command, key, type_text(*value, "string")));
  }
  return value->get<std::string>();
}

shared::Result<bool> read_bool(const shared::Json& args, std::string_view command,
                               std::string_view key) {
  const auto* value = member(args, key);
  if (value == nullptr) return shared::fail(missing_argument_text(command, key));
  if (!value->is_boolean()) {
    return shared::fail(invalid_argument_text(command, key, type_text(*value, "boolean")));
  }
  return value->get<bool>();
}

shared::Json read_optional(const shared::Json& args, std::string_view key) {
  const auto* value = member(args, key);
  return value == nullptr ? shared::Json(nullptr) : *value;
}

}  // namespace brenvo::commands
