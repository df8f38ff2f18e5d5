# znt_add_test(NAME SOURCES src... [LIBS lib...] [ENVIRONMENT VAR=value...])
#
# One GoogleTest executable per call; its cases are registered with CTest one
# by one, so that `ctest -R` picks single cases and failures name the case.
# ENVIRONMENT is set for every case (through env(1) as the launcher, since
# gtest_discover_tests cannot carry a list of variables).
include(GoogleTest)

function(znt_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;ENVIRONMENT" ${ARGN})
  add_executable(${name} ${ARG_SOURCES} $<TARGET_OBJECTS:znt_test_hygiene>)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} znt_test_support GTest::gtest GTest::gmock GTest::gtest_main)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  if(ARG_ENVIRONMENT)
    set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR "env;${ARG_ENVIRONMENT}")
  endif()
  gtest_discover_tests(${name} PROPERTIES TIMEOUT 120 DISCOVERY_TIMEOUT 60)
endfunction()
