# Warnings shared by every target of the repository.
function(velmarn_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wno-unused-parameter)
endfunction()

# velmarn_add_test(NAME <name> SOURCES ... LIBS ... [LABELS ...])
# One GoogleTest executable registered with CTest test by test.
function(velmarn_add_test)
  cmake_parse_arguments(T "" "NAME;TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(${T_NAME} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  target_compile_definitions(${T_NAME} PRIVATE
    VELMARN_TEST_DATA_DIR="${PROJECT_SOURCE_DIR}/tests/data"
    VELMARN_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  velmarn_warnings(${T_NAME})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 600)
  endif()
  set(props TIMEOUT ${T_TIMEOUT})
  if(T_LABELS)
    list(APPEND props LABELS "${T_LABELS}")
  endif()
  gtest_discover_tests(${T_NAME} DISCOVERY_TIMEOUT 60 PROPERTIES ${props})
endfunction()

# Adds every sub-folder of the current folder that holds a CMakeLists.txt.
function(velmarn_add_subfolders)
  file(GLOB children LIST_DIRECTORIES true CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*")
  list(SORT children)
  foreach(child ${children})
    if(IS_DIRECTORY "${child}" AND EXISTS "${child}/CMakeLists.txt")
      add_subdirectory("${child}")
    endif()
  endforeach()
endfunction()

# A test that calls the real engine by path: build the engine with it and tell
# the test whether the engine target exists in this tree.
function(velmarn_engine_test target)
  if(TARGET oddsmill)
    add_dependencies(${target} oddsmill)
    target_compile_definitions(${target} PRIVATE VELMARN_ENGINE_BUILT=1)
  else()
    target_compile_definitions(${target} PRIVATE VELMARN_ENGINE_BUILT=0)
  endif()
endfunction()
