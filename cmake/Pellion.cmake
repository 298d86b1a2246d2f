# Shared helpers for the module CMakeLists files.
include(GNUInstallDirs)

# Where the installation tree puts things (relative to the installation folder).
set(PELLION_LIB_DIR lib)
set(PELLION_PLUGIN_RPATH "$ORIGIN/../lib")

# pellion_add_test(<name> SOURCES <files...> [LIBS <libs...>] [TIMEOUT <seconds>] [LABELS <labels...>])
# One GoogleTest program, registered with CTest under its own name.
function(pellion_add_test name)
  if(NOT PELLION_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gmock GTest::gtest GTest::gtest_main)
  add_test(NAME ${name} COMMAND ${name})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 600)
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT})
  if(T_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}")
  endif()
endfunction()

# pellion_add_bench(<name> SOURCES <files...> [LIBS <libs...>])
# Built by every build, run only by hand (see bench/README.md).
function(pellion_add_bench name)
  if(NOT PELLION_BUILD_BENCH)
    return()
  endif()
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endfunction()
