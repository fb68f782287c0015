# cmake -DBUILD=... -DSOURCE=... -DPREFIX=... -DVERSION=... -P check_install.cmake
# Installs the build into PREFIX with --strip and checks what a keeper gets:
# programs without debug sections that say the project's version, both man
# pages with it, the help file, and a bash completion that completes the
# tool's commands and a command's options; and README naming the version.

function(fail what)
  message(FATAL_ERROR "install: ${what}")
endfunction()

file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${PREFIX} --strip
                RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  fail("cmake --install failed: ${err}")
endif()

foreach(file bin/loandex bin/loandex-admin share/loandex/LOANDEX.HLP share/man/man1/loandex.1
             share/man/man1/loandex-admin.1 share/bash-completion/completions/loandex-admin)
  if(NOT EXISTS ${PREFIX}/${file})
    fail("${file} not installed")
  endif()
endforeach()

foreach(program loandex loandex-admin)
  execute_process(COMMAND readelf -S ${PREFIX}/bin/${program} OUTPUT_VARIABLE sections
                  RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    fail("readelf cannot read bin/${program}")
  endif()
  if(sections MATCHES "\\.debug_|\\.symtab")
    fail("bin/${program} is not stripped")
  endif()
  execute_process(COMMAND ${PREFIX}/bin/${program} --version OUTPUT_VARIABLE said RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR NOT said STREQUAL "${program} ${VERSION}\n")
    fail("bin/${program} --version says \"${said}\" (exit ${rc}), not ${program} ${VERSION}")
  endif()
endforeach()

foreach(page loandex loandex-admin)
  file(READ ${PREFIX}/share/man/man1/${page}.1 text)
  if(NOT text MATCHES "\"LOANDEX ${VERSION}\"")
    fail("${page}.1 does not carry the version ${VERSION}")
  endif()
  foreach(section NAME SYNOPSIS DESCRIPTION ENVIRONMENT FILES "EXIT STATUS")
    if(NOT text MATCHES "\n\\.SH ${section}\n")
      fail("${page}.1 has no ${section} section")
    endif()
  endforeach()
  # where groff is there, the page renders without a warning
  find_program(GROFF groff)
  if(GROFF)
    execute_process(COMMAND ${GROFF} -k -man -Tutf8 -ww -z ${PREFIX}/share/man/man1/${page}.1
                    ERROR_VARIABLE warnings RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0 OR NOT warnings STREQUAL "")
      fail("${page}.1 renders with: ${warnings}")
    endif()
  endif()
endforeach()

file(READ ${PREFIX}/share/man/man1/loandex.1 page)
foreach(key "Ctrl\\+Enter" "Ctrl\\+Esc" "F10" "Ins" "LOANDEX_OWNER" "LX_CUST.DAT" "64")
  if(NOT page MATCHES "${key}")
    fail("loandex.1 does not name ${key}")
  endif()
endforeach()

# the completion: the commands from a prefix, a command's options, the help's commands
set(completion ${PREFIX}/share/bash-completion/completions/loandex-admin)
foreach(case "loandex-admin re|restore rename rekey" "loandex-admin --wait 5 overdue --|--help --wait --csv"
             "loandex-admin check --s|--strict" "loandex-admin help fi|find"
             "loandex-admin export /nonexistent lo|loans")
  string(REPLACE "|" ";" parts "${case}")
  list(GET parts 0 line)
  list(GET parts 1 expected)
  execute_process(
    COMMAND bash -c "source '${completion}'; read -ra COMP_WORDS <<< \"$0\"; COMP_CWORD=$((\${#COMP_WORDS[@]} - 1)); _loandex_admin; echo \"\${COMPREPLY[*]}\""
            "${line}"
    OUTPUT_VARIABLE got RESULT_VARIABLE rc)
  string(STRIP "${got}" got)
  if(NOT rc EQUAL 0 OR NOT got STREQUAL expected)
    fail("completing \"${line}\" gives \"${got}\", not \"${expected}\"")
  endif()
endforeach()
file(READ ${SOURCE}/README.md readme)
if(NOT readme MATCHES "This is LOANDEX ${VERSION} ")
  fail("README.md does not say \"This is LOANDEX ${VERSION}\" (the version of project())")
endif()
message(STATUS "install: sound")
