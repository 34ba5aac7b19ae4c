# Writes a C++ source that holds one catalogue file's bytes, so the program reads nothing
# from disk at run time.
#   cmake -DINPUT=<file or empty> -DOUTPUT=<.cpp> -DSYMBOL=<name> -P embed_catalogue.cmake
# An empty or missing INPUT gives an empty text. The bytes become character literals
# (one hex escape each, 16 to a line): no escaping rules to get wrong and a quick compile.
if(NOT DEFINED OUTPUT OR NOT DEFINED SYMBOL)
  message(FATAL_ERROR "embed_catalogue.cmake needs OUTPUT and SYMBOL")
endif()

set(hex "")
set(size 0)
if(NOT "${INPUT}" STREQUAL "" AND EXISTS "${INPUT}")
  file(READ "${INPUT}" hex HEX)
  string(LENGTH "${hex}" hex_length)
  math(EXPR size "${hex_length} / 2")
endif()

if(size EQUAL 0)
  set(body "  '\\0'")
  set(source_note "no file: empty text")
else()
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," body "${hex}")
  # 16 literals of 7 characters each to a line.
  string(REPEAT "." 112 line)
  string(REGEX REPLACE "(${line})" "\\1\n  " body "${body}")
  set(body "  ${body}")
  # The last three parts of the path, such as host/locales/en.json.
  get_filename_component(name "${INPUT}" NAME)
  get_filename_component(folder "${INPUT}" DIRECTORY)
  get_filename_component(kind_folder "${folder}" DIRECTORY)
  get_filename_component(folder "${folder}" NAME)
  get_filename_component(kind_folder "${kind_folder}" NAME)
  set(source_note "${kind_folder}/${folder}/${name}")
endif()

set(text "// Generated at build time from ${source_note}; do not edit.
#include <string_view>

namespace brenvo::i18n::embedded {
namespace {
constexpr char kBytes[] = {
${body}
};
}  // namespace

extern const std::string_view ${SYMBOL};
const std::string_view ${SYMBOL}{kBytes, ${size}};

}  // namespace brenvo::i18n::embedded
")

# Only touch the output when it changes, so dependants do not rebuild for nothing.
set(old "")
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" old)
endif()
if(NOT old STREQUAL text)
  file(WRITE "${OUTPUT}" "${text}")
endif()
