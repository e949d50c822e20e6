# What `cmake --install` places: the headers, the libraries, the jar and its
# Javadoc, kwinvoke, a CMake package and pkg-config files. Both packages name
# the JDK found at configure time (its JNI headers and libjvm), as the
# libraries' run path does: an installation serves hosts built against that JDK.
include(CMakePackageConfigHelpers)

# The JDK's home, for the packages' own description: the folder above its
# JNI headers, whichever way the JDK was found.
get_filename_component(KW_JAVA_HOME "${JAVA_INCLUDE_PATH}" DIRECTORY)

set(KW_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/KwJniServer)
set(KW_INSTALL_DATADIR ${CMAKE_INSTALL_DATADIR}/KwJniServer)
set(KW_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/KwJniServer)
set(KW_INSTALL_PKGCONFIGDIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# The public headers, those of the classes a host uses and what they need;
# the internal helpers' headers stay in the source tree, and no public header
# includes one. They include each other by bare name, and hosts include them
# by bare name or as <KwJniServer/...> (both folders are exported).
# scripts/check-package.sh checks the installed set.
set(KW_PUBLIC_HEADERS
  # definitions and the foundation
  KwJniServerDefs.h KwJniServer.h KwPool.h KwStringUtil.h KwCloneable.h KwHashable.h
  KwHashtable.h KwHashtableEntry.h
  # the VM host
  KwJvm.h KwEnv.h KwJniUtil.h KwLocalRef.h KwGlobalRef.h KwJdk11InitArgs.h KwMessagePieces.h
  # the exceptions and wrapped throwables
  KwServerException.h KwServerJniSupportException.h KwServerIllegalArgumentException.h
  KwServerTimeoutException.h
  KwServerJniClassCastException.h KwJavaException.h KwTypedJavaException.h
  KwServerJavaException.h KwServerJavaRuntimeException.h KwLocalServerJavaException.h
  KwLocalServerJavaRuntimeException.h KwServiceJavaException.h KwServiceJavaRuntimeException.h
  KwServiceSessionJavaException.h KwServiceSessionJavaRuntimeException.h KwWrappedThrowable.h
  KwWrappedExceptionSupport.h KwExceptionReport.h
  # the parts of a Java failure, which the string-data server throws in the host's frame,
  # and the list of the typed Java exceptions it throws them as
  KwJavaFailure.h KwJavaExceptionTable.h
  # the wrappers and identifiers
  KwJavaObject.h KwUID.h KwServerId.h KwServiceId.h
  # the servers
  KwInvocationJniServer.h KwInvocationStringDataServer.h KwTimeLimit.h
  KwMonitoredInvocationJniServer.h
  KwMonitoredInvocationStringDataServer.h)
list(TRANSFORM KW_PUBLIC_HEADERS PREPEND ${PROJECT_SOURCE_DIR}/jni/)
install(FILES ${KW_PUBLIC_HEADERS} DESTINATION ${KW_INSTALL_INCLUDEDIR})
# The C interface's one header, <KwJniServer/kwjni.h>.
install(FILES ${PROJECT_SOURCE_DIR}/capi/include/KwJniServer/kwjni.h
  DESTINATION ${KW_INSTALL_INCLUDEDIR})

# The libraries keep their run path to libjvm (INSTALL_RPATH).
install(TARGETS ${KW_LIBRARIES} KwJni11Invocation EXPORT KwJniServerTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})

install_jar(KwDeploymentServer DESTINATION ${KW_INSTALL_DATADIR})
install(DIRECTORY ${KW_JAVADOC_DIR}/ DESTINATION ${KW_INSTALL_DATADIR}/javadoc)
get_filename_component(KW_DEPLOYMENT_SERVER_JAR_NAME "${KW_DEPLOYMENT_SERVER_JAR}" NAME)

# kwinvoke finds its libraries relative to itself, and the jar at
# <bin>/../share/KwJniServer/. The installed one is a build of its own with
# that run path built in: a run path that the install rewrites is padded with
# empty entries, which the loader reads as the current directory.
if(TARGET kwinvoke)
  file(RELATIVE_PATH _kw_bin_to_lib ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})
  kw_add_kwinvoke(kwinvoke_installed)
  set_target_properties(kwinvoke_installed PROPERTIES
    OUTPUT_NAME kwinvoke
    RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/tools/installed
    INSTALL_RPATH "$ORIGIN/${_kw_bin_to_lib};${KW_JVM_LIBRARY_DIR}"
    BUILD_WITH_INSTALL_RPATH ON)
  install(TARGETS kwinvoke_installed RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  # The jar's class-data-sharing archive, made by the installed kwinvoke from
  # the installed jar (an archive serves only the jar path it was made with).
  # Under DESTDIR that path would be the staging folder's: none is made.
  install(CODE "
    if(\"\$ENV{DESTDIR}\" STREQUAL \"\")
      set(KWINVOKE \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/kwinvoke\")
      set(ARCHIVE \"\${CMAKE_INSTALL_PREFIX}/${KW_INSTALL_DATADIR}/KwDeploymentServer.jsa\")
      message(STATUS \"Making: \${ARCHIVE}\")
      include(\"${PROJECT_SOURCE_DIR}/cmake/KwClassArchive.cmake\")
      if(EXISTS \"\${ARCHIVE}\")
        list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${ARCHIVE}\")
      endif()
    else()
      message(STATUS \"DESTDIR is set: no class-data-sharing archive made\")
    endif()")
endif()

# --- CMake package: find_package(KwJniServer CONFIG) -------------------------
install(EXPORT KwJniServerTargets
  NAMESPACE KwJniServer::
  FILE KwJniServerTargets.cmake
  DESTINATION ${KW_INSTALL_CMAKEDIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/KwJniServerConfig.cmake.in
  ${PROJECT_BINARY_DIR}/cmake/KwJniServerConfig.cmake
  INSTALL_DESTINATION ${KW_INSTALL_CMAKEDIR}
  PATH_VARS KW_INSTALL_DATADIR)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/cmake/KwJniServerConfigVersion.cmake
  VERSION ${PROJECT_VERSION}
  COMPATIBILITY ${KW_PACKAGE_COMPATIBILITY})
install(FILES
  ${PROJECT_BINARY_DIR}/cmake/KwJniServerConfig.cmake
  ${PROJECT_BINARY_DIR}/cmake/KwJniServerConfigVersion.cmake
  DESTINATION ${KW_INSTALL_CMAKEDIR})

# --- pkg-config: KwJniServer-jdk12, KwJniServer-jdk11 ------------------------
# The prefix is found from the .pc file's own folder, so that the files stay
# right under `cmake --install --prefix` and when the tree is moved.
file(RELATIVE_PATH KW_PC_PREFIX_FROM_PCFILEDIR
  ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" KW_PC_PREFIX_FROM_PCFILEDIR "${KW_PC_PREFIX_FROM_PCFILEDIR}")
set(KW_PC_JNI_CFLAGS ${JNI_INCLUDE_DIRS})
list(REMOVE_DUPLICATES KW_PC_JNI_CFLAGS)
list(TRANSFORM KW_PC_JNI_CFLAGS PREPEND "-I")
list(JOIN KW_PC_JNI_CFLAGS " " KW_PC_JNI_CFLAGS)
foreach(level 12 11)
  set(KW_PC_LEVEL ${level})
  set(KW_PC_LIBRARY KwJniServer_${KW_PLATFORM}_jdk${level})
  if(level EQUAL 11)
    # Current VMs refuse a JNI 1.1 block: the 1.1 invocation interface stands
    # in for libjvm's, and must stay on the link line although the host calls
    # none of its functions.
    set(KW_PC_INVOCATION_LIBS "-Wl,--push-state,--no-as-needed -lKwJni11Invocation -Wl,--pop-state ")
  else()
    set(KW_PC_INVOCATION_LIBS "")
  endif()
  configure_file(${CMAKE_CURRENT_LIST_DIR}/KwJniServer.pc.in
    ${PROJECT_BINARY_DIR}/pkgconfig/KwJniServer-jdk${level}.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/pkgconfig/KwJniServer-jdk${level}.pc
    DESTINATION ${KW_INSTALL_PKGCONFIGDIR})
endforeach()

# --- Python: the kwjniserver package -----------------------------------------
# Under <datadir>/KwJniServer/python, importable with that folder on
# PYTHONPATH. It finds the library and the jar through _layout.py, their paths
# relative to the package, so that they stay right under
# `cmake --install --prefix` and when the tree is moved.
set(KW_INSTALL_PYTHONDIR ${KW_INSTALL_DATADIR}/python)
file(RELATIVE_PATH KW_PY_LIBRARY /prefix/${KW_INSTALL_PYTHONDIR}/kwjniserver
  /prefix/${CMAKE_INSTALL_LIBDIR}/lib${KW_LIBRARY_JDK12}.so)
file(RELATIVE_PATH KW_PY_JAR /prefix/${KW_INSTALL_PYTHONDIR}/kwjniserver
  /prefix/${KW_INSTALL_DATADIR}/${KW_DEPLOYMENT_SERVER_JAR_NAME})
file(WRITE ${PROJECT_BINARY_DIR}/python/_layout.py
  "# Written by the installation: the library and the jar, relative to this folder.\n"
  "LIBRARY = \"${KW_PY_LIBRARY}\"\n"
  "JAR = \"${KW_PY_JAR}\"\n")
install(DIRECTORY ${PROJECT_SOURCE_DIR}/python/kwjniserver DESTINATION ${KW_INSTALL_PYTHONDIR}
  FILES_MATCHING PATTERN "*.py" PATTERN "__pycache__" EXCLUDE)
install(FILES ${PROJECT_BINARY_DIR}/python/_layout.py
  DESTINATION ${KW_INSTALL_PYTHONDIR}/kwjniserver)
