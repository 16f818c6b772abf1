# Shared build settings for every target of the project.
set(PLV_WARNINGS -Wall -Wextra -Wpedantic -Werror -Wno-missing-field-initializers)

# plv_library(NAME SOURCES ... LIBS ...): one static library of a subsystem (core or ui).
function(plv_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${PLV_WARNINGS})
  # Window tests reach a form's widgets through its generated ui_*.h header.
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}
                             ${CMAKE_CURRENT_BINARY_DIR}/${name}_autogen/include)
  target_link_libraries(${name} PUBLIC ${ARG_LIBS})
endfunction()

# plv_gtest(NAME SOURCES... LIBS...): a GoogleTest executable registered with ctest. The test main
# points HOME and the XDG folders at a private temporary folder before anything runs.
function(plv_gtest name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES AUTOUIC OFF)
  target_compile_options(${name} PRIVATE ${PLV_WARNINGS})
  target_link_libraries(${name} PRIVATE plv_testsupport ${ARG_LIBS} GTest::gtest)
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
                       TIMEOUT 600)
  # Tests of the GUI-free cores carry the label "core" (the sanitizer run builds only these).
  plv_label_core_test(${name} ${ARG_LIBS})
endfunction()

# plv_label_core_test(TEST LIBS...): labels TEST "core" unless it links a window library.
function(plv_label_core_test test)
  foreach(lib IN LISTS ARGN)
    if(lib MATCHES "_ui$" OR lib STREQUAL "Qt6::Test")
      return()
    endif()
  endforeach()
  set_property(TEST ${test} APPEND PROPERTY LABELS core)
endfunction()
