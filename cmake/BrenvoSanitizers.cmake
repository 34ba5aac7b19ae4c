if(BRENVO_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
elseif(BRENVO_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(NOT BRENVO_SANITIZE STREQUAL "")
  message(FATAL_ERROR "BRENVO_SANITIZE must be empty, address or thread")
endif()

# Fuzz builds: coverage for libFuzzer in every library the targets link.
if(BRENVO_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
