# Every object of a fuzzing build carries libFuzzer's coverage instrumentation, so that the
# targets steer by the code they reach inside the libraries. The sanitizers themselves come from
# DEVHOST_SANITIZE (scripts/fuzz builds with address,undefined).
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "DEVHOST_BUILD_FUZZ needs clang (libFuzzer): configure with CXX=clang++ CC=clang")
endif()
add_compile_options(-fsanitize=fuzzer-no-link
  # Findings inside system headers that the project cannot mend, each named in the file.
  -fsanitize-ignorelist=${CMAKE_CURRENT_LIST_DIR}/sanitizer_ignorelist.txt)
