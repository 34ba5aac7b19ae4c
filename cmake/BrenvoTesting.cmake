find_package(GTest REQUIRED)
include(GoogleTest)

# brenvo_add_test(<name> SOURCES ... [LIBS ...] [LABELS ...])
# A test executable with GoogleTest's main, each test case registered with CTest.
# The label "concurrency" puts the test into the ThreadSanitizer run as well.
function(brenvo_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  brenvo_target_defaults(${name})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest_main GTest::gmock Threads::Threads)
  gtest_discover_tests(${name}
    PROPERTIES LABELS "${T_LABELS}"
    DISCOVERY_TIMEOUT 60)
endfunction()
