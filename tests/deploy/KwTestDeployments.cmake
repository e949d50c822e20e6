# Deployments of the native tests: jars and a class folder that a server is
# deployed from, off the class path (none of them is in the fixtures jar or on
# the tests' class path). Included by tests/CMakeLists.txt, which hands
# KW_TEST_DEPLOY_DEFINITIONS to the suites and makes them depend on
# KW_TEST_DEPLOY_TARGETS.
#
#   KW_TEST_DEPLOY_V1_JAR, KW_TEST_DEPLOY_V2_JAR  configuration kwtest-deploy,
#       versions "1" and "2" of the same classes (kwtest.deploy.*)
#   KW_TEST_DEPLOY_FOLDER  the same as a class folder, version "folder" (also
#       as a jar, KW_TEST_DEPLOY_FOLDER_JAR, from which the folder is unpacked)
#   KW_TEST_DEPLOY_OTHER_CONFIGURATION_JAR  configuration kwtest-deploy-other only
#   KW_TEST_DEPLOY_FAILING_INIT_JAR  kwtest-deploy, whose service failingInit
#       refuses to initialise
#   KW_TEST_DEPLOY_MISSING_CLASS_JAR  kwtest-deploy, naming a class it lacks
#   KW_TEST_DEPLOY_NOT_A_JAR  a text file named as a jar
set(_kw_deploy_source ${CMAKE_CURRENT_LIST_DIR})
set(_kw_deploy_binary ${PROJECT_BINARY_DIR}/tests/deploy)
set(KW_TEST_DEPLOY_TARGETS)
set(KW_TEST_DEPLOY_DEFINITIONS)

# The context-loader service, the same source for the class path and the
# deployments, in a package of each's own.
set(KW_CONTEXT_LOADER_PACKAGE kwtest.deploy)
configure_file(${_kw_deploy_source}/ContextLoaderService.java.in
  ${_kw_deploy_binary}/sources/kwtest/deploy/ContextLoaderService.java @ONLY)
set(KW_CONTEXT_LOADER_PACKAGE kwtest.servers)
configure_file(${_kw_deploy_source}/ContextLoaderService.java.in
  ${_kw_deploy_binary}/sources/kwtest/servers/ContextLoaderService.java @ONLY)
# For the fixtures jar.
set(KW_TEST_CLASS_PATH_CONTEXT_LOADER_SOURCE
  ${_kw_deploy_binary}/sources/kwtest/servers/ContextLoaderService.java)

# kw_add_test_deployment(<name> <definition> [SOURCES <java>...] [CONFIGURATIONS <properties>...])
# Builds <name>.jar and names it to the suites as <definition>.
function(kw_add_test_deployment name definition)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "" "SOURCES;CONFIGURATIONS")
  add_jar(${name}
    SOURCES ${arg_SOURCES}
    RESOURCES NAMESPACE META-INF/kwserver ${arg_CONFIGURATIONS}
    INCLUDE_JARS KwDeploymentServer
    OUTPUT_DIR ${_kw_deploy_binary})
  get_target_property(jar ${name} JAR_FILE)
  set(${definition} ${jar} PARENT_SCOPE)
  set(KW_TEST_DEPLOY_TARGETS ${KW_TEST_DEPLOY_TARGETS} ${name} PARENT_SCOPE)
  set(KW_TEST_DEPLOY_DEFINITIONS ${KW_TEST_DEPLOY_DEFINITIONS} "${definition}=\"${jar}\"" PARENT_SCOPE)
endfunction()

# The versions: VersionService made once per version; the other classes are
# the same source in each.
file(GLOB _kw_versioned_sources CONFIGURE_DEPENDS ${_kw_deploy_source}/versioned/kwtest/deploy/*.java)
foreach(version 1 2 folder)
  set(KW_DEPLOY_VERSION ${version})
  set(version_source ${_kw_deploy_binary}/sources/v${version}/kwtest/deploy/VersionService.java)
  configure_file(${_kw_deploy_source}/versioned/kwtest/deploy/VersionService.java.in ${version_source} @ONLY)
  if(version STREQUAL "folder")
    set(name kwtest-deploy-folder)
    set(definition KW_TEST_DEPLOY_FOLDER_JAR)
  else()
    set(name kwtest-deploy-v${version})
    set(definition KW_TEST_DEPLOY_V${version}_JAR)
  endif()
  kw_add_test_deployment(${name} ${definition}
    SOURCES ${version_source} ${_kw_versioned_sources}
            ${_kw_deploy_binary}/sources/kwtest/deploy/ContextLoaderService.java
    CONFIGURATIONS ${_kw_deploy_source}/versioned/kwtest-deploy.properties)
endforeach()

# The class folder kwtest-deploy-classes: the folder version's jar, unpacked.
set(KW_TEST_DEPLOY_FOLDER ${_kw_deploy_binary}/kwtest-deploy-classes)
add_custom_command(OUTPUT ${_kw_deploy_binary}/kwtest-deploy-classes.unpacked
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${KW_TEST_DEPLOY_FOLDER}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${KW_TEST_DEPLOY_FOLDER}
  COMMAND ${CMAKE_COMMAND} -E chdir ${KW_TEST_DEPLOY_FOLDER} ${CMAKE_COMMAND} -E tar xf ${KW_TEST_DEPLOY_FOLDER_JAR}
  COMMAND ${CMAKE_COMMAND} -E touch ${_kw_deploy_binary}/kwtest-deploy-classes.unpacked
  DEPENDS ${KW_TEST_DEPLOY_FOLDER_JAR} kwtest-deploy-folder
  COMMENT "Unpacking kwtest-deploy-folder.jar into the class folder kwtest-deploy-classes"
  VERBATIM)
add_custom_target(kwtest-deploy-classes DEPENDS ${_kw_deploy_binary}/kwtest-deploy-classes.unpacked)
list(APPEND KW_TEST_DEPLOY_TARGETS kwtest-deploy-classes)
list(APPEND KW_TEST_DEPLOY_DEFINITIONS "KW_TEST_DEPLOY_FOLDER=\"${KW_TEST_DEPLOY_FOLDER}\"")

kw_add_test_deployment(kwtest-deploy-other-configuration KW_TEST_DEPLOY_OTHER_CONFIGURATION_JAR
  CONFIGURATIONS ${_kw_deploy_source}/other/kwtest-deploy-other.properties)
file(GLOB _kw_failing_init_sources CONFIGURE_DEPENDS
  ${_kw_deploy_source}/failing-init/kwtest/deploy/failing/*.java)
kw_add_test_deployment(kwtest-deploy-failing-init KW_TEST_DEPLOY_FAILING_INIT_JAR
  SOURCES ${_kw_failing_init_sources}
  CONFIGURATIONS ${_kw_deploy_source}/failing-init/kwtest-deploy.properties)
kw_add_test_deployment(kwtest-deploy-missing-class KW_TEST_DEPLOY_MISSING_CLASS_JAR
  CONFIGURATIONS ${_kw_deploy_source}/missing-class/kwtest-deploy.properties)

set(KW_TEST_DEPLOY_NOT_A_JAR ${_kw_deploy_binary}/kwtest-deploy-not-a-jar.jar)
configure_file(${_kw_deploy_source}/not-a-jar.txt ${KW_TEST_DEPLOY_NOT_A_JAR} COPYONLY)
list(APPEND KW_TEST_DEPLOY_DEFINITIONS "KW_TEST_DEPLOY_NOT_A_JAR=\"${KW_TEST_DEPLOY_NOT_A_JAR}\"")
