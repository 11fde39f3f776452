# Compiler settings, sanitizers and the helpers every module uses.

# Warnings stop the build in CI (scripts/test turns this on), not in a user's
# build, where a newer or older compiler's false positive would.
option(QUORVANE_WERROR "Treat warnings as errors in our code" OFF)
set(QUORVANE_SANITIZE "" CACHE STRING "Sanitizers to build with: address,undefined or thread")

find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  set(CMAKE_C_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
endif()

# Debug information is much of a build tree's size: keep it compressed on disk
# (debuggers and the sanitizers' symbolizers read compressed sections).
add_compile_options($<$<CONFIG:Debug,RelWithDebInfo>:-gz>)
add_link_options($<$<CONFIG:Debug,RelWithDebInfo>:-gz>)

# Warnings are set per target by quorvane_target_defaults(), so generated code
# (protobuf) can be compiled in a target of its own without them.
set(QUORVANE_WARNING_FLAGS -Wall -Wextra)
if(QUORVANE_WERROR)
  list(APPEND QUORVANE_WARNING_FLAGS -Werror)
  # GCC 12 reports -Wrestrict inside libstdc++'s string concatenation at -O3
  # (GCC bug 105329): keep the warning, but not as an error.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    list(APPEND QUORVANE_WARNING_FLAGS -Wno-error=restrict)
  endif()
endif()

if(QUORVANE_SANITIZE)
  string(REPLACE "," ";" _sanitizers "${QUORVANE_SANITIZE}")
  add_compile_options(-fsanitize=${QUORVANE_SANITIZE} -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${QUORVANE_SANITIZE})
  if("undefined" IN_LIST _sanitizers)
    add_compile_options(-fno-sanitize-recover=undefined)
  endif()
endif()

find_package(GTest REQUIRED)
include(GoogleTest)
set(QUORVANE_TEST_LAUNCHER ${CMAKE_CURRENT_LIST_DIR}/QuorvaneTestLauncher.sh)

# quorvane_target_defaults(<target>): warnings of our own code.
function(quorvane_target_defaults target)
  target_compile_options(${target} PRIVATE ${QUORVANE_WARNING_FLAGS})
endfunction()

# quorvane_add_library(<name> [STATIC|SHARED|OBJECT] SOURCES ... [PUBLIC_INCLUDE dir...]
#                      [LIBS ...] [PRIVATE_LIBS ...])
function(quorvane_add_library name)
  cmake_parse_arguments(A "STATIC;SHARED;OBJECT" "" "SOURCES;PUBLIC_INCLUDE;LIBS;PRIVATE_LIBS" ${ARGN})
  set(kind STATIC)
  if(A_SHARED)
    set(kind SHARED)
  elseif(A_OBJECT)
    set(kind OBJECT)
  endif()
  add_library(${name} ${kind} ${A_SOURCES})
  quorvane_target_defaults(${name})
  if(A_PUBLIC_INCLUDE)
    target_include_directories(${name} PUBLIC ${A_PUBLIC_INCLUDE})
  endif()
  if(A_LIBS)
    target_link_libraries(${name} PUBLIC ${A_LIBS})
  endif()
  if(A_PRIVATE_LIBS)
    target_link_libraries(${name} PRIVATE ${A_PRIVATE_LIBS})
  endif()
endfunction()

# quorvane_add_test(<name> SOURCES ... [LIBS ...] [LABELS unit|integration|ui ...]
#                   [ENVIRONMENT VAR=value ...] [TIMEOUT seconds] [PRIVATE_DISPLAY])
# One GoogleTest executable; every test case becomes its own CTest test so
# ctest -j runs them in parallel. Label "integration" marks tests against real
# servers, "ui" tests that need a display. PRIVATE_DISPLAY: "ui" tests that
# start their own X server (testsupport's PrivateDisplay) and so need not wait
# for the shared one.
function(quorvane_add_test name)
  cmake_parse_arguments(T "PRIVATE_DISPLAY" "TIMEOUT" "SOURCES;LIBS;LABELS;ENVIRONMENT" ${ARGN})
  if(NOT T_LABELS)
    set(T_LABELS unit)
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  # A unit test's windows live on the window layer's own screen unless it
  # names a display: on the suite's shared X server, side-by-side tests
  # would take each other's focus and clipboard.
  if(T_LABELS STREQUAL "unit" AND NOT T_ENVIRONMENT MATCHES "QUORVANE_DISPLAY=")
    list(APPEND T_ENVIRONMENT QUORVANE_DISPLAY=headless)
  endif()
  add_executable(${name} ${T_SOURCES})
  quorvane_target_defaults(${name})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gmock GTest::gtest GTest::gtest_main)
  list(LENGTH T_LABELS label_count)
  if(label_count EQUAL 1)
    set(props LABELS ${T_LABELS} TIMEOUT ${T_TIMEOUT})
  else()
    set(props TIMEOUT ${T_TIMEOUT})
  endif()
  # All tests share one virtual X display, and UI tests capture its screen:
  # they run one at a time.
  if("ui" IN_LIST T_LABELS AND NOT T_PRIVATE_DISPLAY)
    list(APPEND props RESOURCE_LOCK x11_display)
  endif()
  # A test on a display of its own runs whole programs (often two or three,
  # each with its media engine): it counts as three of ctest's -j slots, so a
  # parallel run does not starve the programs it watches.
  if(T_PRIVATE_DISPLAY)
    list(APPEND props PROCESSORS 3)
  endif()
  # Every test case (and the listing of them) runs through the launcher,
  # which gives it a fresh HOME and XDG folders of its own. gtest_discover_tests
  # puts the target's emulator before the program in each test's command.
  set(launcher /bin/sh ${QUORVANE_TEST_LAUNCHER})
  if(T_ENVIRONMENT)
    # The test's own variables come through `cmake -E env`, after the
    # launcher's: a property list would pass only the first of several
    # variables through gtest_discover_tests.
    list(APPEND launcher ${CMAKE_COMMAND} -E env ${T_ENVIRONMENT})
  endif()
  set_property(TARGET ${name} PROPERTY CROSSCOMPILING_EMULATOR ${launcher})
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ${props})
  if(NOT label_count EQUAL 1)
    # Several labels are set apart: gtest_discover_tests hands its
    # PROPERTIES on as one flat list of names and values, where
    # "integration;ui" would read as a name and a value and take the
    # properties after it (RESOURCE_LOCK among them) away. This file, read
    # by ctest after the discovered tests, labels them by their names' list.
    set(labels_file "${CMAKE_CURRENT_BINARY_DIR}/${name}_labels.cmake")
    file(WRITE "${labels_file}"
         "if(DEFINED ${name}_TESTS)\n"
         "  set_tests_properties(\${${name}_TESTS} PROPERTIES LABELS \"${T_LABELS}\")\n"
         "endif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${labels_file}")
  endif()
endfunction()

# quorvane_add_benchmark(<name> SOURCES ... [LIBS ...]): one Google Benchmark
# executable per library, built under bench/ and never run by the tests.
function(quorvane_add_benchmark name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${B_SOURCES})
  quorvane_target_defaults(${name})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark benchmark::benchmark_main)
  # The shared floors (bench/harness).
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/bench/harness)
  set_property(GLOBAL APPEND PROPERTY QUORVANE_BENCHMARKS ${name})
endfunction()

# quorvane_add_fuzzer(<name> SOURCES ... [LIBS ...] CORPUS <folder>
#                     [INSTRUMENT <library> ...]): a libFuzzer target
# fuzz_<name>, built only with -DQUORVANE_FUZZ=ON (clang). INSTRUMENT names
# the libraries whose code gives coverage feedback. scripts/fuzz-smoke runs
# every target on its corpus, a folder kept in the repository.
option(QUORVANE_FUZZ "Build the libFuzzer targets (needs clang)" OFF)
function(quorvane_add_fuzzer name)
  if(NOT QUORVANE_FUZZ)
    return()
  endif()
  # OPTIONS: libFuzzer flags the target is always run with (its memory
  # bounds, say); scripts/fuzz-smoke passes them.
  cmake_parse_arguments(F "" "CORPUS" "SOURCES;LIBS;INSTRUMENT;OPTIONS" ${ARGN})
  add_executable(fuzz_${name} ${F_SOURCES})
  quorvane_target_defaults(fuzz_${name})
  target_compile_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(fuzz_${name} PRIVATE ${F_LIBS})
  foreach(library IN LISTS F_INSTRUMENT)
    target_compile_options(${library} PRIVATE -fsanitize=fuzzer-no-link)
  endforeach()
  string(JOIN " " options ${F_OPTIONS})
  set_target_properties(fuzz_${name} PROPERTIES QUORVANE_FUZZ_OPTIONS "${options}")
  set_property(GLOBAL APPEND PROPERTY QUORVANE_FUZZERS fuzz_${name})
  set_property(GLOBAL APPEND PROPERTY QUORVANE_FUZZ_CORPORA ${F_CORPUS})
endfunction()

# After every module: one target that builds all fuzzers, and the list
# "<program> <corpus> [options...]" that scripts/fuzz-smoke reads.
function(quorvane_finish_fuzzers)
  get_property(targets GLOBAL PROPERTY QUORVANE_FUZZERS)
  get_property(corpora GLOBAL PROPERTY QUORVANE_FUZZ_CORPORA)
  if(NOT targets)
    return()
  endif()
  set(lines "")
  foreach(target corpus IN ZIP_LISTS targets corpora)
    get_target_property(options ${target} QUORVANE_FUZZ_OPTIONS)
    string(APPEND lines "$<TARGET_FILE:${target}> ${corpus} ${options}\n")
  endforeach()
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/fuzzers.txt CONTENT "${lines}")
  add_custom_target(qv_fuzzers DEPENDS ${targets})
endfunction()
