# Run by ctest (through the directory's TEST_INCLUDE_FILES) before the tests
# start: lists the GoogleTest suites of one test program and adds one ctest
# test per suite. Starting a test program costs about a quarter of a CPU
# second (it loads some hundred shared libraries); a process per suite
# instead of per test case keeps the whole run inside the build budget,
# while a crash or a leaked global still stays within its suite.
#
# Expects: QORV_SUITE_EXE, QORV_SUITE_PREFIX, QORV_SUITE_LIST (cache of the
# listing), QORV_SUITE_WORKDIR, QORV_SUITE_ENV.

if(NOT EXISTS "${QORV_SUITE_EXE}")
  add_test("${QORV_SUITE_PREFIX}.NOT_BUILT" "${QORV_SUITE_PREFIX}_NOT_BUILT")
  return()
endif()

if(NOT EXISTS "${QORV_SUITE_LIST}" OR "${QORV_SUITE_EXE}" IS_NEWER_THAN "${QORV_SUITE_LIST}")
  execute_process(
    COMMAND "${QORV_SUITE_EXE}" --gtest_list_tests
    WORKING_DIRECTORY "${QORV_SUITE_WORKDIR}"
    OUTPUT_VARIABLE listing
    ERROR_VARIABLE listing_err
    RESULT_VARIABLE rc
    TIMEOUT 60)
  if(NOT rc EQUAL 0)
    message(WARNING "${QORV_SUITE_EXE} could not list its tests (${rc}):\n${listing}${listing_err}")
    add_test("${QORV_SUITE_PREFIX}.NOT_LISTED" "${QORV_SUITE_EXE}" --gtest_list_tests)
    return()
  endif()
  set(suites "")
  string(REPLACE "\n" ";" lines "${listing}")
  foreach(line IN LISTS lines)
    # A suite line starts in the first column and ends with "." (a typed
    # suite adds "  # TypeParam = ..." after it); test lines are indented.
    if(line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
      string(APPEND suites "${CMAKE_MATCH_1}\n")
    endif()
  endforeach()
  file(WRITE "${QORV_SUITE_LIST}" "${suites}")
endif()

file(STRINGS "${QORV_SUITE_LIST}" suites)
foreach(suite IN LISTS suites)
  set(name "${QORV_SUITE_PREFIX}.${suite}")
  add_test("${name}" "${QORV_SUITE_EXE}" "--gtest_filter=${suite}.*")
  set_tests_properties("${name}" PROPERTIES
    WORKING_DIRECTORY "${QORV_SUITE_WORKDIR}"
    ENVIRONMENT "${QORV_SUITE_ENV}"
    TIMEOUT 300)
endforeach()
