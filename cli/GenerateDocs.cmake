# Writes norvgps's manual page and bash completion from the built command itself.
# Usage: cmake -DNORVGPS=<path of norvgps> -DMAN_PAGE=<file> -DCOMPLETION=<file> -P GenerateDocs.cmake
foreach(request IN ITEMS "--man;${MAN_PAGE}" "--bash-completion;${COMPLETION}")
  list(GET request 0 option)
  list(GET request 1 output)
  execute_process(COMMAND ${NORVGPS} ${option} OUTPUT_FILE ${output}.new RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    file(REMOVE ${output}.new)
    message(FATAL_ERROR "${NORVGPS} ${option} failed: ${status}")
  endif()
  file(RENAME ${output}.new ${output})
endforeach()
