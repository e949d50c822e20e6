# How the tests run programs as a user would: with the VM's JNI checker on
# (-Xcheck:jni), whose complaints fail the test. The checker's complaints are
# listed once, in tests/jni-checker-output.txt, which scripts/check-package.sh
# reads too.
file(STRINGS "${PROJECT_SOURCE_DIR}/tests/jni-checker-output.txt" KW_JNI_CHECKER_OUTPUT
  LIMIT_COUNT 1)

# What the JNI checker may print as a process exits with its VM still running
# (a C host's VM lives as long as the process): the VM's periodic signal check
# can read the VM's own handler table while the exit destroys it, and report
# "Warning: SIGSEGV handler modified!" and a table of handlers that the exit
# cuts off. An expected output may allow it after the program's last line; it
# is no complaint about the program's JNI use.
set(KW_VM_EXIT_WARNING "(Warning: SIG[A-Z0-9]+ handler modified!\n.*)?")

# kw_add_program_test(<name> <expected output> [FAIL <|further failure text>]
#                     [TIMEOUT <seconds>] [ENVIRONMENT <entry>...]
#                     COMMAND <program> <argument>... | SHELL <script>)
# The output decides, and so does the exit status. COMMAND runs the program,
# after which the shell prints "exit status <N>": any status but 0 fails the
# test. SHELL runs a script that prints the statuses it means to show itself,
# for the expected output to name.
function(kw_add_program_test name expected)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "FAIL;TIMEOUT;SHELL" "ENVIRONMENT;COMMAND")
  set(fail "${KW_JNI_CHECKER_OUTPUT}|${KW_SANITIZER_REPORT}")
  if(arg_COMMAND)
    add_test(NAME ${name} COMMAND sh -c "\"$@\"; echo \"exit status $?\"" sh ${arg_COMMAND})
    string(APPEND fail "|exit status [1-9]")
  else()
    add_test(NAME ${name} COMMAND sh -c "${arg_SHELL}")
  endif()
  if(NOT arg_TIMEOUT)
    set(arg_TIMEOUT 60)
  endif()
  set(environment "JAVA_TOOL_OPTIONS=-Xcheck:jni" ${arg_ENVIRONMENT})
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "${environment}"
    PASS_REGULAR_EXPRESSION "${expected}"
    FAIL_REGULAR_EXPRESSION "${fail}${arg_FAIL}"
    TIMEOUT ${arg_TIMEOUT})
endfunction()
