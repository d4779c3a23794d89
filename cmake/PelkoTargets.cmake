# Warnings as errors for the project's own code (generated code is exempt).
function(pelko_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror -Wno-unused-parameter)
endfunction()

# pelko_add_test(NAME name SOURCES a.cc b.cc [LIBS x y] [LABELS l])
# The label tsan puts the test among those `scripts/pelko.sh test-tsan` runs.
# One GoogleTest executable; every TEST in it becomes a ctest case.
function(pelko_add_test)
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(${T_NAME} PRIVATE ${PROJECT_SOURCE_DIR})
  pelko_warnings(${T_NAME})
  if("tsan" IN_LIST T_LABELS)
    # Tests labelled tsan also run under ThreadSanitizer (target pelko_tsan_tests).
    if(NOT TARGET pelko_tsan_tests)
      add_custom_target(pelko_tsan_tests)
    endif()
    add_dependencies(pelko_tsan_tests ${T_NAME})
  endif()
  if(T_LABELS)
    gtest_discover_tests(${T_NAME} DISCOVERY_MODE PRE_TEST PROPERTIES LABELS "${T_LABELS}")
  else()
    gtest_discover_tests(${T_NAME} DISCOVERY_MODE PRE_TEST)
  endif()
endfunction()
