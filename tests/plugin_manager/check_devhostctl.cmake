# Runs devhostctl with ARGS (a ;-list) and checks its exit status (EXPECT_RC) and that its
# combined output matches every regular expression of EXPECT (a ;-list).
execute_process(COMMAND ${DEVHOSTCTL} ${ARGS} OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
set(all "${out}${err}")
if(NOT rc EQUAL EXPECT_RC)
  message(FATAL_ERROR "devhostctl ${ARGS}: exit ${rc}, expected ${EXPECT_RC}\n${all}")
endif()
foreach(pattern IN LISTS EXPECT)
  if(NOT all MATCHES "${pattern}")
    message(FATAL_ERROR "devhostctl ${ARGS}: output lacks '${pattern}'\n${all}")
  endif()
endforeach()
