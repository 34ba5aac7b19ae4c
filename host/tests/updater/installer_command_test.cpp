/*
 * Tests how an installer file becomes a command to start. read_interpreter_line takes a file's
 * first bytes and yields the interpreter path and at most one following word, or nothing when the
 * head is no acceptable script line. installer_command opens the file and uses that reading. A
 * script becomes its interpreter, then the word, the script path and the caller's arguments. Any
 * other file is started directly with the arguments alone.
 */
#include "updater/installer_command.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "test_support.hpp"

namespace brenvo::updater {
namespace {

struct LineCase {
  std::string head;
  // word stays nullopt when nothing but blanks follows the interpreter.
  std::optional<std::string> interpreter;  // nullopt: no script line
  std::optional<std::string> word;
};

TEST(InstallerCommand, ReadsTheScriptLineAsTheSystemDoes) {
  const std::string long_word(250, 'x');
  const std::vector<LineCase> cases = {
      {"#!/bin/sh\necho\n", "/bin/sh", std::nullopt},
      {"#!/usr/bin/env bash\nset -e\n", "/usr/bin/env", "bash"},
      {"#!  /usr/bin/env   -S bash -e \t\n", "/usr/bin/env", "-S bash -e"},
      {"#!/bin/sh", "/bin/sh", std::nullopt},  // a whole file of one line, no line break
      {"#!/bin/" + long_word + "\n", std::nullopt, std::nullopt},  // longer than the system reads
      {"#!sh\n", std::nullopt, std::nullopt},                      // a relative interpreter
      {"#!\n", std::nullopt, std::nullopt},
      {"#! \t\n", std::nullopt, std::nullopt},
      {"#!/bin/sh\r\n", std::nullopt, std::nullopt},
      {std::string("#!/bin/s\0h\n", 11), std::nullopt, std::nullopt},
      {"\x7f\x45LF\x02\x01\x01", std::nullopt, std::nullopt},
      {" #!/bin/sh\n", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto line = read_interpreter_line(c.head);
    // ASSERT rather than EXPECT, because when presence differs *c.interpreter below would be read
    // from an empty optional. PrintToString shows NUL and control bytes readably.
    ASSERT_EQ(line.has_value(), c.interpreter.has_value()) << ::testing::PrintToString(c.head);
    if (!line) continue;
    EXPECT_EQ(line->interpreter, *c.interpreter) << c.head;
    EXPECT_EQ(line->word, c.word) << c.head;
  }
}

TEST(InstallerCommand, AScriptStartsThroughItsInterpreterAnyOtherFileItself) {
  const testing::TempFolder folder;
  const std::string script = folder.file("install");
  std::ofstream(script) << "#!/usr/bin/env bash\nexit 0\n";
  // "two words" shows that each argument stays one element and is never split at blanks.
  auto command = installer_command(script, {"--passive", "two words"});
  ASSERT_TRUE(command.ok()) << command.error().text;
  EXPECT_EQ(command.value().program, "/usr/bin/env");
  EXPECT_EQ(command.value().arguments,
            (std::vector<std::string>{"bash", script, "--passive", "two words"}));

  const std::string program = folder.file("installer");
  std::ofstream(program) << "\x7f\x45LF\x02\x01\x01";
  command = installer_command(program, {"--passive"});
  ASSERT_TRUE(command.ok()) << command.error().text;
  EXPECT_EQ(command.value().program, program);
  EXPECT_EQ(command.value().arguments, std::vector<std::string>{"--passive"});

  // A file that cannot be read gives an error, not a command.
  EXPECT_FALSE(installer_command(folder.file("missing"), {}).ok());
}

}  // namespace
}  // namespace brenvo::updater
