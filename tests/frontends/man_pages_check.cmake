# The manual pages as the package makes them (help2man over --help and the
# pages' include files): kbctl's commands are a list, one entry each, and
# kbconfig-keyd's usage leaves no stray line in its description.
#   cmake -DHELP2MAN=... -DKBCTL=... -DKEYD=... -DSOURCE=... -DOUT=... -P man_pages_check.cmake
function(make_page program section include out)
  execute_process(COMMAND ${HELP2MAN} --no-info --no-discard-stderr --section=${section} --version-string=0
                          --manual=kbconfig --source=kbconfig --include=${include} --output=${out} ${program}
                  RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "help2man failed for ${program}")
  endif()
endfunction()

make_page(${KBCTL} 1 ${SOURCE}/data/man/kbctl.h2m ${OUT}/kbctl.1)
file(READ ${OUT}/kbctl.1 page)
execute_process(COMMAND ${KBCTL} --help OUTPUT_VARIABLE help)
string(REGEX MATCHALL "\n  [a-z][a-z-]+  " commands "${help}")
list(LENGTH commands count)
if(count LESS 10)
  message(FATAL_ERROR "kbctl --help lists ${count} commands")
endif()
foreach(entry IN LISTS commands)
  string(STRIP "${entry}" name)
  string(REPLACE "-" "\\\\-" man_name "${name}")
  if(NOT page MATCHES "\n\\.TP\n${man_name}\n")
    message(FATAL_ERROR "kbctl(1): '${name}' is no entry of the command list:\n${page}")
  endif()
endforeach()

make_page(${KEYD} 8 ${SOURCE}/data/man/kbconfig-keyd.h2m ${OUT}/kbconfig-keyd.8)
file(READ ${OUT}/kbconfig-keyd.8 page)
if(page MATCHES "\n\\.IP\n\\[")
  message(FATAL_ERROR "kbconfig-keyd(8): a line of the usage stands in the description:\n${page}")
endif()
if(NOT page MATCHES "\\.SH SYNOPSIS\n\\.B kbconfig-keyd\n")
  message(FATAL_ERROR "kbconfig-keyd(8) has no synopsis:\n${page}")
endif()
