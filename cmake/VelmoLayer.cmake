# Helpers shared by every layer: one static library per folder of src/, one GoogleTest
# executable per folder of tests/, labelled with the folder's name.

# velmo_layer(<name> [DEPENDS <targets>...])
# Builds every source under src/<name>/ into the static library velmo_<name>.
function(velmo_layer name)
  cmake_parse_arguments(ARG "" "" "DEPENDS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  add_library(velmo_${name} STATIC ${sources})
  target_include_directories(velmo_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(velmo_${name} PUBLIC ${ARG_DEPENDS})
  velmo_rerun_moc_on_new_files(velmo_${name} "${sources}")
endfunction()

# The automatic moc step does not notice a file added to a globbed target: when the target's file
# list changes, its stamp is removed so that the step runs again.
function(velmo_rerun_moc_on_new_files target sources)
  set(list_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_files.txt)
  set(previous "")
  if(EXISTS ${list_file})
    file(READ ${list_file} previous)
  endif()
  if(NOT previous STREQUAL "${sources}")
    file(WRITE ${list_file} "${sources}")
    file(REMOVE ${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/timestamp)
  endif()
endfunction()

# velmo_layer_tests(<name> [GUI] [TIMEOUT <seconds>] [DEPENDS <targets>...])
# Builds every source under tests/<name>/ into velmo_tests_<name> and registers its tests
# with CTest under the label <name>. GUI links the QApplication test main (offscreen).
function(velmo_layer_tests name)
  cmake_parse_arguments(ARG "GUI" "TIMEOUT" "DEPENDS" ${ARGN})
  # A layer whose longest test runs near the suite's limit on a loaded machine (under the sanitizers) may
  # name a longer one of its own.
  set(timeout)
  if(ARG_TIMEOUT)
    set(timeout TIMEOUT ${ARG_TIMEOUT})
  endif()
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  add_executable(velmo_tests_${name} ${sources})
  if(ARG_GUI)
    set(main velmo_testmain_gui)
  else()
    set(main velmo_testmain_core)
  endif()
  target_link_libraries(velmo_tests_${name} PRIVATE ${main} ${ARG_DEPENDS} GTest::gtest GTest::gmock)
  velmo_rerun_moc_on_new_files(velmo_tests_${name} "${sources}")
  target_compile_definitions(velmo_tests_${name} PRIVATE
    VELMO_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}"
    VELMO_TEST_BINARY_DIR="${CMAKE_CURRENT_BINARY_DIR}")
  gtest_discover_tests(velmo_tests_${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS ${name}
               ENVIRONMENT QT_QPA_PLATFORM=offscreen
               SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]"
               ${timeout})
endfunction()
