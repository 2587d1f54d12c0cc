# Tests: Windows test programs run under Wine (through the emulator below),
# fixtures they drive, and the native sanitizer build of the Windows-free code.

set(WIN_BIN ${CMAKE_BINARY_DIR}/bin)
set_target_properties(cleanup PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${WIN_BIN})

# Two Windows run every Windows test and end-to-end table: Debian 12's Wine 8
# on the host (CTest names win8.*) and Debian 13's Wine 10 in its root
# (tools/wine10.sh, names win10.*). The program and the test programs are
# built once, here; each leg has its own prefixes and templates
# (wine/, wine10/) and artefacts. Each test runs through tools/own.sh, which
# ends whatever it started and left (its Xvfb, its wineserver, programs
# still running) when it ends, however it ends.
set(WINE_LEGS win8 win10)
set(OWN bash ${CMAKE_SOURCE_DIR}/tools/own.sh)
set(LEG_win8_DIR ${CMAKE_BINARY_DIR}/wine)
set(LEG_win8_RUN ${OWN})
set(LEG_win10_DIR ${CMAKE_BINARY_DIR}/wine10)
set(LEG_win10_RUN ${OWN} bash ${CMAKE_SOURCE_DIR}/tools/wine10.sh run)

# Seconds each test took on the development machine under Wine 8, four at a
# time (its own time; only their order matters), for both legs (Wine 10
# takes about two thirds of it): CTest starts the slowest first, so that the
# last ones to end are short. A test not listed counts as quick.
set(TEST_SECONDS
  main_window_test 139 e2e.protected_folders 93 e2e.unattended.all 73 e2e.other_users 64
  e2e.install_dir 63 other_users_test 52 e2e.cutoff.unattended 39 e2e.running_programs 36
  sequence_test.en_US 34 leftovers_test 32 e2e.deletion 28 e2e.copy_place 25
  uninstall_worker_test.en_US 25 uninstall_worker_test.zh_CN 24 e2e.restart.request_fails 23
  file_ops_test.zh_CN 23 e2e.restart.request_made 22 file_ops_test.en_US 22
  e2e.ending.restart_escape_zh 21 e2e.ending.restart_close_zh 21 e2e.ending.restart_later 20 e2e.log_place 19
  e2e.versions 19 process_ops_test.en_US 17 e2e.restart.shared 16 e2e.restart.turned 15
  e2e.restart.alone 15 e2e.uninstall.zh_CN 15 e2e.uninstall.en_US 15 e2e.cutoff.interactive 14 assets 14
  e2e.planted_dlls 14 e2e.uninstall.de_DE 14 e2e.ending.failure_close 14 e2e.ending.failure_enter_zh 14
  components_test 14 e2e.drag 13 e2e.win10_64 12 release.signing 12 relocate_test 11
  e2e.keyboard.run_zh 11 e2e.close_running 11 e2e.relocate 11 folder_guard_test 11 e2e.winxp 11
  restart_removal_test 11)
list(APPEND TEST_SECONDS e2e.scale.96 18 e2e.scale.120 18 e2e.scale.144 18 e2e.scale.192 18 e2e.scale.96_zh 14
  e2e.scale.120_zh 14 e2e.scale.144_zh 14 e2e.scale.192_zh 14)
# The cost of a test, looked up without its leg's name.
function(set_test_cost test)
  string(REGEX REPLACE "^win(8|10)\\." "" key ${test})
  list(FIND TEST_SECONDS ${key} at)
  if(at GREATER -1)
    math(EXPR at "${at} + 1")
    list(GET TEST_SECONDS ${at} seconds)
    set_tests_properties(${test} PROPERTIES COST ${seconds})
  endif()
endfunction()

# The same program with every pause shortened tenfold (bin/fast/cleanup.exe),
# for the bad-input rows whose point is their outcome, not their timing: its
# own copy of the pause source, built with the divisor, takes the place of
# the library's.
add_executable(cleanup_fast WIN32 ${APP_SOURCES} ${CMAKE_SOURCE_DIR}/base/pause.cpp)
target_link_libraries(cleanup_fast PRIVATE cleanupcore)
target_compile_definitions(cleanup_fast PRIVATE CLEANUP_PAUSE_DIVISOR=10)
target_compile_options(cleanup_fast PRIVATE ${PROGRAM_COMPILE_OPTIONS})
target_link_options(cleanup_fast PRIVATE -municode -mwindows ${XP_LINK_FLAGS} ${PROGRAM_LINK_OPTIONS})
set_target_properties(cleanup_fast PROPERTIES OUTPUT_NAME cleanup RUNTIME_OUTPUT_DIRECTORY ${WIN_BIN}/fast)

# doctest: the cross compiler gets a folder holding doctest alone.
find_file(DOCTEST_HEADER doctest/doctest.h PATHS /usr/include NO_DEFAULT_PATH
          NO_CMAKE_FIND_ROOT_PATH REQUIRED)
file(COPY ${DOCTEST_HEADER} DESTINATION ${CMAKE_BINARY_DIR}/doctest-only/doctest)

file(GLOB SUPPORT_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/support/*.cpp)
add_library(testsupport STATIC ${SUPPORT_SOURCES})
target_include_directories(testsupport PUBLIC ${CMAKE_BINARY_DIR}/doctest-only
                           ${CMAKE_SOURCE_DIR}/tests/support)
# Test programs, fixtures and benchmarks format with MinGW's C99 printf family.
set(TEST_DEFINITIONS __USE_MINGW_ANSI_STDIO=1)
# Test programs and fixtures are built for a quick build, not for speed: their
# time is the program's and the system's (the release's -O3 took half again
# as long to compile each doctest file). The program's own code, in
# cleanupcore, keeps its options.
set(TEST_COMPILE_OPTIONS -O1)
target_compile_definitions(testsupport PUBLIC DOCTEST_CONFIG_NO_MULTITHREADING ${TEST_DEFINITIONS})
target_compile_options(testsupport PRIVATE ${TEST_COMPILE_OPTIONS})
# The test programs may import GDI+ and the common controls themselves (the
# program loads them from the system folder).
target_link_libraries(testsupport PUBLIC cleanupcore psapi gdiplus comctl32)

# Fixtures: *_dll.cpp become DLLs, every other file a console program
# (product_proc a window program).
file(GLOB FIXTURE_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/fixtures/*.cpp)
set(FIXTURE_TARGETS)
foreach(src ${FIXTURE_SOURCES})
  get_filename_component(name ${src} NAME_WE)
  if(name MATCHES "_dll$")
    add_library(${name} SHARED ${src})
    set_target_properties(${name} PROPERTIES PREFIX "" RUNTIME_OUTPUT_DIRECTORY ${WIN_BIN})
  else()
    add_executable(${name} ${src})
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${WIN_BIN})
  endif()
  target_link_options(${name} PRIVATE ${XP_LINK_FLAGS})
  target_compile_definitions(${name} PRIVATE ${TEST_DEFINITIONS})
  target_compile_options(${name} PRIVATE ${TEST_COMPILE_OPTIONS})
  target_link_libraries(${name} PRIVATE user32 kernel32)
  # The staging tool of the end-to-end tests and the demo reuses the tests'
  # staging helpers, and through them the program's display-name lookup.
  # It also reads the program's window through the accessibility proxy.
  if(name STREQUAL "stage_tool")
    target_link_libraries(${name} PRIVATE testsupport oleacc oleaut32 ole32 uuid)
  endif()
  # Its exports stand in for system functions, under their plain names.
  if(name STREQUAL "planted_dll")
    target_link_options(${name} PRIVATE -Wl,--kill-at)
  endif()
  # The product's programs are window programs: a console program that a
  # window program starts gets a console of its own (one more process).
  if(name STREQUAL "product_proc")
    target_link_options(${name} PRIVATE -mwindows)
  endif()
  list(APPEND FIXTURE_TARGETS ${name})
endforeach()

# The 64-bit variants of the fixtures, for the 64-bit prefix.
include(ExternalProject)
ExternalProject_Add(fixtures64
  SOURCE_DIR ${CMAKE_SOURCE_DIR}/tests/fixtures
  BINARY_DIR ${CMAKE_BINARY_DIR}/fixtures64
  CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${CMAKE_SOURCE_DIR}/cmake/mingw-x86_64.cmake
             -DCMAKE_BUILD_TYPE=Release -DOUT_DIR=${WIN_BIN}/x64
  BUILD_ALWAYS 1
  INSTALL_COMMAND "")

# Native build of the Windows-free code under AddressSanitizer and UBSan.
ExternalProject_Add(native
  SOURCE_DIR ${CMAKE_SOURCE_DIR}/tests/native
  BINARY_DIR ${CMAKE_BINARY_DIR}/native
  CMAKE_ARGS -DCMAKE_CXX_COMPILER=g++ -DCMAKE_BUILD_TYPE=Debug
             -DROOT_DIR=${CMAKE_SOURCE_DIR} -DDOCTEST_DIR=${CMAKE_BINARY_DIR}/doctest-only
  BUILD_ALWAYS 1
  INSTALL_COMMAND "")
file(GLOB NATIVE_TESTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/native/*_test.cpp)
foreach(src ${NATIVE_TESTS})
  get_filename_component(name ${src} NAME_WE)
  add_test(NAME native.${name} COMMAND ${CMAKE_BINARY_DIR}/native/${name})
endforeach()

# libFuzzer targets over the same code (clang++, AddressSanitizer and UBSan).
# Each test is a short bounded run with a fixed seed over a copy of the
# target's seeds (tests/fuzz/corpus/<name>/) in fuzz-runs/<name>/, where the
# input of a failure is kept too. A missing clang++ or libFuzzer stops the
# build: tools/setup.sh installs both.
find_program(CLANGXX clang++)
if(NOT CLANGXX)
  message(FATAL_ERROR "clang++ not found: tools/setup.sh installs clang and libfuzzer-14-dev")
endif()
ExternalProject_Add(fuzz
  SOURCE_DIR ${CMAKE_SOURCE_DIR}/tests/fuzz
  BINARY_DIR ${CMAKE_BINARY_DIR}/fuzz
  CMAKE_ARGS -DCMAKE_CXX_COMPILER=${CLANGXX} -DCMAKE_BUILD_TYPE=Debug
             -DROOT_DIR=${CMAKE_SOURCE_DIR}
  BUILD_ALWAYS 1
  INSTALL_COMMAND "")
# Each target names in a comment line "// fuzz-runs: <n>" how many inputs a
# test run tries: the same inputs on any machine and under any load, so a run
# finds a fault or not whatever the machine's speed.
file(GLOB FUZZ_TARGETS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/fuzz/*_fuzz.cpp)
foreach(src ${FUZZ_TARGETS})
  get_filename_component(target ${src} NAME_WE)
  string(REGEX REPLACE "_fuzz$" "" name ${target})
  set(seeds ${CMAKE_SOURCE_DIR}/tests/fuzz/corpus/${name})
  if(NOT IS_DIRECTORY ${seeds})
    message(FATAL_ERROR "${target}.cpp has no seeds: add a few inputs to tests/fuzz/corpus/${name}/")
  endif()
  file(STRINGS ${src} runs_line REGEX "^// fuzz-runs: [0-9]+$")
  if(NOT runs_line)
    message(FATAL_ERROR "${target}.cpp names no number of inputs: add a line \"// fuzz-runs: <n>\"")
  endif()
  string(REGEX REPLACE "^// fuzz-runs: " "" runs "${runs_line}")
  add_test(NAME fuzz.${name}
           COMMAND bash ${CMAKE_SOURCE_DIR}/tests/fuzz/run_fuzz.sh ${CMAKE_BINARY_DIR}/fuzz/${target}
                   ${seeds} ${CMAKE_BINARY_DIR}/fuzz-runs/${name} ${runs})
  set_tests_properties(fuzz.${name} PROPERTIES TIMEOUT 300)
endforeach()

add_test(NAME assets COMMAND /usr/bin/python3 ${CMAKE_SOURCE_DIR}/tests/assets/check_assets.py ${CMAKE_SOURCE_DIR})
set_test_cost(assets)

# Windows test programs. A source file may ask, in a comment line, for
#   // test-locales: en_US.UTF-8 zh_CN.UTF-8   one run per host locale
#   // test-locales: en_US.UTF-8 zh_CN.UTF-8:code-page   the zh_CN run only
#                                              with the suite "code-page"
#   // test-prefix: win64                      a 64-bit prefix instead
#   // test-timeout: 1200                      seconds (900 unless said)
# Each program has a prefix of its own in each leg (wine/win32-<name>,
# wine/win64-<name>; wine10/... under Wine 10), so that two programs can run
# at once; the runs of one program in several locales share it, one at a
# time, each in a fresh copy of the template (tools/wine-run.sh).
file(GLOB WIN_TESTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/win/*_test.cpp)
foreach(src ${WIN_TESTS})
  get_filename_component(name ${src} NAME_WE)
  add_executable(${name} ${src})
  if(EXISTS ${RESOURCE_SCRIPT})
    target_sources(${name} PRIVATE ${RESOURCE_SCRIPT})
  endif()
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${WIN_BIN})
  target_link_libraries(${name} PRIVATE testsupport)
  target_compile_options(${name} PRIVATE ${TEST_COMPILE_OPTIONS})
  # A failing case names its text, not the address of it (doctest_text.h).
  target_compile_options(${name} PRIVATE
                         $<$<COMPILE_LANGUAGE:CXX>:-include${CMAKE_SOURCE_DIR}/tests/support/doctest_text.h>)
  target_link_options(${name} PRIVATE ${XP_LINK_FLAGS})
  add_dependencies(${name} cleanup fixtures64 ${FIXTURE_TARGETS})

  file(STRINGS ${src} locale_line REGEX "^// test-locales:")
  file(STRINGS ${src} prefix_line REGEX "^// test-prefix:")
  file(STRINGS ${src} timeout_line REGEX "^// test-timeout:")
  set(locales "en_US.UTF-8")
  if(locale_line)
    string(REGEX REPLACE "^// test-locales:[ ]*" "" locales "${locale_line}")
    separate_arguments(locales)
  endif()
  set(timeout 900)
  if(timeout_line)
    string(REGEX REPLACE "^// test-timeout:[ ]*" "" timeout "${timeout_line}")
  endif()
  set(arch win32)
  if(prefix_line MATCHES "win64")
    set(arch win64)
  endif()
  list(LENGTH locales nlocales)
  foreach(leg ${WINE_LEGS})
    set(prefix ${LEG_${leg}_DIR}/${arch}-${name})
    foreach(entry ${locales})
      # "zh_CN.UTF-8:code-page": that locale's run has only the cases of the
      # doctest test suite "code-page" (those whose input or output the code
      # page or the system's language changes); the others run once.
      string(REPLACE ":" ";" parts ${entry})
      list(GET parts 0 loc)
      set(only)
      list(LENGTH parts nparts)
      if(nparts GREATER 1)
        list(GET parts 1 suite)
        set(only --test-suite=${suite})
      endif()
      set(test_name ${leg}.${name})
      if(nlocales GREATER 1)
        string(REGEX REPLACE "\\..*" "" short ${loc})
        set(test_name ${leg}.${name}.${short})
      endif()
      add_test(NAME ${test_name}
               COMMAND ${LEG_${leg}_RUN} bash ${CMAKE_SOURCE_DIR}/tools/wine-run.sh ${prefix}
                       $<TARGET_FILE:${name}> ${only})
      set_tests_properties(${test_name} PROPERTIES
        ENVIRONMENT "LC_ALL=${loc};LANG=${loc};CLEANUP_LEG=${leg}"
        RESOURCE_LOCK ${prefix} TIMEOUT ${timeout} LABELS ${leg})
      set_test_cost(${test_name})
    endforeach()
  endforeach()
endforeach()

# The templates every test prefix starts as a copy of are booted once per
# build tree, while the rest builds: the plain ones of the test programs and
# the classic-looking ones of the end-to-end tests (Windows XP and Windows 10
# among them).
foreach(leg ${WINE_LEGS})
  set(make_template ${LEG_${leg}_RUN} bash ${CMAKE_SOURCE_DIR}/tools/make-prefix.sh --template ${LEG_${leg}_DIR})
  add_custom_target(${leg}_templates32 ALL
    COMMAND ${make_template} win32
    COMMAND ${make_template} win32 classic
    COMMAND ${make_template} win32 classic winver=winxp
    COMMENT "Wine templates (${leg}, 32-bit)"
    VERBATIM)
  add_custom_target(${leg}_templates64 ALL
    COMMAND ${make_template} win64
    COMMAND ${make_template} win64 classic winver=win10
    COMMENT "Wine templates (${leg}, 64-bit)"
    VERBATIM)
endforeach()

# cleanup.exe: a PE32 GUI program for Windows XP that imports only XP's system
# DLLs, and ships at 160 KiB (163,840 bytes) or less.
add_test(NAME imports.cleanup COMMAND bash ${CMAKE_SOURCE_DIR}/tools/check_imports.sh ${WIN_BIN}/cleanup.exe 163840)

# The release (README, Release): what the built file says about itself
# (version resource, manifest, no link time or build folder); two more builds
# of the program at other paths and times give its very bytes; and a copy
# signed with a throwaway certificate verifies and runs a whole uninstall.
add_test(NAME release.properties
         COMMAND /usr/bin/python3 ${CMAKE_SOURCE_DIR}/tools/check_release.py ${WIN_BIN}/cleanup.exe
                 ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR})
add_test(NAME release.reproducible
         COMMAND bash ${CMAKE_SOURCE_DIR}/tools/check_reproducible.sh ${CMAKE_SOURCE_DIR} ${WIN_BIN}/cleanup.exe)
set_tests_properties(release.reproducible PROPERTIES TIMEOUT 900)
set_test_cost(release.reproducible)
# The signed program's uninstall runs under each Wine.
foreach(leg ${WINE_LEGS})
  add_test(NAME ${leg}.release.signing
           COMMAND ${LEG_${leg}_RUN} bash ${CMAKE_SOURCE_DIR}/tools/check_signing.sh ${CMAKE_BINARY_DIR})
  set_tests_properties(${leg}.release.signing PROPERTIES TIMEOUT 900 ENVIRONMENT "CLEANUP_LEG=${leg}"
                       LABELS ${leg})
  set_test_cost(${leg}.release.signing)
endforeach()

# The program's folders include each other one way only (docs/design.md, Layout).
add_test(NAME layers COMMAND bash ${CMAKE_SOURCE_DIR}/tools/check_layers.sh ${CMAKE_SOURCE_DIR})

# End-to-end tests of the real cleanup.exe on Xvfb screens of their own: mouse
# input through xdotool, screenshots read back pixel by pixel and through
# tesseract. Each script in tests/e2e/ is one table (or the window's cases)
# and names its tests itself: "<script> --list" prints them, one a line, and
# "<script> <build dir> <name>" runs one (CTest win8.e2e.<name> and
# win10.e2e.<name>), in a fresh prefix of its own (wine/e2e-<name>,
# wine10/e2e-<name>), its screenshots and logs in e2e-artifacts/<name>/
# (e2e-artifacts-win10/<name>/). A row or case added to a script runs with no change
# here; CMake asks the scripts again whenever one changes. A line
# "# test-timeout: <seconds>" in a script bounds its tests (600 s unless
# said).
file(GLOB E2E_SCRIPTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/e2e/*.py)
foreach(script ${E2E_SCRIPTS})
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${script})
  execute_process(COMMAND /usr/bin/python3 ${script} --list
                  OUTPUT_VARIABLE names RESULT_VARIABLE listed ERROR_VARIABLE why)
  if(NOT listed EQUAL 0 OR names STREQUAL "")
    message(FATAL_ERROR "${script} --list names no tests (${listed}): ${why}")
  endif()
  string(STRIP "${names}" names)
  string(REPLACE "\n" ";" names "${names}")
  file(STRINGS ${script} timeout_line REGEX "^# test-timeout: [0-9]+$")
  set(timeout 600)
  if(timeout_line)
    string(REGEX REPLACE "^# test-timeout: " "" timeout "${timeout_line}")
  endif()
  foreach(name ${names})
    foreach(leg ${WINE_LEGS})
      add_test(NAME ${leg}.e2e.${name}
               COMMAND ${LEG_${leg}_RUN} /usr/bin/python3 ${script} ${CMAKE_BINARY_DIR} ${name})
      set_tests_properties(${leg}.e2e.${name} PROPERTIES TIMEOUT ${timeout} ENVIRONMENT "CLEANUP_LEG=${leg}"
                           LABELS ${leg})
      set_test_cost(${leg}.e2e.${name})
    endforeach()
  endforeach()
endforeach()

# Benchmarks (tools/bench.sh runs them); built with the tests, never run by CTest.
add_executable(log_bench ${CMAKE_SOURCE_DIR}/tools/bench/log_bench.cpp)
set_target_properties(log_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${WIN_BIN})
target_link_libraries(log_bench PRIVATE cleanupcore psapi)
target_link_options(log_bench PRIVATE ${XP_LINK_FLAGS})
target_compile_definitions(log_bench PRIVATE ${TEST_DEFINITIONS})
# Tree deletion, start to visible window and painting, with the program's
# resources; the reference of the start-up figure is built as the program is.
add_executable(bench_cases ${CMAKE_SOURCE_DIR}/tools/bench/bench_cases.cpp ${RESOURCE_SCRIPT})
set_target_properties(bench_cases PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${WIN_BIN})
target_link_libraries(bench_cases PRIVATE testsupport)
target_link_options(bench_cases PRIVATE ${XP_LINK_FLAGS})
add_executable(minimal_window WIN32 ${CMAKE_SOURCE_DIR}/tools/bench/minimal_window.cpp)
set_target_properties(minimal_window PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${WIN_BIN})
target_compile_options(minimal_window PRIVATE ${PROGRAM_COMPILE_OPTIONS})
target_link_options(minimal_window PRIVATE -municode -mwindows ${XP_LINK_FLAGS} ${PROGRAM_LINK_OPTIONS})
