# Configures the release preset into BINARY and fails unless the program's sources are compiled
# without the automation mode there.
execute_process(COMMAND ${CMAKE_COMMAND} --preset release -B ${BINARY}
  WORKING_DIRECTORY ${SOURCE} RESULT_VARIABLE result OUTPUT_QUIET ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "configuring the release preset failed: ${errors}")
endif()
file(READ ${BINARY}/compile_commands.json commands)
foreach(source src/shell/gtk/run_app.cpp src/shell/gtk/dialogs.cpp)
  string(REGEX MATCH "\"command\": \"[^\"]*-DLUMEN_NO_AUTOMATION[^\"]* -c [^\"]*${source}\"" found "${commands}")
  if(NOT found)
    message(FATAL_ERROR "the release preset compiles ${source} with the automation mode")
  endif()
endforeach()
# A release trusts only the update key it is configured with: no throwaway pair is made for it.
if(EXISTS ${BINARY}/update-keys)
  message(FATAL_ERROR "the release preset made a throwaway update signing key pair")
endif()
