# The identity of the JDK that makes a class-data-sharing archive. A VM maps
# an archive only when it was made by the same JDK build, on the same base
# archive (the JDK's own lib/server/classes*.jsa), and refuses any other
# without a word; a JDK update replaces both. So the build keeps these files'
# sizes and times in a stamp beside the archive, and remakes the archive when
# any of them changes, also to a time older than the archive's (a package
# manager gives files the package's time, not the update's). A JDK without a
# base archive is named by libjvm and its release file alone.
#
#   kw_add_class_archive(<target> <archive> <libjvm> <argument>...)
#     <target>, built by default, makes <archive> by add_custom_command(OUTPUT
#     <archive> <argument>...), again when the JDK of <libjvm> changes
#   cmake -DJVM=<libjvm> -DSTAMP=<stamp> -P KwJdkIdentity.cmake
#     rewrites <stamp> when it does not hold the JDK's identity (run at every
#     build, by the target <target>Jdk)
function(kw_add_class_archive target archive jvm)
  set(stamp ${archive}.jdk)
  add_custom_target(${target}Jdk
    COMMAND ${CMAKE_COMMAND} -DJVM=${jvm} -DSTAMP=${stamp} -P ${CMAKE_CURRENT_FUNCTION_LIST_FILE}
    BYPRODUCTS ${stamp}
    VERBATIM)
  add_custom_command(OUTPUT ${archive} ${ARGN} DEPENDS ${stamp} VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${archive})
  add_dependencies(${target} ${target}Jdk)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  file(REAL_PATH "${JVM}" _kw_jvm)
  get_filename_component(_kw_server_dir "${_kw_jvm}" DIRECTORY)
  get_filename_component(_kw_home "${_kw_server_dir}/../.." ABSOLUTE)
  file(GLOB _kw_base_archives "${_kw_server_dir}/*.jsa")
  set(_kw_identity "")
  foreach(_kw_file IN LISTS _kw_jvm _kw_base_archives ITEMS "${_kw_home}/release")
    if(EXISTS "${_kw_file}")
      file(SIZE "${_kw_file}" _kw_size)
      file(TIMESTAMP "${_kw_file}" _kw_time "%s.%f" UTC)
      string(APPEND _kw_identity "${_kw_file} ${_kw_size} ${_kw_time}\n")
    endif()
  endforeach()
  set(_kw_old "")
  if(EXISTS "${STAMP}")
    file(READ "${STAMP}" _kw_old)
  endif()
  if(NOT _kw_old STREQUAL _kw_identity)
    file(WRITE "${STAMP}" "${_kw_identity}")
  endif()
endif()
