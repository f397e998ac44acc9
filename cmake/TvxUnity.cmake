# Unity builds: a target's .cpp files are compiled in batches, each batch one
# compiler run that includes its files one after the other, so the headers they
# share are parsed once per batch instead of once per file.
#
# Batches never cross a source folder: a folder of n files makes ceil(n / size)
# batches of nearly equal size, in file-name order. A file therefore shares its
# batch only with files of its own folder, and adding a file changes the batches
# of that folder alone.
#
# Files of one batch see each other's file-level names: the rules a .cpp file
# keeps for that, and `make unity-check`, are in the README ("Test flavours").
# A file that cannot keep them is left out of batches where its target gathers
# its sources:
#   set_source_files_properties(path/File.cpp PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
# Files with their own COMPILE_OPTIONS or COMPILE_DEFINITIONS are left out too.
# A source in a batch is compiled through its batch only: every target of its
# CMake folder that lists it must batch it as well. -DTVX_UNITY=OFF builds
# without batches.

# tvx_unity(target [BATCH n]): compiles the target's .cpp files in batches of
# at most n (TVX_UNITY_BATCH by default) when TVX_UNITY is on.
function(tvx_unity target)
  if(NOT TVX_UNITY)
    return()
  endif()
  cmake_parse_arguments(ARG "" "BATCH" "" ${ARGN})
  if(NOT ARG_BATCH)
    set(ARG_BATCH ${TVX_UNITY_BATCH})
  endif()
  if(TVX_UNITY_CHECK)
    # One batch per folder, parsed only: every pair of files of a folder meets.
    set(ARG_BATCH 1000000)
    target_compile_options(${target} PRIVATE -fsyntax-only)
  endif()
  get_target_property(_sources ${target} SOURCES)
  get_target_property(_target_dir ${target} SOURCE_DIR)

  # Files per folder, in name order.
  set(_folders "")
  foreach(_src ${_sources})
    if(NOT _src MATCHES "\\.cpp$")
      continue()
    endif()
    get_filename_component(_abs ${_src} ABSOLUTE BASE_DIR ${_target_dir})
    # Files with flags of their own keep them in a compiler run of their own.
    set(_own_flags FALSE)
    foreach(_prop SKIP_UNITY_BUILD_INCLUSION COMPILE_OPTIONS COMPILE_DEFINITIONS COMPILE_FLAGS)
      get_source_file_property(_value ${_abs} TARGET_DIRECTORY ${target} ${_prop})
      if(_value)
        set(_own_flags TRUE)
      endif()
    endforeach()
    if(_own_flags)
      continue()
    endif()
    get_filename_component(_folder ${_abs} DIRECTORY)
    file(RELATIVE_PATH _key ${PROJECT_SOURCE_DIR} ${_folder})
    string(MAKE_C_IDENTIFIER "${_key}" _key)
    if(NOT DEFINED _files_${_key})
      list(APPEND _folders ${_key})
    endif()
    list(APPEND _files_${_key} ${_abs})
  endforeach()

  # Each batch is a generated file that includes its sources, listed in the
  # order of the sources: objects link, and so static initialisers (test
  # registrations among them) run, in the order they had file by file.
  set(_units "")
  foreach(_key ${_folders})
    list(SORT _files_${_key})
    list(LENGTH _files_${_key} _count)
    math(EXPR _batches "(${_count} + ${ARG_BATCH} - 1) / ${ARG_BATCH}")
    set(_i 0)
    foreach(_abs ${_files_${_key}})
      math(EXPR _batch "${_i} * ${_batches} / ${_count}")
      string(APPEND _text_${_batch} "#include \"${_abs}\"\n")
      math(EXPR _i "${_i} + 1")
    endforeach()
    math(EXPR _last "${_batches} - 1")
    foreach(_batch RANGE ${_last})
      set(_unit ${CMAKE_CURRENT_BINARY_DIR}/unity/${target}/${_key}_${_batch}.cpp)
      # Written only when its text changes, so a configure rebuilds nothing.
      file(CONFIGURE OUTPUT ${_unit} CONTENT "${_text_${_batch}}" @ONLY)
      list(APPEND _units ${_unit})
      unset(_text_${_batch})
    endforeach()
    # Compiled through their batch only (for every target of this folder).
    set_property(SOURCE ${_files_${_key}} TARGET_DIRECTORY ${target} PROPERTY HEADER_FILE_ONLY ON)
  endforeach()
  target_sources(${target} PRIVATE ${_units})
  # A batch includes its files, so GCC takes every fixture in an anonymous
  # namespace for one declared in a header and warns; the warning means nothing here.
  target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
endfunction()
