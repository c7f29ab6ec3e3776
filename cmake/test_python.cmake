# The Python interpreter of the tests and of the installed Python tools:
# Python3_EXECUTABLE.
#
# The tools import numpy and matplotlib, the tests pytest too (Debian
# packages that scripts/install-deps.sh installs). An interpreter that comes
# first on PATH but lacks them (a pyenv or conda one, say) is passed over for
# the next python3 on PATH that has them; -DPython3_EXECUTABLE=PATH chooses
# by hand.
if(BUILD_TESTING)
  set(test_python_imports "import pytest, numpy, matplotlib")
else()
  set(test_python_imports "import numpy, matplotlib")
endif()

function(test_python_has_imports interpreter result)
  execute_process(COMMAND "${interpreter}" -c "${test_python_imports}"
                  RESULT_VARIABLE status OUTPUT_QUIET ERROR_QUIET)
  if(status EQUAL 0)
    set(${result} TRUE PARENT_SCOPE)
  else()
    set(${result} FALSE PARENT_SCOPE)
  endif()
endfunction()

if(NOT DEFINED CACHE{Python3_EXECUTABLE})
  string(REPLACE ":" ";" path_dirs "$ENV{PATH}")
  foreach(dir IN LISTS path_dirs)
    if(dir AND EXISTS "${dir}/python3" AND NOT IS_DIRECTORY "${dir}/python3")
      test_python_has_imports("${dir}/python3" usable)
      if(usable)
        set(Python3_EXECUTABLE "${dir}/python3" CACHE FILEPATH "Python interpreter of the tests")
        break()
      endif()
    endif()
  endforeach()
endif()

find_package(Python3 COMPONENTS Interpreter REQUIRED)

test_python_has_imports("${Python3_EXECUTABLE}" usable)
if(NOT usable)
  message(WARNING "${Python3_EXECUTABLE} fails to run \"${test_python_imports}\", so the "
                  "Python tools and tests will fail: run scripts/install-deps.sh, or configure "
                  "with -DPython3_EXECUTABLE=PATH.")
endif()
