# tarq_redirect_package(NAME VERSION): find_package(NAME) is answered by targets the build
# defines itself (for builds without Debian's library of that package for their target).
function(tarq_redirect_package name version)
  file(WRITE ${CMAKE_FIND_PACKAGE_REDIRECTS_DIR}/${name}-config.cmake
       "# Answered by the build's own targets (cmake/).\n")
  file(WRITE ${CMAKE_FIND_PACKAGE_REDIRECTS_DIR}/${name}-config-version.cmake
       "set(PACKAGE_VERSION ${version})\nset(PACKAGE_VERSION_COMPATIBLE TRUE)\n")
endfunction()
