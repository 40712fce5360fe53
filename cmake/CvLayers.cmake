# cv_check_layers(): stops the configure step when a source includes a header
# of a layer above its own, or when a source above platform/ reaches the
# operating system or a third-party library itself.
#
# Outside platform/, the production sources (tests, test helpers and
# benchmarks aside) include no C header other than compiler intrinsics (the
# C++ library's <cxxx> forms are fine) and read no environment variable:
# those go through platform/. The link side is enforced by the targets:
# only cvplatform links ICU, iconv, libzip and libxlsxwriter, privately.
#
# The folders are layers, bottom up as listed in CV_LAYERS; every source of
# a folder, its tests included, includes headers of its own folder and the
# folders below it only (the front door, engine/api/, is the top floor of
# the engine; unicode_names/ stands alone). Each folder's library links only
# the libraries below it as well, so a call upwards does not link either.
set(CV_LAYERS platform runtime settings_store engine/texts engine/cvm engine/wordlists
    engine/concordance engine/keywords engine/api unicode_names)

# The host headers of include/ belong to the layer of their library.
set(CV_HOST_HEADERS
    include/cv_general_api.h=engine/api include/cv_host_records.h=engine/api
    include/keelbox8.h=settings_store include/cardinal_to_unicode_name.h=unicode_names)

# cv_layer_of(<path> <out>): the index in CV_LAYERS of the folder that holds
# <path> (relative to the source root), or -1.
function(cv_layer_of path out)
  foreach(_pair IN LISTS CV_HOST_HEADERS)
    string(REPLACE "=" ";" _pair "${_pair}")
    list(GET _pair 0 _header)
    if(path STREQUAL _header)
      list(GET _pair 1 _layer)
      list(FIND CV_LAYERS ${_layer} _found)
      set(${out} ${_found} PARENT_SCOPE)
      return()
    endif()
  endforeach()
  set(_found -1)
  set(_index 0)
  foreach(_layer IN LISTS CV_LAYERS)
    if(path MATCHES "^${_layer}/")
      set(_found ${_index})
    endif()
    math(EXPR _index "${_index} + 1")
  endforeach()
  set(${out} ${_found} PARENT_SCOPE)
endfunction()

function(cv_check_layers)
  set(_faults "")
  list(FIND CV_LAYERS unicode_names _standalone)
  foreach(_layer IN LISTS CV_LAYERS)
    file(GLOB_RECURSE _found CONFIGURE_DEPENDS
         ${CMAKE_SOURCE_DIR}/${_layer}/*.cpp ${CMAKE_SOURCE_DIR}/${_layer}/*.h)
    foreach(_src IN LISTS _found)
      file(RELATIVE_PATH _rel ${CMAKE_SOURCE_DIR} ${_src})
      cv_layer_of(${_rel} _own)
      file(STRINGS ${_src} _includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]*\"")
      foreach(_line IN LISTS _includes)
        string(REGEX REPLACE "^[^\"]*\"([^\"]*)\".*$" "\\1" _header "${_line}")
        cv_layer_of(${_header} _theirs)
        if(_theirs GREATER _own OR (_own EQUAL _standalone AND _theirs GREATER -1 AND NOT _theirs EQUAL _own))
          list(GET CV_LAYERS ${_theirs} _above)
          list(APPEND _faults "${_rel}: includes ${_header}, of ${_above}/, a layer above or beside its own")
        endif()
      endforeach()
    endforeach()
  endforeach()
  if(_faults)
    list(JOIN _faults "\n  " _text)
    message(FATAL_ERROR "A folder includes only its own headers and those of the layers below it:\n  ${_text}")
  endif()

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
