# The index (src/index/): the count finished in linear time from a
# component start, linked by the Python 3 module, its tests and the
# benchmark only (the Python 2.7 module keeps its scan, which allocates
# nothing).  It sorts with libdivsufsort, 32- and 64-bit.
#
#   tarvek_index_library(<name> [DEFINITIONS d...] [OPTIONS o...])

get_filename_component(TARVEK_SOURCE_ROOT "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)

find_path(TARVEK_DIVSUFSORT_INCLUDE divsufsort.h)
find_library(TARVEK_DIVSUFSORT divsufsort)
find_library(TARVEK_DIVSUFSORT64 divsufsort64)
if(NOT TARVEK_DIVSUFSORT_INCLUDE OR NOT TARVEK_DIVSUFSORT OR NOT TARVEK_DIVSUFSORT64)
  message(FATAL_ERROR "the index needs libdivsufsort (divsufsort and divsufsort64): apt-get install libdivsufsort-dev")
endif()

function(tarvek_index_library name)
  cmake_parse_arguments(ARG "" "" "DEFINITIONS;OPTIONS" ${ARGN})
  add_library(${name} STATIC "${TARVEK_SOURCE_ROOT}/src/index/index.cpp")
  target_include_directories(${name} PUBLIC "${TARVEK_SOURCE_ROOT}/src")
  target_include_directories(${name} PRIVATE "${TARVEK_DIVSUFSORT_INCLUDE}")
  set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  target_compile_options(${name} PRIVATE -Wall -Wextra ${ARG_OPTIONS})
  target_compile_definitions(${name} PUBLIC ${ARG_DEFINITIONS})
  target_link_libraries(${name} PUBLIC "${TARVEK_DIVSUFSORT}" "${TARVEK_DIVSUFSORT64}")
endfunction()
