# The layers of the program and what each may see: core <- strip <- export <- app, cli, serve.
#
# Four checks hold the direction, all in the build:
# - An include root per layer (build/include-roots/<layer>/), holding links to its own folder and
#   to those of the layers below it and nothing else, is the layer's only path to the program's
#   headers: `#include "app/..."` from strip/ does not compile.
# - Each layer's headers compile on their own in the layer (one small file per header): an upward
#   include in a header that no file of the layer includes fails to compile there. GCC keeps every
#   inline function in those objects (-fkeep-inline-functions), and cmake/CheckHeaderCalls.cmake
#   fails the build when one of them calls a function of the program that neither the layer nor
#   those below it define: an upward call in an inline function, declared by hand. Clang has no
#   such flag; its builds (and the sanitizer's) check the headers' includes and leave the inline
#   calls to the plain GCC build.
# - quillfen_<layer>_links_alone links the layer whole into a program of nothing else: an upward
#   call from a source file does not link.
# - quillfen_check_includes reads every #include of every layer before any layer compiles: a ../
#   path (which the compiler resolves beside the file, past the roots), angle brackets around the
#   program's own headers and a Qt module the layer does not link.

# The inline functions' calls are checked by GCC builds, but the sanitizer's and the fuzzers':
# the plain build already holds them, and those flags make every kept function dearer.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND NOT QUILLFEN_SANITIZE AND NOT QUILLFEN_FUZZ)
  set(QUILLFEN_HEADER_CALLS ON)
else()
  set(QUILLFEN_HEADER_CALLS OFF)
endif()

# quillfen_include_root(TARGET FOLDER SEES FOLDERS... QT MODULES...): TARGET's include root, with
# FOLDER and the FOLDERS below it, its headers compiled on their own as above, and FOLDER's line
# for the include check.
function(quillfen_include_root target folder)
  cmake_parse_arguments(PARSE_ARGV 2 root "" "" "SEES;QT")
  set(dir ${PROJECT_BINARY_DIR}/include-roots/${folder})
  file(REMOVE_RECURSE ${dir})
  file(MAKE_DIRECTORY ${dir})
  foreach(seen IN LISTS root_SEES ITEMS ${folder})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${seen} ${dir}/${seen} SYMBOLIC)
  endforeach()
  target_include_directories(${target} PUBLIC ${dir})

  set(modules)
  foreach(module IN LISTS root_QT)
    list(APPEND modules Qt${module})
  endforeach()
  set(seen ${root_SEES} ${folder})
  list(JOIN seen "," seen_list)
  list(JOIN modules "," module_list)
  set_property(GLOBAL APPEND PROPERTY quillfen_include_rules
    "${folder}=${seen_list}:${module_list}")

  # Each header on its own, in the layer.
  file(GLOB headers CONFIGURE_DEPENDS RELATIVE ${PROJECT_SOURCE_DIR}/${folder}
       ${PROJECT_SOURCE_DIR}/${folder}/*.h)
  set(units)
  foreach(header IN LISTS headers)
    string(REGEX REPLACE "\\.h$" ".cpp" unit ${header})
    set(unit ${PROJECT_BINARY_DIR}/header-units/${folder}/${unit})
    file(CONFIGURE OUTPUT ${unit} CONTENT "#include \"${folder}/${header}\"\n")
    list(APPEND units ${unit})
  endforeach()
  # A removed header's unit goes with it.
  file(GLOB stale ${PROJECT_BINARY_DIR}/header-units/${folder}/*.cpp)
  list(REMOVE_ITEM stale ${units})
  if(stale)
    file(REMOVE ${stale})
  endif()
  if(NOT units)
    return()
  endif()
  add_library(${target}_headers OBJECT ${units})
  set_target_properties(${target}_headers PROPERTIES AUTOMOC OFF)
  target_link_libraries(${target}_headers PRIVATE ${target})
  # The defines the layer's own sources get (PRIVATE ones too): a header may test them.
  target_compile_definitions(${target}_headers PRIVATE
    $<TARGET_PROPERTY:${target},COMPILE_DEFINITIONS>)
  # These objects are only read, never run: no optimisation and no debug information, which
  # makes them three times cheaper (Boost.Beast's headers take seconds each); nor the
  # fortified calls that would warn without optimisation.
  target_compile_options(${target}_headers PRIVATE -O0 -g0 -U_FORTIFY_SOURCE)
  if(QUILLFEN_HEADER_CALLS)
    target_compile_options(${target}_headers PRIVATE -fkeep-inline-functions)
  endif()
  set_property(GLOBAL PROPERTY quillfen_layer_target_${folder} ${target})
  set_property(GLOBAL PROPERTY quillfen_layer_sees_${folder} ${root_SEES})
endfunction()

# quillfen_layer(NAME SEES FOLDERS... QT MODULES...): the library quillfen_NAME from NAME/, its
# include root, and quillfen_NAME_links_alone: the layer linked whole into a program of nothing
# else, so that a call to a layer above it does not link.
function(quillfen_layer name)
  add_library(quillfen_${name} STATIC)
  add_executable(quillfen_${name}_links_alone ${PROJECT_SOURCE_DIR}/tools/LinksAlone.cpp)
  target_link_libraries(quillfen_${name}_links_alone PRIVATE
    "$<LINK_LIBRARY:WHOLE_ARCHIVE,quillfen_${name}>")
  quillfen_include_root(quillfen_${name} ${name} ${ARGN})
  add_dependencies(quillfen_${name} quillfen_include_check)
endfunction()

# quillfen_qtcore_dir(OUT): QtCore's own header folder; its parent holds every Qt module's.
function(quillfen_qtcore_dir out)
  get_target_property(qt_core_includes Qt6::Core INTERFACE_INCLUDE_DIRECTORIES)
  foreach(dir IN LISTS qt_core_includes)
    if(dir MATCHES "/QtCore$")
      set(${out} "${dir}" PARENT_SCOPE)
      return()
    endif()
  endforeach()
  message(FATAL_ERROR "QtCore's header folder not found among ${qt_core_includes}")
endfunction()

# quillfen_include_check: every layer's includes read against the rules gathered above, before
# any layer compiles; OUTSIDE: the top folders that hold sources but are not layers.
function(quillfen_add_include_check)
  cmake_parse_arguments(PARSE_ARGV 0 check "" "" "OUTSIDE")
  get_property(rules GLOBAL PROPERTY quillfen_include_rules)
  set(sources)
  foreach(rule IN LISTS rules)
    string(REGEX REPLACE "=.*" "" folder "${rule}")
    file(GLOB_RECURSE layer_sources CONFIGURE_DEPENDS
         ${PROJECT_SOURCE_DIR}/${folder}/*.h ${PROJECT_SOURCE_DIR}/${folder}/*.cpp)
    list(APPEND sources ${layer_sources})
  endforeach()
  quillfen_qtcore_dir(qt_core_dir)
  list(JOIN check_OUTSIDE "," outside)
  set(stamp ${PROJECT_BINARY_DIR}/include-check.stamp)
  add_custom_command(OUTPUT ${stamp}
    COMMAND quillfen_check_includes ${PROJECT_SOURCE_DIR} ${qt_core_dir} ${stamp} ${outside}
            ${rules}
    DEPENDS quillfen_check_includes ${sources}
    COMMENT "Checking the layers' #include lines"
    VERBATIM)
  add_custom_target(quillfen_include_check ALL DEPENDS ${stamp})

  # The calls of the headers' inline functions, per layer, against what the layer and those below
  # it define.
  if(NOT QUILLFEN_HEADER_CALLS)
    return()
  endif()
  foreach(rule IN LISTS rules)
    string(REGEX REPLACE "=.*" "" folder "${rule}")
    get_property(target GLOBAL PROPERTY quillfen_layer_target_${folder})
    get_property(sees GLOBAL PROPERTY quillfen_layer_sees_${folder})
    if(NOT TARGET ${target}_headers)
      continue()
    endif()
    set(objects "$<TARGET_OBJECTS:${target}_headers>")
    set(libraries "$<TARGET_FILE:${target}>")
    # Make (a package build's generator) needs the targets too, not only their files.
    set(builds ${target} ${target}_headers)
    foreach(seen IN LISTS sees)
      get_property(below GLOBAL PROPERTY quillfen_layer_target_${seen})
      list(APPEND libraries "$<TARGET_FILE:${below}>")
      list(APPEND builds ${below})
      if(TARGET ${below}_headers)
        list(APPEND objects "$<TARGET_OBJECTS:${below}_headers>")
        list(APPEND builds ${below}_headers)
      endif()
    endforeach()
    set(calls_stamp ${PROJECT_BINARY_DIR}/header-calls-${folder}.stamp)
    add_custom_command(OUTPUT ${calls_stamp}
      COMMAND ${CMAKE_COMMAND} -DNM=${CMAKE_NM} -DLAYER=${folder}
              "-DOWN=$<TARGET_OBJECTS:${target}_headers>" "-DOBJECTS=${objects}"
              "-DLIBRARIES=${libraries}" -DSTAMP=${calls_stamp}
              -P ${PROJECT_SOURCE_DIR}/cmake/CheckHeaderCalls.cmake
      DEPENDS ${objects} ${libraries} ${PROJECT_SOURCE_DIR}/cmake/CheckHeaderCalls.cmake
      COMMENT "Checking the calls of ${folder}/'s inline functions"
      VERBATIM)
    add_custom_target(quillfen_header_calls_${folder} ALL DEPENDS ${calls_stamp})
    add_dependencies(quillfen_header_calls_${folder} ${builds})
  endforeach()
endfunction()
