# Each test's labels and session, given here once for every suite, so that a new
# test gets them without a line of its own (ctest -L LABEL runs them):
#   <suite>  the folder under tests/ it is written in (player, renderer, dev, ...)
#   wine     runs Windows code under wine: a test executable of this build, a command
#            through tests/wine-run, or one of the scripts named below
#   d3d      draws with Direct3D 9 (a suite of lumenfall_d3d_suites, or named below)
#   slow     given five minutes or more (its TIMEOUT)
#   unit     a GoogleTest case that is neither d3d nor slow
#   native   runs on the build machine only (not under wine)
# A wine test requires the fixture wine_session: under a plain `ctest` in the build
# folder, tests/harness/ctest_session.sh opens the session ./dev test opens (Xvfb,
# the build's wine prefix with the crash dialog off, one wineserver).

# Suites whose tests draw with Direct3D 9.
set(lumenfall_d3d_suites actions host player release renderer runtime soak surface)
# Tests that run wine through a script rather than through tests/wine-run:
# "<name regex>|<labels>".
set(lumenfall_label_patterns
  "^Dev\\.(DemoOutputAndSampleScenes|PreviewOneEffect)$|wine;d3d;player"
  "^HostSuite\\.FailsWithoutTheExtension$|wine"
  "^Player\\.|wine;d3d"
  "^Pictures\\.|wine;d3d;player")

set(LUMENFALL_SESSION_FILE ${CMAKE_BINARY_DIR}/ctest-session/session.env)

# add_test as CMake has it, noting the tests that run a Windows executable; at the
# end of each folder its tests get their labels (lumenfall_label_tests).
function(add_test)
  _add_test(${ARGV})
  if(ARGV0 STREQUAL "NAME")
    set(name ${ARGV1})
    cmake_parse_arguments(A "COMMAND_EXPAND_LISTS" "NAME;WORKING_DIRECTORY" "COMMAND;CONFIGURATIONS" ${ARGV})
    set(command ${A_COMMAND})
  else()
    set(name ${ARGV0})
    list(SUBLIST ARGV 1 -1 command)
  endif()
  set(wine OFF)
  list(GET command 0 program)
  if(TARGET ${program})
    get_target_property(type ${program} TYPE)
    get_target_property(imported ${program} IMPORTED)
    if(type STREQUAL "EXECUTABLE" AND NOT imported)
      set(wine ON)
    endif()
  endif()
  foreach(arg ${command})
    if(arg MATCHES "/tests/wine-run$")
      set(wine ON)
    endif()
  endforeach()
  if(wine)
    set_property(DIRECTORY APPEND PROPERTY LUMENFALL_WINE_TESTS ${name})
  endif()
  if(command MATCHES "--gtest_filter=")
    set_property(DIRECTORY APPEND PROPERTY LUMENFALL_GTEST_TESTS ${name})
  endif()
  get_property(deferred DIRECTORY PROPERTY LUMENFALL_LABELS_DEFERRED)
  if(NOT deferred)
    set_property(DIRECTORY PROPERTY LUMENFALL_LABELS_DEFERRED ON)
    cmake_language(DEFER CALL lumenfall_label_tests)
  endif()
endfunction()

# Labels, fixture and session file of every test of the current folder, once the
# folder has set their other properties (TIMEOUT).
function(lumenfall_label_tests)
  file(RELATIVE_PATH where ${CMAKE_SOURCE_DIR}/tests ${CMAKE_CURRENT_SOURCE_DIR})
  string(REGEX REPLACE "/.*" "" suite "${where}")
  get_property(tests DIRECTORY PROPERTY TESTS)
  get_property(wine_tests DIRECTORY PROPERTY LUMENFALL_WINE_TESTS)
  get_property(gtest_tests DIRECTORY PROPERTY LUMENFALL_GTEST_TESTS)
  foreach(test ${tests})
    if(test MATCHES "^Session\\.(Start|Stop)$")
      continue()
    endif()
    set(labels ${suite})
    if(test IN_LIST wine_tests)
      list(APPEND labels wine)
    endif()
    if(suite IN_LIST lumenfall_d3d_suites)
      list(APPEND labels d3d)
    endif()
    foreach(entry ${lumenfall_label_patterns})
      string(FIND "${entry}" "|" bar REVERSE)
      string(SUBSTRING "${entry}" 0 ${bar} pattern)
      math(EXPR bar "${bar} + 1")
      string(SUBSTRING "${entry}" ${bar} -1 extra)
      if(test MATCHES "${pattern}")
        list(APPEND labels ${extra})
      endif()
    endforeach()
    get_test_property(${test} TIMEOUT timeout)
    if(timeout AND timeout GREATER_EQUAL 300)
      list(APPEND labels slow)
    endif()
    if(test IN_LIST gtest_tests AND NOT "d3d" IN_LIST labels AND NOT "slow" IN_LIST labels)
      list(APPEND labels unit)
    endif()
    if(NOT "wine" IN_LIST labels)
      list(APPEND labels native)
    endif()
    list(REMOVE_DUPLICATES labels)
    set_property(TEST ${test} APPEND PROPERTY LABELS ${labels})
    set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT_MODIFICATION
                 "LUMENFALL_SESSION_FILE=set:${LUMENFALL_SESSION_FILE}")
    if("wine" IN_LIST labels)
      set_property(TEST ${test} APPEND PROPERTY FIXTURES_REQUIRED wine_session)
    endif()
  endforeach()
endfunction()

# The session's fixture itself.
_add_test(NAME Session.Start COMMAND bash ${CMAKE_SOURCE_DIR}/tests/harness/ctest_session.sh start ${CMAKE_BINARY_DIR})
_add_test(NAME Session.Stop COMMAND bash ${CMAKE_SOURCE_DIR}/tests/harness/ctest_session.sh stop ${CMAKE_BINARY_DIR})
set_tests_properties(Session.Start PROPERTIES FIXTURES_SETUP wine_session TIMEOUT 180 LABELS session)
set_tests_properties(Session.Stop PROPERTIES FIXTURES_CLEANUP wine_session TIMEOUT 60 LABELS session)
