# Finds the Python 2.7 to build for, in this order: the PYTHON setting (a
# CMake or environment variable), a python2.7 on PATH that really runs (a
# pyenv shim may not), then pyenv's own 2.7 installs.  It must be a
# wide-unicode build with its headers; otherwise configuring stops with one
# line saying what is missing.  Sets Python2_EXECUTABLE and the targets of
# CMake's FindPython2.

set(_tarvek_hint "set PYTHON=/path/to/python2.7 (a wide-unicode Python 2.7 with its headers) and configure again")

function(_tarvek_probe exe result)
  execute_process(
    COMMAND "${exe}" -c "import sys; sys.stdout.write('%d.%d %d' % (sys.version_info[0], sys.version_info[1], sys.maxunicode))"
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_QUIET)
  if(rc EQUAL 0 AND out MATCHES "^2\\.7 [0-9]+$")
    set(${result} "${out}" PARENT_SCOPE)
  else()
    set(${result} "" PARENT_SCOPE)
  endif()
endfunction()

if(NOT PYTHON AND DEFINED ENV{PYTHON})
  set(PYTHON "$ENV{PYTHON}")
endif()

set(_tarvek_candidates "")
if(PYTHON)
  list(APPEND _tarvek_candidates "${PYTHON}")
else()
  find_program(_tarvek_path_python python2.7 NO_CACHE)
  if(_tarvek_path_python)
    list(APPEND _tarvek_candidates "${_tarvek_path_python}")
  endif()
  set(_tarvek_pyenv_root "$ENV{PYENV_ROOT}")
  if(NOT _tarvek_pyenv_root)
    execute_process(COMMAND pyenv root OUTPUT_VARIABLE _tarvek_pyenv_root
                    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  endif()
  if(NOT _tarvek_pyenv_root)
    set(_tarvek_pyenv_root "$ENV{HOME}/.pyenv")
  endif()
  file(GLOB _tarvek_pyenv_pythons "${_tarvek_pyenv_root}/versions/2.7*/bin/python2.7")
  list(SORT _tarvek_pyenv_pythons ORDER DESCENDING)
  list(APPEND _tarvek_candidates ${_tarvek_pyenv_pythons})
endif()

set(_tarvek_python "")
foreach(candidate IN LISTS _tarvek_candidates)
  _tarvek_probe("${candidate}" probe)
  if(probe)
    set(_tarvek_python "${candidate}")
    break()
  endif()
endforeach()

if(NOT _tarvek_python)
  if(PYTHON)
    message(FATAL_ERROR "PYTHON=${PYTHON} does not run as Python 2.7: ${_tarvek_hint}")
  endif()
  message(FATAL_ERROR "no working Python 2.7 found (PATH, pyenv under ${_tarvek_pyenv_root}): ${_tarvek_hint}")
endif()
string(REGEX REPLACE "^2\\.7 " "" _tarvek_maxunicode "${probe}")
if(_tarvek_maxunicode LESS 1114111)
  message(FATAL_ERROR "${_tarvek_python} is a narrow-unicode build (sys.maxunicode ${_tarvek_maxunicode}); tarvek reads 32-bit units: ${_tarvek_hint}")
endif()

set(Python2_EXECUTABLE "${_tarvek_python}")
find_package(Python2 2.7 EXACT COMPONENTS Interpreter Development.Module OPTIONAL_COMPONENTS Development.Embed)
if(NOT Python2_Development.Module_FOUND)
  message(FATAL_ERROR "${_tarvek_python} has no C headers (Python.h); install its development files or ${_tarvek_hint}")
endif()
message(STATUS "tarvek builds for ${Python2_EXECUTABLE} (${Python2_VERSION}, wide unicode)")
