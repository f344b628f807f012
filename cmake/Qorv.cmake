# Shared helpers: every subsystem is one static library; tests are one
# GoogleTest executable per subsystem folder.

# Build cost. Sources are compiled in batches ("unity" files of our own that
# include a handful of .cpp files each), which parses the big Qt headers once
# per batch instead of once per file. The batch files name their sources by a
# path relative to themselves, so that ccache (CCACHE_BASEDIR set to the
# checkout) gives a fresh clone in another folder the same hashes.
# A source that cannot share a batch (file-local names that clash with a
# neighbour's) is kept out with the source property
# SKIP_UNITY_BUILD_INCLUSION.
# With the precompiled headers below, what a batch costs beyond its own code
# is mostly the optimiser compiling again the inline Qt and standard code
# that every batch uses; fewer, larger batches do that fewer times. At 48 the
# largest compiles take 0.7 to 1.2 GB of memory.
set(QORV_SUITE_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/QorvSuiteTests.cmake)
set(QORV_UNITY_BATCH 48 CACHE STRING "Sources per compiled batch (0 or 1: every source alone)")

# qorv_batch_sources(<target>): replaces the target's .cpp sources by batch
# files; the sources stay listed (not compiled) so that automoc and IDEs see
# them. Headers beside the sources are listed too, for automoc.
function(qorv_batch_sources target)
  get_target_property(srcs ${target} SOURCES)
  get_target_property(srcdir ${target} SOURCE_DIR)
  set(unity_dir ${CMAKE_CURRENT_BINARY_DIR}/${target}_batches)
  set(batched)
  set(aside_groups)
  set(headers)
  foreach(s ${srcs})
    if(NOT s MATCHES "\\.(cpp|cc|cxx)$")
      continue()
    endif()
    if(IS_ABSOLUTE ${s})
      set(abs ${s})
    else()
      set(abs ${srcdir}/${s})
    endif()
    get_filename_component(stem ${abs} NAME_WLE)
    get_filename_component(dir ${abs} DIRECTORY)
    if(EXISTS ${dir}/${stem}.h)
      list(APPEND headers ${dir}/${stem}.h)
    endif()
    get_source_file_property(skip ${s} SKIP_UNITY_BUILD_INCLUSION)
    if(QORV_UNITY_BATCH LESS 2)
      continue()
    endif()
    if(skip)
      # Kept out of the main batches, but free to share a batch of its own
      # with the others of the same group (QORV_BATCH_GROUP) whose names do
      # not clash with it.
      get_source_file_property(group ${s} QORV_BATCH_GROUP)
      if(group)
        list(APPEND aside_groups ${group})
        list(APPEND aside_${group} ${abs})
      endif()
      continue()
    endif()
    list(APPEND batched ${abs})
  endforeach()
  if(aside_groups)
    list(REMOVE_DUPLICATES aside_groups)
    foreach(group ${aside_groups})
      list(LENGTH aside_${group} n)
      if(n LESS 2)
        continue()
      endif()
      set(text "")
      foreach(abs ${aside_${group}})
        file(RELATIVE_PATH rel ${unity_dir} ${abs})
        string(APPEND text "#include \"${rel}\"\n")
      endforeach()
      _qorv_write_batch(${unity_dir} "aside_${group}" "${text}" out)
      set_source_files_properties(${aside_${group}} TARGET_DIRECTORY ${target} PROPERTIES HEADER_FILE_ONLY ON)
      set_source_files_properties(${out} TARGET_DIRECTORY ${target} PROPERTIES SKIP_AUTOMOC ON GENERATED ON)
      target_sources(${target} PRIVATE ${out})
    endforeach()
  endif()
  if(headers)
    list(REMOVE_DUPLICATES headers)
    target_sources(${target} PRIVATE ${headers})
  endif()
  list(LENGTH batched count)
  if(count LESS 2)
    return()
  endif()
  # A batch ends before a file whose name hashes to a cut mark (one name in
  # QORV_UNITY_BATCH on average) or when it holds twice that many, so a new
  # source changes only the batch it falls into: the sources that share a
  # batch, and any clash between them, stay the same as the tree grows.
  set(index 0)
  set(in_batch 0)
  set(text "")
  set(outputs)
  math(EXPR max_batch "${QORV_UNITY_BATCH} * 2")
  foreach(abs ${batched})
    get_filename_component(name ${abs} NAME)
    string(MD5 h ${name})
    string(SUBSTRING ${h} 0 4 h)
    math(EXPR cut "0x${h} % ${QORV_UNITY_BATCH}")
    if(in_batch GREATER 0 AND (cut EQUAL 0 OR in_batch EQUAL max_batch))
      _qorv_write_batch(${unity_dir} ${index} "${text}" out)
      list(APPEND outputs ${out})
      math(EXPR index "${index} + 1")
      set(in_batch 0)
      set(text "")
    endif()
    file(RELATIVE_PATH rel ${unity_dir} ${abs})
    string(APPEND text "#include \"${rel}\"\n")
    math(EXPR in_batch "${in_batch} + 1")
  endforeach()
  if(in_batch GREATER 0)
    _qorv_write_batch(${unity_dir} ${index} "${text}" out)
    list(APPEND outputs ${out})
  endif()
  set_source_files_properties(${batched} TARGET_DIRECTORY ${target} PROPERTIES HEADER_FILE_ONLY ON)
  set_source_files_properties(${outputs} TARGET_DIRECTORY ${target} PROPERTIES SKIP_AUTOMOC ON GENERATED ON)
  target_sources(${target} PRIVATE ${outputs})
endfunction()

# Rewrites a batch file only when its text changed, so that a new configure
# does not recompile what did not change.
function(_qorv_write_batch dir index text out)
  set(path ${dir}/batch_${index}.cpp)
  file(WRITE ${path}.new "${text}")
  configure_file(${path}.new ${path} COPYONLY)
  file(REMOVE ${path}.new)
  set(${out} ${path} PARENT_SCOPE)
endfunction()

# qorv_library(<name> SOURCES ... [DEPS ...])
function(qorv_library name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${A_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${A_DEPS})
  qorv_batch_sources(${name})
endfunction()

# qorv_test(<name> SOURCES ... [DEPS ...] [GUI])
# GUI tests get a QApplication on the offscreen platform, the others a
# QCoreApplication. Each suite runs in a process of its own.
# The test data folder comes from a generated header (TestDataDir.h), not a
# definition on the command line, so that test objects do not depend on the
# checkout's folder.
function(qorv_test name)
  cmake_parse_arguments(A "GUI" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  if(A_GUI)
    target_link_libraries(${name} PRIVATE qorv_testmain_gui)
  else()
    target_link_libraries(${name} PRIVATE qorv_testmain)
  endif()
  target_link_libraries(${name} PRIVATE ${A_DEPS} qorv_testsupport GTest::gtest GTest::gmock)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests ${PROJECT_BINARY_DIR}/generated)
  # Test programs are compiled without optimisation: their code is the
  # checks, which the optimiser makes a third slower to compile and no
  # faster to run; the code under test keeps the build's flags. Benchmarks
  # are not tests and keep them too.
  # GoogleTest's macros meet two warnings by their own making: an assertion
  # ends in an if-else of its own (one under an if without braces is the
  # usual test idiom, not an ambiguity), and a parameterised suite's name
  # generator is a lambda whose usual `info` shadows the macro's own.
  target_compile_options(${name} PRIVATE -O0 -Wno-dangling-else -Wno-shadow)
  qorv_batch_sources(${name})
  # One ctest test per suite, listed when ctest starts (see
  # QorvSuiteTests.cmake), so a test added to a program needs no configure.
  string(REGEX REPLACE "^qorv_(.*)_tests$" "\\1" prefix ${name})
  set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_suites_include.cmake)
  file(GENERATE OUTPUT ${include_file} CONTENT
"set(QORV_SUITE_EXE \"$<TARGET_FILE:${name}>\")
set(QORV_SUITE_PREFIX \"${prefix}\")
set(QORV_SUITE_LIST \"${CMAKE_CURRENT_BINARY_DIR}/${name}_suites.txt\")
set(QORV_SUITE_WORKDIR \"${CMAKE_CURRENT_BINARY_DIR}\")
set(QORV_SUITE_ENV \"QT_QPA_PLATFORM=offscreen;QORV_LOOPBACK_ONLY=1;QORV_SERIAL_PORTS=\")
include(\"${QORV_SUITE_SCRIPT}\")
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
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
# The libraries must read base -> settings -> data, machine, rules -> the subsystem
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
      string(REGEX REPLACE "^\\$<(LINK_ONLY|TARGET_NAME_IF_EXISTS):(.*)>$" "\\2" l "${l}")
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

# Whether `target` is one of our libraries (not a resources target) that the
# link-graph and include checks look at.
function(_qorv_is_checked_library target out)
  get_target_property(type ${target} TYPE)
  if(target MATCHES "^qorv_" AND NOT target MATCHES "_resources" AND type MATCHES "LIBRARY$")
    set(${out} TRUE PARENT_SCOPE)
  else()
    set(${out} FALSE PARENT_SCOPE)
  endif()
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
    _qorv_is_checked_library(${t} checked)
    if(NOT checked)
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

# --- The include check --------------------------------------------------------
# Static linking hides a library that includes the headers of one it does
# not link until the final link, or for ever when the header is inline
# only. qorv_check_includes() stops the configuration when a file under
# src/<lib>/ includes "x/..." where the library of folder x is neither <lib>
# nor one that <lib> links (directly or through its links), naming the file
# and line. src/main, the wiring point, is not checked.
function(qorv_check_includes src_dir)
  _qorv_targets_under(${src_dir} targets)
  # Folder (relative to src) -> library.
  set(lib_dirs)
  foreach(t ${targets})
    _qorv_is_checked_library(${t} checked)
    if(NOT checked)
      continue()
    endif()
    get_target_property(dir ${t} SOURCE_DIR)
    file(RELATIVE_PATH rel ${src_dir} ${dir})
    set(_qorv_lib_of_${rel} ${t})
    list(APPEND lib_dirs ${rel})
  endforeach()
  set(problems)
  foreach(rel ${lib_dirs})
    set(t ${_qorv_lib_of_${rel}})
    if(rel STREQUAL "main")
      continue()
    endif()
    _qorv_link_closure(${t} closure)
    list(APPEND closure ${t})
    file(GLOB_RECURSE files ${src_dir}/${rel}/*.cpp ${src_dir}/${rel}/*.h)
    foreach(f ${files})
      # A file in a subfolder that is a library of its own belongs to that one.
      get_filename_component(fdir ${f} DIRECTORY)
      file(RELATIVE_PATH frel ${src_dir} ${fdir})
      set(owner "")
      while(TRUE)
        if(DEFINED _qorv_lib_of_${frel})
          set(owner ${frel})
          break()
        endif()
        get_filename_component(frel ${frel} DIRECTORY)
        if(frel STREQUAL "")
          break()
        endif()
      endwhile()
      if(NOT owner STREQUAL rel)
        continue()
      endif()
      file(STRINGS ${f} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]+/[^\"]+\"")
      foreach(line ${includes})
        string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*$" "\\1" path "${line}")
        get_filename_component(idir ${path} DIRECTORY)
        set(ilib "")
        while(NOT idir STREQUAL "")
          if(DEFINED _qorv_lib_of_${idir})
            set(ilib ${_qorv_lib_of_${idir}})
            break()
          endif()
          get_filename_component(idir ${idir} DIRECTORY)
        endwhile()
        if(ilib STREQUAL "" OR ilib IN_LIST closure)
          continue()
        endif()
        file(READ ${f} content)
        string(FIND "${content}" "${line}" at)
        string(SUBSTRING "${content}" 0 ${at} before)
        string(REGEX MATCHALL "\n" breaks "${before}")
        list(LENGTH breaks line_no)
        math(EXPR line_no "${line_no} + 1")
        file(RELATIVE_PATH shown ${PROJECT_SOURCE_DIR} ${f})
        list(APPEND problems "${shown}:${line_no} includes \"${path}\" of ${ilib}, which ${t} does not link")
      endforeach()
    endforeach()
  endforeach()
  if(problems)
    list(JOIN problems "\n  " text)
    message(FATAL_ERROR "A file includes a header of a library its own does not link:\n  ${text}")
  endif()
endfunction()

# --- Precompiled headers ------------------------------------------------------
# Even in batches, parsing the standard library, Qt and GoogleTest is a fifth
# to a third of every compile. Each family of compile flags gets one
# precompiled header, built once by a small target of its own and reused by
# every target of the family: GCC takes a precompiled header only when the
# optimisation level matches, so the -O2 libraries and benchmarks share one
# and the -O0 test programs another, each with a twin that adds Qt Widgets
# (and the tests' one GoogleTest). A target takes a header only if it
# links every Qt module the header's text includes, so that the layering
# still holds: a widget-free library never sees Qt Widgets through it. A
# target that lacks one of them compiles as before.
# The headers are named in angle brackets, so that the generated text names
# no folder of the checkout and ccache hits from another clone.
option(QORV_PCH "Compile with shared precompiled headers" ON)

set(QORV_PCH_CORE
  <algorithm> <array> <cmath> <functional> <map> <memory> <optional> <set>
  <stdexcept> <string> <unordered_map> <utility> <vector>
  <QByteArray> <QCoreApplication> <QDate> <QDateTime> <QDeadlineTimer> <QDir>
  <QElapsedTimer> <QEvent> <QEventLoop> <QFile> <QFileInfo> <QHash> <QList>
  <QLocale> <QMap> <QMutex> <QObject> <QPointer> <QRegularExpression>
  <QSaveFile> <QSet> <QString> <QStringList> <QThread> <QTimer> <QUrl>
  <QVariant> <QVariantMap>
  <QSqlDatabase> <QSqlError> <QSqlQuery> <QSqlRecord>)
set(QORV_PCH_WIDGETS
  <QAction> <QApplication> <QCalendarWidget> <QCheckBox> <QColor> <QComboBox>
  <QDateEdit> <QDialog> <QFormLayout> <QFrame> <QGridLayout> <QGroupBox>
  <QHBoxLayout> <QHeaderView> <QImage> <QKeyEvent> <QLabel> <QLineEdit>
  <QListWidget> <QMenu> <QMenuBar> <QMessageBox> <QMouseEvent> <QPainter>
  <QPlainTextEdit> <QProgressBar> <QPushButton> <QRadioButton> <QScrollArea>
  <QScrollBar> <QSplitter> <QStyle> <QTabWidget> <QTableView> <QTableWidget>
  <QToolButton> <QVBoxLayout> <QWidget>)
set(QORV_PCH_TESTS <gtest/gtest.h> <QProcess> <QTemporaryDir>)

# A target that only owns a precompiled header: `links` are what its text
# needs, and what a target must link to reuse it.
function(_qorv_pch_owner name options links headers)
  set(src ${PROJECT_BINARY_DIR}/pch/${name}.cpp)
  if(NOT EXISTS ${src})
    file(WRITE ${src} "// Only here so that the target compiles its precompiled header.\n")
  endif()
  add_library(${name} STATIC ${src})
  set_target_properties(${name} PROPERTIES AUTOMOC OFF)
  target_link_libraries(${name} PRIVATE ${links})
  target_compile_options(${name} PRIVATE ${options})
  target_precompile_headers(${name} PRIVATE ${headers})
  set_property(GLOBAL APPEND PROPERTY QORV_PCH_OWNERS ${name})
endfunction()

function(_qorv_real_target t out)
  get_target_property(aliased ${t} ALIASED_TARGET)
  if(aliased)
    set(t ${aliased})
  endif()
  set(${out} ${t} PARENT_SCOPE)
endfunction()

# Whether automoc's mocs_compilation.cpp of `target` will hold no code: no
# header of the target declares a Q_OBJECT (or gadget, or namespace) whose
# moc output a source does not include itself. Every source of ours ends by
# including its own header's moc output (`#include "moc_<name>.cpp"`), so it
# is compiled in the source's batch instead of in a file of its own that
# loads the precompiled header and the Qt code again; loading a precompiled
# header into an empty file costs a second for nothing. A wrong guess costs
# time only, never a different result.
function(_qorv_mocs_compilation_empty target out)
  set(${out} FALSE PARENT_SCOPE)
  get_target_property(automoc ${target} AUTOMOC)
  if(NOT automoc)
    return()
  endif()
  get_target_property(srcs ${target} SOURCES)
  get_target_property(srcdir ${target} SOURCE_DIR)
  set(headers)
  set(included)
  foreach(s ${srcs})
    if(s MATCHES "^\\$<")
      return()
    endif()
    if(NOT IS_ABSOLUTE ${s})
      set(s ${srcdir}/${s})
    endif()
    if(NOT EXISTS ${s})
      continue()
    endif()
    get_filename_component(stem ${s} NAME_WLE)
    get_filename_component(dir ${s} DIRECTORY)
    if(s MATCHES "\\.(h|hpp)$")
      list(APPEND headers ${s})
    elseif(s MATCHES "\\.(cpp|cc|cxx)$")
      if(EXISTS ${dir}/${stem}.h)
        list(APPEND headers ${dir}/${stem}.h)
      endif()
      file(STRINGS ${s} lines REGEX "#[ \t]*include[ \t]*[\"<]moc_[^\">]+\\.cpp")
      foreach(line ${lines})
        string(REGEX REPLACE ".*moc_([^\">]+)\\.cpp.*" "\\1" m "${line}")
        list(APPEND included ${m})
      endforeach()
    endif()
  endforeach()
  foreach(h ${headers})
    file(STRINGS ${h} marks REGEX "Q_OBJECT|Q_GADGET|Q_NAMESPACE")
    get_filename_component(stem ${h} NAME_WLE)
    if(marks AND NOT stem IN_LIST included)
      return()
    endif()
  endforeach()
  set(${out} TRUE PARENT_SCOPE)
endfunction()

# qorv_precompile_headers(<folder>...): gives every compiled target under the
# folders the precompiled header of its family. Called once every target
# exists.
function(qorv_precompile_headers)
  if(NOT QORV_PCH)
    return()
  endif()
  set(core_links Qt6::Core Qt6::Sql)
  set(ui_links ${core_links} Qt6::Gui Qt6::Widgets)
  set(test_links GTest::gtest)
  _qorv_pch_owner(qorv_pch_o2 "" "${core_links}" "${QORV_PCH_CORE}")
  _qorv_pch_owner(qorv_pch_o2_widgets "" "${ui_links}" "${QORV_PCH_CORE};${QORV_PCH_WIDGETS}")
  _qorv_pch_owner(qorv_pch_o0_tests -O0 "${core_links};${test_links}" "${QORV_PCH_CORE};${QORV_PCH_TESTS}")
  _qorv_pch_owner(qorv_pch_o0_tests_widgets -O0 "${ui_links};${test_links}"
    "${QORV_PCH_CORE};${QORV_PCH_WIDGETS};${QORV_PCH_TESTS}")
  foreach(l core ui test)
    set(real)
    foreach(t ${${l}_links})
      _qorv_real_target(${t} r)
      list(APPEND real ${r})
    endforeach()
    set(${l}_links ${real})
  endforeach()
  foreach(dir ${ARGN})
    _qorv_targets_under(${dir} targets)
    foreach(t ${targets})
      get_target_property(type ${t} TYPE)
      if(NOT type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|EXECUTABLE)$")
        continue()
      endif()
      _qorv_link_closure(${t} closure)
      set(has_core TRUE)
      set(has_ui TRUE)
      set(has_test TRUE)
      foreach(l core ui test)
        foreach(need ${${l}_links})
          if(NOT need IN_LIST closure)
            set(has_${l} FALSE)
          endif()
        endforeach()
      endforeach()
      if(NOT has_core)
        continue()
      endif()
      get_target_property(options ${t} COMPILE_OPTIONS)
      if("-O0" IN_LIST options)
        if(NOT has_test)
          continue()
        endif()
        set(owner qorv_pch_o0_tests)
      else()
        set(owner qorv_pch_o2)
      endif()
      if(has_ui)
        set(owner ${owner}_widgets)
      endif()
      target_precompile_headers(${t} REUSE_FROM ${owner})
      _qorv_mocs_compilation_empty(${t} empty)
      if(empty)
        get_target_property(bindir ${t} BINARY_DIR)
        set_source_files_properties(${bindir}/${t}_autogen/mocs_compilation.cpp TARGET_DIRECTORY ${t}
          PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
      endif()
    endforeach()
  endforeach()
endfunction()
