# The sanitizer build (-DKW_SANITIZE=ON, meant for Clang): AddressSanitizer and
# UndefinedBehaviorSanitizer over everything built here. Every sanitizer option
# lives in this file; the programs carry their run-time options themselves, so
# they run the same under CTest and by hand (ASAN_OPTIONS and UBSAN_OPTIONS in
# the environment still override them).
option(KW_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)

# Output that fails a test whatever its own verdict, in any build: a sanitizer
# report (also from a process whose exit status the test does not judge).
set(KW_SANITIZER_REPORT "ERROR: [A-Za-z]+Sanitizer|WARNING: [A-Za-z]+Sanitizer|runtime error:")

if(KW_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined
    -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)

  # The VM faults on purpose (SIGSEGV for implicit null checks and safepoint
  # polls, SIGBUS and SIGFPE in places) and handles the faults itself, so the
  # sanitizer leaves those signals to it. The VM frees little of what it
  # allocates before the process ends, so leak checking runs only in programs
  # that load no VM.
  set(KW_ASAN_OPTIONS_VM
    "handle_segv=0:handle_sigbus=0:handle_sigfpe=0:allow_user_segv_handler=1:detect_leaks=0")
  set(KW_ASAN_OPTIONS_NO_VM "detect_leaks=1")
  set(KW_UBSAN_OPTIONS "halt_on_error=1:print_stacktrace=1")

  foreach(kind VM NO_VM)
    add_library(kw_sanitizer_options_${kind} OBJECT ${CMAKE_CURRENT_LIST_DIR}/KwSanitizerOptions.cpp)
    target_compile_options(kw_sanitizer_options_${kind} PRIVATE ${KW_WARNINGS})
    target_compile_definitions(kw_sanitizer_options_${kind} PRIVATE
      "KW_ASAN_OPTIONS=\"${KW_ASAN_OPTIONS_${kind}}\"" "KW_UBSAN_OPTIONS=\"${KW_UBSAN_OPTIONS}\"")
  endforeach()
endif()

# Gives every executable of the build its sanitizer options: those of a
# program that loads no VM where the target's KW_NO_VM property is true.
# Called once, after every folder has been added.
function(kw_add_sanitizer_options)
  if(NOT KW_SANITIZE)
    return()
  endif()
  set(folders ${PROJECT_SOURCE_DIR})
  while(folders)
    list(POP_FRONT folders folder)
    get_property(subfolders DIRECTORY ${folder} PROPERTY SUBDIRECTORIES)
    list(APPEND folders ${subfolders})
    get_property(targets DIRECTORY ${folder} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
      get_target_property(type ${target} TYPE)
      if(type STREQUAL "EXECUTABLE")
        get_target_property(no_vm ${target} KW_NO_VM)
        if(no_vm)
          target_link_libraries(${target} PRIVATE kw_sanitizer_options_NO_VM)
        else()
          target_link_libraries(${target} PRIVATE kw_sanitizer_options_VM)
        endif()
      endif()
    endforeach()
  endwhile()
endfunction()
