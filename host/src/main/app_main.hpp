#pragma once
// The program's entry: registers the shell's services and hooks in their fixed order, builds
// the configuration once and hands this thread to the event loop until the program ends.

namespace brenvo::main {

class ShellBuilder;

// The program's services and hooks, in the order the shell starts them.
void register_services(ShellBuilder& builder);

[[noreturn]] void app_main(int argc, char** argv);

}  // namespace brenvo::main
