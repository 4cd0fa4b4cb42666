# Test programs are built for a quick build, not for speed: their own sources are compiled without
# optimisation or debug information, in every build type. What they test (the libraries and
# programs) keeps its build type's flags. A test program is a target that links GoogleTest.
function(tarq_quick_test_programs dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(libraries ${target} LINK_LIBRARIES)
    if(libraries MATCHES "GTest::")
      target_compile_options(${target} PRIVATE -O0 -g0)
    endif()
  endforeach()
  get_property(subdirectories DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdirectory IN LISTS subdirectories)
    tarq_quick_test_programs(${subdirectory})
  endforeach()
endfunction()
