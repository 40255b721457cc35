# One interface target carries the compile options of every target in the tree.
add_library(pos_options INTERFACE)
target_compile_features(pos_options INTERFACE cxx_std_20)
target_compile_options(pos_options INTERFACE -Wall -Wextra -Wpedantic)
if(POS_WERROR)
  target_compile_options(pos_options INTERFACE -Werror)
endif()
target_compile_definitions(pos_options INTERFACE
  QT_NO_CAST_FROM_ASCII
  QT_USE_QSTRINGBUILDER
  QT_NO_NARROWING_CONVERSIONS_IN_CONNECT)

# pos_add_library(name SOURCES ... DEPENDS ...): one library per source folder.
function(pos_add_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC pos_options ${ARG_DEPENDS})
endfunction()

# pos_add_test(name [WIDGETS] SOURCES ... DEPENDS ...): one GoogleTest executable, each case a
# CTest test. WIDGETS runs the cases inside a GUI application (offscreen) with the app's theme.
function(pos_add_test name)
  cmake_parse_arguments(ARG "WIDGETS" "TIMEOUT" "SOURCES;DEPENDS" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  if(ARG_WIDGETS)
    target_link_libraries(${name} PRIVATE pos_options pos_widget_test_support ${ARG_DEPENDS})
  else()
    target_link_libraries(${name} PRIVATE pos_options pos_test_support ${ARG_DEPENDS})
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES TIMEOUT ${ARG_TIMEOUT}
               ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()
