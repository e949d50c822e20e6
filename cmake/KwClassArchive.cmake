# Makes the class-data-sharing archive of the bundled jar beside it: one run
# of kwinvoke with -XX:ArchiveClassesAtExit, whose VM writes the classes the
# run loaded when it ends. Written under a temporary name and then renamed,
# since a VM that maps a cut archive may crash. A VM that cannot make one
# leaves none, and kwinvoke then runs without.
#   cmake -DKWINVOKE=<kwinvoke> -DARCHIVE=<folder of the jar>/KwDeploymentServer.jsa
#         -P KwClassArchive.cmake
# Also included by the installation's own step, with the same two variables.
unset(ENV{JAVA_TOOL_OPTIONS})
file(REMOVE "${ARCHIVE}" "${ARCHIVE}.part")
execute_process(
  COMMAND "${KWINVOKE}" "-J-XX:ArchiveClassesAtExit=${ARCHIVE}.part" "-J-Xlog:cds*=off" echo x
  RESULT_VARIABLE _kw_result
  OUTPUT_QUIET
  ERROR_VARIABLE _kw_errors)
if(_kw_result EQUAL 0 AND EXISTS "${ARCHIVE}.part")
  file(RENAME "${ARCHIVE}.part" "${ARCHIVE}")
else()
  file(REMOVE "${ARCHIVE}.part")
  message(STATUS "No class-data-sharing archive made (${_kw_result}): ${_kw_errors}")
endif()
