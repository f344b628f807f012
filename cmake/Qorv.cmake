# Shared helpers: every subsystem is one static library; tests are one
# GoogleTest executable per subsystem folder.

set(QORV_PCH_HEADERS
  <QString> <QStringList> <QByteArray> <QList> <QHash> <QMap> <QVariant>
  <QDate> <QDateTime> <QObject>
  <memory> <vector> <string> <optional> <functional>)

# qorv_library(<name> SOURCES ... [DEPS ...])
function(qorv_library name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${A_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${A_DEPS})
  target_precompile_headers(${name} PRIVATE ${QORV_PCH_HEADERS})
endfunction()

# qorv_test(<name> SOURCES ... [DEPS ...] [GUI])
# GUI tests get a QApplication on the offscreen platform, the others a
# QCoreApplication. Every test runs in its own process (PRE_TEST discovery).
function(qorv_test name)
  cmake_parse_arguments(A "GUI" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  if(A_GUI)
    target_link_libraries(${name} PRIVATE qorv_testmain_gui)
  else()
    target_link_libraries(${name} PRIVATE qorv_testmain)
  endif()
  target_link_libraries(${name} PRIVATE ${A_DEPS} qorv_testsupport GTest::gtest GTest::gmock)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_compile_definitions(${name} PRIVATE QORV_TEST_DATA_DIR="${PROJECT_SOURCE_DIR}/tests/data")
  target_precompile_headers(${name} PRIVATE ${QORV_PCH_HEADERS} <gtest/gtest.h>)
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QORV_LOOPBACK_ONLY=1" TIMEOUT 120)
endfunction()

# Adds every subfolder of the current folder that has a CMakeLists.txt, so
# that subsystems can be added without editing a shared list.
# qorv_add_subfolders([EXCEPT name...])
function(qorv_add_subfolders)
  cmake_parse_arguments(A "" "" "EXCEPT" ${ARGN})
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child ${children})
    if(NOT child IN_LIST A_EXCEPT AND IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child}
       AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()
