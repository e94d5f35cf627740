# Installation as a desktop program and the Debian package built from it
# (cpack -G DEB in the release folder, or scripts/package.sh).
#
# Layout under the prefix (/usr in the package):
#   lib/kbconfig/            kbconfig, kbctl, the installed marker,
#                            driver/x64/devcon.exe (the device console tool
#                            the program starts; x86 on 32-bit), links to
#                            uires/ and config.xml, which the programs look
#                            for beside themselves
#   share/kbconfig/uires/    the resource package
#   /etc/kbconfig/config.xml the system's settings (a conffile: an
#                            administrator's changes survive upgrades)
#   bin/kbconfig, bin/kbctl  links into lib/kbconfig (the programs find
#                            their folder through /proc/self/exe)
#   sbin/kbconfig-keyd, lib/systemd/system/   the companion service
#                            (installed by frontends/kbconfig-keyd)
#   lib/udev/rules.d/        the keyboard's udev rule (src/platform/os)
#   share/kwin/scripts/kbconfig-focus, share/gnome-shell/extensions/
#                            the scripts telling the window in front on KDE
#                            Plasma and GNOME Shell (src/platform/os)
#   share/applications, icons, metainfo, man, bash-completion, zsh, doc

set(KB_PROGRAM_DIR lib/kbconfig)
set(KB_PACKAGE_DIR ${CMAKE_BINARY_DIR}/package)
set(KB_DESKTOP_ID org.kbconfig.kbconfig)
set(KB_CONFIG_DIR /etc/kbconfig CACHE PATH "Absolute folder of the installed system-wide config.xml")
set(KB_PACKAGE_MAINTAINER "kbconfig maintainers <maintainers@kbconfig.example>"
    CACHE STRING "Maintainer field of the Debian package")

install(TARGETS kbconfig kbctl RUNTIME DESTINATION ${KB_PROGRAM_DIR})
# The marker makes the programs keep each user's data in the user's folder.
install(FILES ${PROJECT_SOURCE_DIR}/data/kbconfig.installed DESTINATION ${KB_PROGRAM_DIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/uires/ DESTINATION share/kbconfig/uires)
install(FILES ${PROJECT_SOURCE_DIR}/data/config.xml DESTINATION ${KB_CONFIG_DIR})

# Links made here and installed as they are: `folder` gets `name` -> `target`.
function(kb_install_link folder name target)
  set(staged ${KB_PACKAGE_DIR}/links/${folder})
  file(MAKE_DIRECTORY ${staged})
  file(CREATE_LINK ${target} ${staged}/${name} SYMBOLIC)
  install(FILES ${staged}/${name} DESTINATION ${folder})
endfunction()
kb_install_link(${KB_PROGRAM_DIR} uires ../../share/kbconfig/uires)
kb_install_link(${KB_PROGRAM_DIR} config.xml ${KB_CONFIG_DIR}/config.xml)
kb_install_link(bin kbconfig ../${KB_PROGRAM_DIR}/kbconfig)
kb_install_link(bin kbctl ../${KB_PROGRAM_DIR}/kbctl)

# The companion service and the device console tool come with their own
# targets (a build without them packages the rest); the service's folder
# installs it and its unit, the maintainer scripts enable and start it.
set(KB_DEB_SERVICE "")
if(TARGET kbconfig-keyd AND EXISTS ${PROJECT_SOURCE_DIR}/data/systemd/kbconfig-keyd.service)
  set(KB_DEB_SERVICE kbconfig-keyd.service)
endif()
if(TARGET kbconfig-devcon)
  # Installed where and as the build places its copy beside kbconfig: the
  # program starts driver/x64/devcon.exe (x86 on a 32-bit system).
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(KB_DRIVER_ARCH x64)
  else()
    set(KB_DRIVER_ARCH x86)
  endif()
  set(KB_DEVCON ${KB_PROGRAM_DIR}/driver/${KB_DRIVER_ARCH}/devcon.exe)
  install(PROGRAMS $<TARGET_FILE:kbconfig-devcon> DESTINATION ${KB_PROGRAM_DIR}/driver/${KB_DRIVER_ARCH}
          RENAME devcon.exe)
  # Renamed, it is installed as a file, which the install step does not
  # strip as it strips targets.
  install(CODE "if(CMAKE_INSTALL_DO_STRIP)
    execute_process(COMMAND \"${CMAKE_STRIP}\" \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${KB_DEVCON}\")
  endif()")
endif()

# The desktop's menu entry, icon and software-centre description.
install(FILES ${PROJECT_SOURCE_DIR}/data/desktop/${KB_DESKTOP_ID}.desktop DESTINATION share/applications)
install(FILES ${PROJECT_SOURCE_DIR}/data/desktop/${KB_DESKTOP_ID}.metainfo.xml DESTINATION share/metainfo)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/data/icons/hicolor DESTINATION share/icons)
install(FILES ${PROJECT_SOURCE_DIR}/data/completion/kbctl.bash DESTINATION share/bash-completion/completions
        RENAME kbctl)
install(FILES ${PROJECT_SOURCE_DIR}/data/completion/_kbctl DESTINATION share/zsh/vendor-completions)

# Manual pages from the programs' own --help (help2man), and the changelog,
# compressed as Debian wants them. kbctl --help names the folder it runs
# from; that line says nothing about an installed kbctl and is left out.
find_program(KB_HELP2MAN help2man)
find_program(KB_GZIP gzip)
set(KB_DOC_FILES ${KB_PACKAGE_DIR}/changelog.gz)
add_custom_command(OUTPUT ${KB_PACKAGE_DIR}/changelog.gz
  COMMAND ${KB_GZIP} -9n -c ${PROJECT_SOURCE_DIR}/data/debian/changelog > ${KB_PACKAGE_DIR}/changelog.gz
  DEPENDS ${PROJECT_SOURCE_DIR}/data/debian/changelog
  COMMENT "Compressing the changelog")
if(KB_HELP2MAN)
  file(GENERATE OUTPUT ${KB_PACKAGE_DIR}/help/kbctl
       CONTENT "#!/bin/sh\n\"$<TARGET_FILE:kbctl>\" \"$@\" | sed '/^Data folder: /d'\n"
       FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  # kb_man_page(program section help_program): the page of `program` from
  # what `help_program --help` prints.
  set(KB_MAN_PAGES)
  function(kb_man_page program section help_program)
    set(page ${KB_PACKAGE_DIR}/man/${program}.${section})
    add_custom_command(OUTPUT ${page}.gz
      COMMAND ${CMAKE_COMMAND} -E make_directory ${KB_PACKAGE_DIR}/man
      COMMAND ${KB_HELP2MAN} --no-info --no-discard-stderr --section=${section}
              --version-string=${PROJECT_VERSION} --manual=kbconfig --source=kbconfig
              --include=${PROJECT_SOURCE_DIR}/data/man/${program}.h2m --output=${page} ${help_program}
      COMMAND ${KB_GZIP} -9nf ${page}
      DEPENDS ${program} ${PROJECT_SOURCE_DIR}/data/man/${program}.h2m
      COMMENT "Writing the manual page of ${program}"
      VERBATIM)
    install(FILES ${page}.gz DESTINATION share/man/man${section})
    set(KB_MAN_PAGES ${KB_MAN_PAGES} ${page}.gz PARENT_SCOPE)
  endfunction()
  kb_man_page(kbconfig 1 $<TARGET_FILE:kbconfig>)
  kb_man_page(kbctl 1 ${KB_PACKAGE_DIR}/help/kbctl)
  if(TARGET kbconfig-keyd)
    kb_man_page(kbconfig-keyd 8 $<TARGET_FILE:kbconfig-keyd>)
  endif()
else()
  message(STATUS "help2man not found: the package will have no manual pages (scripts/package.sh installs it)")
endif()
add_custom_target(kb_package_files ALL DEPENDS ${KB_DOC_FILES} ${KB_MAN_PAGES})
install(FILES ${PROJECT_SOURCE_DIR}/data/debian/copyright ${KB_DOC_FILES} DESTINATION share/doc/kbconfig)

# The maintainer scripts: the socket's group, the service, the udev rules.
file(WRITE ${KB_PACKAGE_DIR}/debian/conffiles "${KB_CONFIG_DIR}/config.xml\n")
foreach(script postinst prerm postrm)
  configure_file(${PROJECT_SOURCE_DIR}/data/debian/${script}.in ${KB_PACKAGE_DIR}/debian/${script} @ONLY
                 FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ
                                  WORLD_EXECUTE)
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kbconfig)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${KB_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "configuration utility for a wired USB RGB gaming keyboard")
# Lines as they appear in the package's description (CPack indents them).
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "kbconfig sets the lighting of a wired USB RGB gaming keyboard (ten"
  "lighting modes with their speed, brightness, direction and colours),"
  "switches its profiles, reads its key tables and restores its factory"
  "settings. Any key can be given a macro, another key, a media key or a"
  "key combination in software, and a macro library records and edits"
  "macros."
  ""
  "The command-line tool kbctl drives the same keyboard from scripts, and"
  "a demo mode (kbconfig --simulated) runs the program without one. Each"
  "user's macros and key assignments are kept in ~/.config/kbconfig.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# What the shared libraries do not say: addgroup for the maintainer
# scripts; a CJK font for the Chinese interface.
set(CPACK_DEBIAN_PACKAGE_DEPENDS adduser)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-wqy-microhei | fonts-noto-cjk")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${KB_PACKAGE_DIR}/debian/conffiles ${KB_PACKAGE_DIR}/debian/postinst ${KB_PACKAGE_DIR}/debian/prerm ${KB_PACKAGE_DIR}/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
