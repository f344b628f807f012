# cmake -P ExpandCompileCommands.cmake <compile_commands.json>
# The build compiles batch files (cmake/Qorv.cmake), so the database CMake
# writes names batch files only, and an IDE or clang-tidy would guess the
# flags of the source a newcomer opens. This gives every source of a batch
# an entry of its own: the batch's command with the source in its place,
# compiled as it would be alone (no precompiled header). The batch entries
# are dropped. A source kept out of the batches loses its precompiled
# header too: the header is GCC's, which a clang tool (clang-tidy) finds
# beside the header's name and cannot read. Everything else is kept as
# written.
set(db ${CMAKE_ARGV3})
if(NOT EXISTS ${db})
  return()
endif()
file(READ ${db} json)
string(JSON count LENGTH "${json}")
if(count EQUAL 0)
  return()
endif()
set(out "")
set(sep "")
math(EXPR last "${count} - 1")
foreach(i RANGE ${last})
  string(JSON entry GET "${json}" ${i})
  string(JSON file GET "${entry}" file)
  if(NOT file MATCHES "_batches/batch_[^/]*\\.cpp$")
    if(NOT file MATCHES "cmake_pch\\.hxx\\.cxx$")
      string(REGEX REPLACE " -Winvalid-pch" "" entry "${entry}")
      string(REGEX REPLACE " -include [^ \"]*/cmake_pch\\.hxx" "" entry "${entry}")
    endif()
    string(APPEND out "${sep}${entry}")
    set(sep ",\n")
    continue()
  endif()
  # Compiled as the source alone: no precompiled header.
  string(REGEX REPLACE " -Winvalid-pch" "" alone "${entry}")
  string(REGEX REPLACE " -include [^ \"]*/cmake_pch\\.hxx" "" alone "${alone}")
  get_filename_component(batch_dir ${file} DIRECTORY)
  get_filename_component(batch_name ${file} NAME)
  file(STRINGS ${file} includes REGEX "^#include \"")
  foreach(line ${includes})
    string(REGEX REPLACE "^#include \"(.*)\"$" "\\1" rel "${line}")
    get_filename_component(source ${batch_dir}/${rel} ABSOLUTE)
    get_filename_component(source_name ${source} NAME)
    string(REPLACE "${file}" "${source}" one "${alone}")
    string(REPLACE "/${batch_name}.o" "/${source_name}.o" one "${one}")
    string(APPEND out "${sep}${one}")
    set(sep ",\n")
  endforeach()
endforeach()
file(WRITE ${db}.new "[\n${out}\n]\n")
file(RENAME ${db}.new ${db})
