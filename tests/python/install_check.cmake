# `cmake --install` of a build into a scratch DESTDIR, then the package imported from there by
# the interpreter it was built for, with the module file it carries.
#   cmake -DBUILD=DIR -DDEST=DIR -DPYTHON=EXE -DSITE=DIR -P install_check.cmake
file(REMOVE_RECURSE ${DEST})
set(ENV{DESTDIR} ${DEST})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} OUTPUT_QUIET RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install ${BUILD} failed: ${status}")
endif()
set(ENV{PYTHONPATH} ${DEST}${SITE})
execute_process(
  COMMAND ${PYTHON} -c "import os, veskel
here = os.path.dirname(veskel.__file__)
assert here == os.path.join(os.environ['PYTHONPATH'], 'veskel'), here
assert veskel.plugin_path == os.path.join(here, 'VESKEL.p')
assert veskel.defaults()['mode'] == 'flat'
print('installed package:', here)"
  RESULT_VARIABLE status)
file(REMOVE_RECURSE ${DEST})
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the installed package did not import: ${status}")
endif()
