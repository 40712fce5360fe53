# cv_check_layers(): stops the configure step when a source above platform/
# reaches the operating system or a third-party library itself.
#
# Outside platform/, the production sources (tests, test helpers and
# benchmarks aside) include no C header other than compiler intrinsics (the
# C++ library's <cxxx> forms are fine) and read no environment variable:
# those go through platform/. The link side is enforced by the targets:
# only cvplatform links ICU, iconv, libzip and libxlsxwriter, privately.
# The front door (engine/api/) is the top floor: no source outside it
# includes one of its headers.
function(cv_check_layers)
  set(_layers runtime settings_store engine unicode_names)
  set(_sources "")
  foreach(_layer IN LISTS _layers)
    file(GLOB_RECURSE _found CONFIGURE_DEPENDS
         ${CMAKE_SOURCE_DIR}/${_layer}/*.cpp ${CMAKE_SOURCE_DIR}/${_layer}/*.h)
    list(APPEND _sources ${_found})
  endforeach()
  # Tests, their helpers and the build-time generator may use anything.
  list(FILTER _sources EXCLUDE REGEX "(_test|_test_[a-z_]+|_test_support|_test_env|_test_fixture|_test_library)\\.(cpp|h)$")
  list(FILTER _sources EXCLUDE REGEX "/name_table_gen\\.cpp$")
  set(_faults "")
  foreach(_src IN LISTS _sources)
    file(STRINGS ${_src} _includes REGEX "^[ \t]*#[ \t]*include[ \t]*<[^>]*\\.h>")
    foreach(_line IN LISTS _includes)
      if(NOT _line MATCHES "<[a-z0-9]*intrin\\.h>")
        file(RELATIVE_PATH _rel ${CMAKE_SOURCE_DIR} ${_src})
        string(STRIP "${_line}" _line)
        list(APPEND _faults "${_rel}: ${_line}")
      endif()
    endforeach()
    if(NOT _src MATCHES "/engine/api/")
      file(STRINGS ${_src} _up REGEX "^[ \t]*#[ \t]*include[ \t]*\"engine/api/")
      if(_up)
        file(RELATIVE_PATH _rel ${CMAKE_SOURCE_DIR} ${_src})
        list(APPEND _faults "${_rel}: includes the front door (engine/api/) from below it")
      endif()
    endif()
    file(STRINGS ${_src} _env REGEX "getenv[ \t]*\\(")
    if(_env)
      file(RELATIVE_PATH _rel ${CMAKE_SOURCE_DIR} ${_src})
      list(APPEND _faults "${_rel}: reads the environment with getenv")
    endif()
  endforeach()
  if(_faults)
    list(JOIN _faults "\n  " _text)
    message(FATAL_ERROR "Only platform/ may reach the system or third-party libraries "
                        "(use or add a platform/ function):\n  ${_text}")
  endif()
endfunction()
