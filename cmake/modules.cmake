# Adds every direct subfolder of DIR that holds a CMakeLists.txt, in name order.
# Modules that need the desktop stack (GTK, WebKit, X11) check PELLORIN_GUI in
# their own CMakeLists.txt.
function(pellorin_add_modules dir)
  file(GLOB children RELATIVE ${dir} ${dir}/*)
  list(SORT children)
  foreach(child IN LISTS children)
    if(IS_DIRECTORY ${dir}/${child} AND EXISTS ${dir}/${child}/CMakeLists.txt)
      add_subdirectory(${dir}/${child})
    endif()
  endforeach()
endfunction()

# pellorin_test(NAME SOURCES... LIBS ...): one GoogleTest executable registered
# with CTest. Tests run with the repository root as working directory.
function(pellorin_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  target_compile_definitions(${name} PRIVATE
    PELLORIN_SOURCE_DIR="${CMAKE_SOURCE_DIR}" PELLORIN_BINARY_DIR="${CMAKE_BINARY_DIR}")
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  gtest_discover_tests(${name} WORKING_DIRECTORY ${CMAKE_SOURCE_DIR} DISCOVERY_TIMEOUT 60)
endfunction()
