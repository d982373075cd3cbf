# add_gtest_program(<target> [TEST_FILTER <filter>] [PROPERTIES ...])
#
# Registers the GoogleTest cases of <target> with ctest. By default each case is a test of its
# own, named after it, in a process of its own. With GTEST_ONE_PROCESS_PER_PROGRAM (the sanitizer
# preset) the program is one test, named after the target, that runs all its cases in one
# process: a sanitized process costs far more to start than most cases take. TEST_FILTER is a
# GoogleTest filter that leaves cases out (they run elsewhere); PROPERTIES apply to every test
# registered.
option(GTEST_ONE_PROCESS_PER_PROGRAM "Run each GoogleTest program's cases in one process" OFF)

function(add_gtest_program target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "TEST_FILTER" "PROPERTIES")
  if(GTEST_ONE_PROCESS_PER_PROGRAM)
    set(filter)
    if(arg_TEST_FILTER)
      set(filter --gtest_filter=${arg_TEST_FILTER})
    endif()
    add_test(NAME ${target} COMMAND ${target} ${filter})
    set_tests_properties(${target} PROPERTIES TIMEOUT 900 ${arg_PROPERTIES})
  else()
    set(filter)
    if(arg_TEST_FILTER)
      set(filter TEST_FILTER ${arg_TEST_FILTER})
    endif()
    gtest_discover_tests(${target} ${filter} PROPERTIES ${arg_PROPERTIES})
  endif()
endfunction()
