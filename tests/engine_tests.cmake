# The engine's tests, one program per file, named <folder>_<file>. Each links the stage it
# tests (and whatever else its files name) with the test station. Sound goes to SDL's disk
# driver, so no sound server is needed; the PulseAudio tests start one of their own.
#
#   sonavire_engine_tests(<folder> LIBS <library>... TESTS <file>...)
function(sonavire_engine_tests folder)
  cmake_parse_arguments(ARG "" "" "LIBS;TESTS" ${ARGN})
  foreach(test_name ${ARG_TESTS})
    add_executable(${folder}_${test_name} ${test_name}.cpp)
    target_link_libraries(${folder}_${test_name} PRIVATE ${ARG_LIBS} sonavire_test_station GTest::gtest_main)
    gtest_discover_tests(${folder}_${test_name} DISCOVERY_TIMEOUT 30
      PROPERTIES ENVIRONMENT "SDL_AUDIODRIVER=disk")
  endforeach()
endfunction()
