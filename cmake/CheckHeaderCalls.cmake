# cmake -DNM=nm -DLAYER=strip -DOWN=objs -DOBJECTS=objs -DLIBRARIES=archives -DSTAMP=file -P ...
#
# OWN: the layer's headers compiled one by one with every inline function kept; OBJECTS: those
# and the layers' below; LIBRARIES: the archives of the layer and of the layers below. Fails when
# an inline function of the layer's headers calls (or takes) a symbol of the program, in
# namespace quillfen, that none of them defines: a call up the layers, declared by hand. Symbols
# of Qt, Boost and the standard library are the linker's business, not the layers'.
cmake_minimum_required(VERSION 3.25)

# The mangled names in namespace quillfen: functions, members (const or not), vtables, typeinfo.
set(program_symbol "^_Z(T[VIS])?N[KVr]*8quillfen")

function(symbols_of out)
  execute_process(COMMAND ${NM} ${ARGN} OUTPUT_VARIABLE listing RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${NM} ${ARGN} failed")
  endif()
  string(REGEX MATCHALL "[^\n]+" lines "${listing}")
  set(names)
  foreach(line IN LISTS lines)
    # posix format: NAME TYPE [VALUE SIZE]
    string(REGEX REPLACE " .*" "" name "${line}")
    if(name MATCHES "${program_symbol}")
      list(APPEND names ${name})
    endif()
  endforeach()
  set(${out} ${names} PARENT_SCOPE)
endfunction()

symbols_of(defined --defined-only --format=posix ${LIBRARIES} ${OBJECTS})
list(REMOVE_DUPLICATES defined)
set(breaches)
foreach(object IN LISTS OWN)
  symbols_of(wanted --undefined-only --format=posix ${object})
  foreach(name IN LISTS wanted)
    if(NOT name IN_LIST defined)
      execute_process(COMMAND c++filt ${name} OUTPUT_VARIABLE readable
                      OUTPUT_STRIP_TRAILING_WHITESPACE)
      get_filename_component(header ${object} NAME_WE)
      string(APPEND breaches "  ${LAYER}/${header}.h: ${readable}\n")
    endif()
  endforeach()
endforeach()
if(breaches)
  message(FATAL_ERROR "${LAYER}/'s headers call what only a layer above defines:\n${breaches}"
          "Move the call into a source file of a layer that may make it.")
endif()
file(WRITE ${STAMP} "${LAYER}: every call of its headers' inline functions stays in its layers\n")
