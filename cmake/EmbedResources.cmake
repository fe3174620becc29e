# devhost_embed_resources(<target> <TYPE> <id> <file> [<TYPE> <id> <file> ...])
#
# Carries the given files inside <target> as resources that platform::findResource() finds by
# the target's own module handle, id and type name. The bytes are compiled into a generated
# source of the target at build time (re-generated whenever a file changes), so the shipped
# library needs nothing beside itself. Call it at most once per target.
set(DEVHOST_EMBED_GENERATOR ${CMAKE_CURRENT_LIST_DIR}/EmbedResourcesGenerate.cmake)

function(devhost_embed_resources target)
  if(NOT TARGET ${target})
    message(FATAL_ERROR "devhost_embed_resources: no target '${target}'")
  endif()
  get_target_property(_done ${target} DEVHOST_EMBEDDED_RESOURCES)
  if(_done)
    message(FATAL_ERROR "devhost_embed_resources: '${target}' already has its resources")
  endif()
  set(_args ${ARGN})
  list(LENGTH _args _n)
  math(EXPR _rest "${_n} % 3")
  if(_n EQUAL 0 OR NOT _rest EQUAL 0)
    message(FATAL_ERROR "devhost_embed_resources(${target}): expected TYPE ID FILE triples")
  endif()

  set(_manifest "")
  set(_files "")
  set(_seen "")
  while(_args)
    list(POP_FRONT _args _type _id _file)
    if(NOT _type MATCHES "^[A-Za-z0-9_]+$")
      message(FATAL_ERROR "devhost_embed_resources(${target}): bad type name '${_type}'")
    endif()
    if(NOT _id MATCHES "^[0-9]+$" OR _id GREATER 65535)
      message(FATAL_ERROR "devhost_embed_resources(${target}): bad id '${_id}' (0 to 65535)")
    endif()
    get_filename_component(_file "${_file}" ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    if(NOT EXISTS "${_file}" OR IS_DIRECTORY "${_file}")
      message(FATAL_ERROR "devhost_embed_resources(${target}): no file '${_file}'")
    endif()
    # Type names compare without regard to case, ids as numbers.
    string(TOUPPER "${_type}" _key)
    math(EXPR _idnum "${_id}")
    set(_key "${_key}/${_idnum}")
    if(_key IN_LIST _seen)
      message(FATAL_ERROR "devhost_embed_resources(${target}): ${_type} ${_id} given twice")
    endif()
    list(APPEND _seen "${_key}")
    string(APPEND _manifest "list(APPEND RESOURCES [==[${_type}]==] ${_idnum} [==[${_file}]==])\n")
    list(APPEND _files "${_file}")
  endwhile()

  set(_dir ${CMAKE_CURRENT_BINARY_DIR}/${target}_resources)
  set(_list ${_dir}/manifest.cmake)
  set(_out ${_dir}/embedded_resources.cpp)
  # Rewritten only when the list changes, so an unchanged list triggers no rebuild.
  file(CONFIGURE OUTPUT ${_list} CONTENT "${_manifest}" @ONLY)
  add_custom_command(OUTPUT ${_out}
    COMMAND ${CMAKE_COMMAND} -DMANIFEST=${_list} -DOUTPUT=${_out} -P ${DEVHOST_EMBED_GENERATOR}
    DEPENDS ${_list} ${_files} ${DEVHOST_EMBED_GENERATOR}
    COMMENT "Embedding resources of ${target}"
    VERBATIM)
  target_sources(${target} PRIVATE ${_out})
  target_link_libraries(${target} PRIVATE devhost_platform)
  set_target_properties(${target} PROPERTIES DEVHOST_EMBEDDED_RESOURCES ON)
endfunction()
