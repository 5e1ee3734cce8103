# The three components are built alike: every source file under a folder belongs to its target,
# and headers are included by their path from the top of the tree.

set(KEL_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/kel)

# Makes the static library `name` of the current folder. Further arguments are patterns of paths
# that stay out of it.
function(kel_add_component name)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS *.cpp)
  foreach(pattern IN LISTS ARGN)
    list(FILTER sources EXCLUDE REGEX ${pattern})
  endforeach()
  add_library(${name} STATIC ${sources})
  target_compile_features(${name} PUBLIC cxx_std_20)
  target_compile_options(${name} PRIVATE
    -fno-exceptions -fmacro-prefix-map=${PROJECT_SOURCE_DIR}/=)
  target_include_directories(${name} PUBLIC
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>
    $<INSTALL_INTERFACE:${KEL_INSTALL_INCLUDEDIR}>)
endfunction()

# Installs a library with the headers of the current folder.
function(kel_install_component name)
  if(KEL_SANITIZERS)
    target_link_options(${name} INTERFACE -fsanitize=${KEL_SANITIZERS})
  endif()
  install(TARGETS ${name} EXPORT kel)
  install(DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} DESTINATION ${KEL_INSTALL_INCLUDEDIR}
    FILES_MATCHING PATTERN "*.h")
endfunction()
