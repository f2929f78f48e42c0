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

# The automatic moc step does not notice a file added to a globbed target; a list of the target's
# files, rewritten only when it changes, makes the step run again.
function(velmo_rerun_moc_on_new_files target sources)
  set(list_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_files.txt)
  file(CONFIGURE OUTPUT ${list_file} CONTENT "${sources}")
  set_property(TARGET ${target} APPEND PROPERTY AUTOGEN_TARGET_DEPENDS ${list_file})
endfunction()

# velmo_layer_tests(<name> [GUI] [DEPENDS <targets>...])
# Builds every source under tests/<name>/ into velmo_tests_<name> and registers its tests
# with CTest under the label <name>. GUI links the QApplication test main (offscreen).
function(velmo_layer_tests name)
  cmake_parse_arguments(ARG "GUI" "" "DEPENDS" ${ARGN})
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
    VELMO_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}")
  gtest_discover_tests(velmo_tests_${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS ${name}
               ENVIRONMENT "QT_QPA_PLATFORM=offscreen;VELMO_TEST_BINARY_DIR=${CMAKE_CURRENT_BINARY_DIR}")
endfunction()
