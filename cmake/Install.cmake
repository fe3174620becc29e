# What `cmake --install` puts under the prefix:
#   lib/libdevhost.so                     the plugin manager a host links
#   lib/devhost/plugins/                  the plugin folder a host hands to the manager: panodrv.so,
#                                         scanprobe.so, webproto.so and the settings deployment.json
#   include/devhost/                      the public headers (include root for hosts)
#   bin/devhostctl                        the example host; it finds the plugin folder from where it lies
#   lib/cmake/devhost/, lib/pkgconfig/    find_package(devhost) (target devhost::devhost) and pkg-config
# Both descriptions are relative to where they are installed, so a copied prefix keeps working.
include(CMakePackageConfigHelpers)

set(DEVHOST_INSTALL_INCLUDE_ROOT ${CMAKE_INSTALL_INCLUDEDIR}/devhost)
set(DEVHOST_INSTALL_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/devhost)
set(DEVHOST_INSTALL_PKGCONFIG_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

install(TARGETS devhost LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime)
install(TARGETS panodrv scanprobe webproto LIBRARY DESTINATION ${DEVHOST_INSTALL_PLUGIN_DIR} COMPONENT runtime)
install(FILES ${CMAKE_SOURCE_DIR}/devhost/resources/deployment.json DESTINATION ${DEVHOST_INSTALL_PLUGIN_DIR}
  COMPONENT runtime)
install(TARGETS devhostctl RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)

# The headers a host includes, and every header of this tree that they include in turn, each under
# the name it is included by. The list follows the headers: editing one configures again.
function(devhost_install_headers)
  set(todo "")
  foreach(header ${ARGN})
    get_filename_component(file ${header} NAME)
    list(APPEND todo devhost/${file})
  endforeach()
  file(GLOB common RELATIVE ${CMAKE_SOURCE_DIR} CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/common/*.h)
  list(APPEND todo ${common})
  set(done "")
  while(todo)
    list(POP_FRONT todo name)
    if(name IN_LIST done)
      continue()
    endif()
    set(path "")
    foreach(root ${CMAKE_SOURCE_DIR}/devhost/include ${CMAKE_SOURCE_DIR})
      if(path STREQUAL "" AND EXISTS ${root}/${name})
        set(path ${root}/${name})
      endif()
    endforeach()
    if(path STREQUAL "")
      message(FATAL_ERROR "the installed header ${name} is in no include folder")
    endif()
    list(APPEND done ${name})
    set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${path})
    get_filename_component(folder ${name} DIRECTORY)
    install(FILES ${path} DESTINATION ${DEVHOST_INSTALL_INCLUDE_ROOT}/${folder} COMPONENT development)
    file(STRINGS ${path} includes REGEX "^#include \"")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^#include \"([^\"]+)\".*" "\\1" included "${line}")
      list(APPEND todo ${included})
    endforeach()
  endwhile()
endfunction()
file(GLOB DEVHOST_PUBLIC_HEADERS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/devhost/include/devhost/*.h)
devhost_install_headers(${DEVHOST_PUBLIC_HEADERS} ${CMAKE_SOURCE_DIR}/devhost/deployment_client.h)

configure_package_config_file(${CMAKE_SOURCE_DIR}/cmake/devhostConfig.cmake.in
  ${CMAKE_BINARY_DIR}/package/devhostConfig.cmake INSTALL_DESTINATION ${DEVHOST_INSTALL_CMAKE_DIR}
  PATH_VARS CMAKE_INSTALL_LIBDIR DEVHOST_INSTALL_INCLUDE_ROOT DEVHOST_INSTALL_PLUGIN_DIR)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/package/devhostConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/package/devhostConfig.cmake ${CMAKE_BINARY_DIR}/package/devhostConfigVersion.cmake
  DESTINATION ${DEVHOST_INSTALL_CMAKE_DIR} COMPONENT development)

# pkg-config finds the prefix from where the file lies (${pcfiledir}).
foreach(dir CMAKE_INSTALL_LIBDIR DEVHOST_INSTALL_INCLUDE_ROOT DEVHOST_INSTALL_PLUGIN_DIR)
  if(IS_ABSOLUTE "${${dir}}")
    set(DEVHOST_PC_${dir} "${${dir}}")
  else()
    set(DEVHOST_PC_${dir} "\${prefix}/${${dir}}")
  endif()
endforeach()
if(IS_ABSOLUTE "${DEVHOST_INSTALL_PKGCONFIG_DIR}")
  set(DEVHOST_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
else()
  file(RELATIVE_PATH DEVHOST_PC_PREFIX /prefix/${DEVHOST_INSTALL_PKGCONFIG_DIR} /prefix)
  string(REGEX REPLACE "/$" "" DEVHOST_PC_PREFIX "${DEVHOST_PC_PREFIX}")
  set(DEVHOST_PC_PREFIX "\${pcfiledir}/${DEVHOST_PC_PREFIX}")
endif()
configure_file(${CMAKE_SOURCE_DIR}/cmake/devhost.pc.in ${CMAKE_BINARY_DIR}/package/devhost.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/package/devhost.pc DESTINATION ${DEVHOST_INSTALL_PKGCONFIG_DIR}
  COMPONENT development)
