/*
 * Checks that register_services records its seven services and hooks in one fixed order. It also
 * checks that autostart is given --background as its launch argument, and that the second-instance
 * handler, the command handler and both hooks are set.
 */
#include <gtest/gtest.h>

#include "app_main.hpp"
#include "shell.hpp"

namespace brenvo::main {
namespace {

TEST(Registration, TheServicesAndHooksComeInTheirFixedOrder) {
  ShellBuilder builder;
  register_services(builder);
  const std::vector<Registration> expected{
      Registration::single_instance,  Registration::link_opener,     Registration::updater,
      Registration::autostart,        Registration::command_handler, Registration::setup_hook,
      Registration::window_event_hook};
  EXPECT_EQ(builder.registrations(), expected);
  EXPECT_EQ(builder.autostart_arguments_, std::vector<std::string>{"--background"});
  EXPECT_TRUE(builder.on_second_instance_);
  EXPECT_TRUE(builder.command_handler_);
  EXPECT_TRUE(builder.setup_hook_);
  EXPECT_TRUE(builder.window_event_hook_);
}

}  // namespace
}  // namespace brenvo::main
