# Found by find_package(kel). Offers the libraries kel::qiv and kel::zemutil.
include(CMakeFindDependencyMacro)
find_dependency(ZLIB)
include(${CMAKE_CURRENT_LIST_DIR}/kel-targets.cmake)
