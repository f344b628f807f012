# Shared helpers: every subsystem is one static library; tests are one
# GoogleTest executable per subsystem folder.

set(QORV_PCH_HEADERS
  <QString> <QStringList> <QByteArray> <QList> <QHash> <QMap> <QVariant>
  <QDate> <QDateTime> <QObject>
  <memory> <vector> <string> <optional> <functional>)
# The Widgets headers nearly every screen, dialog and GUI test includes.
set(QORV_PCH_WIDGETS_HEADERS
  <QWidget> <QDialog> <QApplication> <QLabel> <QPushButton> <QToolButton> <QLineEdit>
  <QComboBox> <QCheckBox> <QBoxLayout> <QGridLayout> <QFormLayout> <QTableView>
  <QHeaderView> <QMenu> <QMenuBar> <QAction> <QMessageBox>)

# qorv_library(<name> SOURCES ... [DEPS ...])
# A library named *_ui is a screens library: its precompiled headers hold
# the Widgets headers too.
function(qorv_library name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${A_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${A_DEPS})
  if(name MATCHES "_ui$")
    target_precompile_headers(${name} PRIVATE ${QORV_PCH_HEADERS} ${QORV_PCH_WIDGETS_HEADERS})
  else()
    target_precompile_headers(${name} PRIVATE ${QORV_PCH_HEADERS})
  endif()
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
  if(A_GUI)
    target_precompile_headers(${name} PRIVATE ${QORV_PCH_HEADERS} ${QORV_PCH_WIDGETS_HEADERS} <gtest/gtest.h>)
  else()
    target_precompile_headers(${name} PRIVATE ${QORV_PCH_HEADERS} <gtest/gtest.h>)
  endif()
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

# --- The link graph ---------------------------------------------------------
# The libraries must read base -> app, data, machine, rules -> the subsystem
# libraries -> their ui libraries -> src/main. qorv_check_link_graph() stops
# the configuration when:
# - a library links itself through others (a loop);
# - qorv_base links any other library of ours;
# - a widget-free library (any qorv_* library under src/ not named *_ui)
#   links Qt Widgets, directly or through another library;
# - a ui library links another subsystem's ui library; qorv_app_ui, the
#   frame every screen is built on (base screen classes, message dialogs,
#   the table of screen openers), is the one every ui library may link.
# The libraries of src/main (the wiring point, which joins every ui
# library) are above all of these and are not checked.

function(_qorv_targets_under dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub ${subdirs})
    _qorv_targets_under(${sub} more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# Every target `target` links, directly or through others.
function(_qorv_link_closure target out)
  set(seen)
  set(queue ${target})
  while(queue)
    list(POP_FRONT queue t)
    if(NOT TARGET ${t})
      continue()
    endif()
    get_target_property(aliased ${t} ALIASED_TARGET)
    if(aliased)
      set(t ${aliased})
    endif()
    get_target_property(type ${t} TYPE)
    set(links)
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(direct ${t} LINK_LIBRARIES)
      if(direct)
        list(APPEND links ${direct})
      endif()
    endif()
    get_target_property(iface ${t} INTERFACE_LINK_LIBRARIES)
    if(iface)
      list(APPEND links ${iface})
    endif()
    foreach(l ${links})
      # $<LINK_ONLY:x> and other wrappers of a plain target name.
      string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" l "${l}")
      if(l MATCHES "^\\$<" OR NOT TARGET ${l})
        continue()
      endif()
      get_target_property(la ${l} ALIASED_TARGET)
      if(la)
        set(l ${la})
      endif()
      if(NOT l IN_LIST seen)
        list(APPEND seen ${l})
        list(APPEND queue ${l})
      endif()
    endforeach()
  endwhile()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

function(qorv_check_link_graph src_dir)
  _qorv_targets_under(${src_dir} targets)
  set(widgets Qt6::Widgets)
  get_target_property(widgets_aliased Qt6::Widgets ALIASED_TARGET)
  if(widgets_aliased)
    set(widgets ${widgets_aliased})
  endif()
  set(problems)
  foreach(t ${targets})
    get_target_property(type ${t} TYPE)
    if(NOT t MATCHES "^qorv_" OR t MATCHES "_resources" OR NOT type MATCHES "LIBRARY$")
      continue()
    endif()
    get_target_property(dir ${t} SOURCE_DIR)
    if(dir STREQUAL "${src_dir}/main")
      continue()
    endif()
    _qorv_link_closure(${t} closure)
    if(t IN_LIST closure)
      list(APPEND problems "${t} links itself through other libraries")
    endif()
    if(t STREQUAL "qorv_base")
      foreach(l ${closure})
        if(l MATCHES "^qorv_" AND NOT l MATCHES "^qorv_base_resources")
          list(APPEND problems "qorv_base links ${l} (the base is below every library)")
        endif()
      endforeach()
    endif()
    if(t MATCHES "^qorv_(.+)_ui$")
      set(own ${CMAKE_MATCH_1})
      foreach(l ${closure})
        if(l MATCHES "^qorv_(.+)_ui$" AND NOT CMAKE_MATCH_1 STREQUAL own AND NOT l STREQUAL "qorv_app_ui")
          list(APPEND problems "${t} links ${l}: screens of another subsystem open through the table of screen openers")
        endif()
      endforeach()
    elseif(widgets IN_LIST closure)
      list(APPEND problems "${t} is widget-free but links Qt Widgets")
    endif()
  endforeach()
  if(problems)
    list(JOIN problems "\n  " text)
    message(FATAL_ERROR "The link graph is broken:\n  ${text}")
  endif()
endfunction()
