# Warnings on for our own targets; call brenvo_target_defaults(<target>) on each.
add_library(brenvo_warnings INTERFACE)
target_compile_options(brenvo_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast -Wcast-align
  -Wunused -Woverloaded-virtual -Wconversion -Wsign-conversion
  -Wformat=2 -Wimplicit-fallthrough -Werror)

function(brenvo_target_defaults target)
  target_link_libraries(${target} PRIVATE brenvo_warnings)
endfunction()
