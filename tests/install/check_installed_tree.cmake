# Installs BUILD_DIR into a fresh prefix outside the build and source trees and checks what a
# recording server's build meets there: the files, that nothing of them leads back into the trees
# they came from, a tiny host built through find_package(devhost) and through pkg-config and run,
# and the installed devhostctl finding the installed plugin folder by itself.

execute_process(COMMAND mktemp -d /tmp/devhost-install-XXXXXX OUTPUT_VARIABLE work OUTPUT_STRIP_TRAILING_WHITESPACE
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR work STREQUAL "")
  message(FATAL_ERROR "cannot make a temporary folder")
endif()
set(prefix ${work}/prefix)
set(plugins ${prefix}/${LIBDIR}/devhost/plugins)

macro(fail problem)
  file(REMOVE_RECURSE ${work})
  message(FATAL_ERROR "${problem}")
endmacro()

# Runs a command; fails with its output unless it exits 0. Its standard output lands in `out`, its
# standard error in `err`.
macro(run)
  execute_process(COMMAND ${ARGN} OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    fail("'${ARGN}' failed (${rc}):\n${out}${err}")
  endif()
endmacro()

run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})

set(expected
  ${LIBDIR}/libdevhost.so
  ${LIBDIR}/devhost/plugins/panodrv.so ${LIBDIR}/devhost/plugins/scanprobe.so ${LIBDIR}/devhost/plugins/webproto.so
  ${LIBDIR}/devhost/plugins/deployment.json
  ${BINDIR}/devhostctl
  ${INCLUDEDIR}/devhost/devhost/plugin_man.h ${INCLUDEDIR}/devhost/devhost/network_camera.h
  ${INCLUDEDIR}/devhost/devhost/deployment_client.h
  ${LIBDIR}/cmake/devhost/devhostConfig.cmake ${LIBDIR}/cmake/devhost/devhostConfigVersion.cmake
  ${LIBDIR}/pkgconfig/devhost.pc)
foreach(file IN LISTS expected)
  if(NOT EXISTS ${prefix}/${file})
    fail("the installed tree lacks ${file}")
  endif()
endforeach()

# Nothing installed may lead back into the trees it came from: no search path of a library or a
# program, no path in a package description.
file(GLOB_RECURSE installed LIST_DIRECTORIES false ${prefix}/*)
foreach(file IN LISTS installed)
  if(file MATCHES "\\.(cmake|pc|json|h)$")
    file(READ ${file} text)
  else()
    execute_process(COMMAND readelf -d ${file} OUTPUT_VARIABLE text ERROR_QUIET RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      fail("readelf cannot read ${file}")
    endif()
    string(REGEX MATCHALL "\\((RPATH|RUNPATH)\\)[^\n]*" text "${text}")
  endif()
  foreach(tree ${BUILD_DIR} ${SOURCE_DIR})
    string(FIND "${text}" "${tree}" at)
    if(NOT at EQUAL -1)
      fail("${file} refers to ${tree}:\n${text}")
    endif()
  endforeach()
endforeach()

# The tiny host, built against the prefix alone; a sanitized build's library needs the host built
# with the same sanitizers.
set(flags "")
if(SANITIZE)
  set(flags "-fsanitize=${SANITIZE}")
endif()
set(ENV{PKG_CONFIG_PATH} ${prefix}/${LIBDIR}/pkgconfig)
run(${CMAKE_COMMAND} -S ${HOST_SOURCE} -B ${work}/host -G ${GENERATOR} -DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM}
  -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_PREFIX_PATH=${prefix} "-DCMAKE_CXX_FLAGS=${flags}"
  "-DCMAKE_EXE_LINKER_FLAGS=${flags}")
run(${CMAKE_COMMAND} --build ${work}/host -j 2)
foreach(host tiny_host_cmake tiny_host_pkgconfig)
  run(${work}/host/${host})
  foreach(line "plugins 3, GetVersion 0 200 {\"version\":\"1.0.0.0\"}\n" "model Grandeye Halocam\n"
               "model Grandeye Evolution\n" "camera Grandeye Evolution at 127.0.0.1\n")
    string(FIND "${out}" "${line}" at)
    if(at EQUAL -1)
      fail("${host} did not print '${line}':\n${out}${err}")
    endif()
  endforeach()
  # The settings beside the plugins were found.
  if(err MATCHES "deployment settings")
    fail("${host} found no deployment settings in ${plugins}:\n${err}")
  endif()
endforeach()

# The installed devhostctl finds the installed plugin folder by itself.
run(${prefix}/${BINDIR}/devhostctl plugins)
foreach(plugin panodrv scanprobe webproto)
  string(FIND "${out}" " ${plugins}/${plugin}.so\n" at)
  if(at EQUAL -1)
    fail("the installed devhostctl did not load ${plugins}/${plugin}.so:\n${out}${err}")
  endif()
endforeach()
run(${prefix}/${BINDIR}/devhostctl models --vendor Grandeye)
if(NOT out MATCHES "models: 3\n")
  fail("the installed devhostctl did not list the three Grandeye models:\n${out}${err}")
endif()

file(REMOVE_RECURSE ${work})
