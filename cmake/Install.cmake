# Where an installed Lexaro puts its files; the Debian package (debian/) is
# built from them with debhelper. Programs that look for their help pages and for the hub
# program beside them live together in the program folder /usr/lib/lexaro;
# /usr/bin only gets the commands people type.
include(GNUInstallDirs)

# A private program folder: lib/, never the multiarch library folder.
set(LEXARO_PROGRAM_DIR lib/lexaro)
set(pkg ${PROJECT_SOURCE_DIR}/packaging)

# Sets `out` to the first of the names that is a target here, or "none":
# other parts of the tree may name a target with - or _.
function(lexaro_first_target out)
  foreach(name ${ARGN})
    if(TARGET ${name})
      set(${out} ${name} PARENT_SCOPE)
      return()
    endif()
  endforeach()
  set(${out} none PARENT_SCOPE)
endfunction()

# Targets other parts of the tree may or may not define yet: each is
# installed when it exists.
lexaro_first_target(office lexaro_office lexaro-office)
lexaro_first_target(browser lexaro_browser lexaro-browser)
foreach(target quorvia pellisk pellisk_window pellisk_menus_reader lexaro_service ${office} ${browser})
  if(TARGET ${target})
    install(TARGETS ${target} RUNTIME DESTINATION ${LEXARO_PROGRAM_DIR})
  endif()
endforeach()
# The window table a browser host shares with the bands it loads; both find
# it beside them in the program folder.
if(TARGET lexaro_window AND (TARGET ${browser} OR TARGET Ostrel))
  install(TARGETS lexaro_window LIBRARY DESTINATION ${LEXARO_PROGRAM_DIR})
endif()
# Add-in and band modules, loaded from the program folder.
foreach(target Brevant brevant wordaddin Ostrel ostrel band)
  if(TARGET ${target})
    install(TARGETS ${target} LIBRARY DESTINATION ${LEXARO_PROGRAM_DIR})
  endif()
endforeach()
lexaro_first_target(regsvr lexaro_regsvr lexaro-regsvr)
foreach(target lexaro_cli lexaro_reg ${regsvr})
  if(TARGET ${target})
    install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()

# The Writer bridge beside Brevant: the program, its UNO helper, the Writer
# extension and the command that installs them into Writer.
if(TARGET lexaro_writer)
  install(TARGETS lexaro_writer RUNTIME DESTINATION ${LEXARO_PROGRAM_DIR})
  install(PROGRAMS ${PROJECT_SOURCE_DIR}/office/writer/lexaro-writer-uno.py
                   ${PROJECT_SOURCE_DIR}/office/writer/lexaro-writer-setup
          DESTINATION ${LEXARO_PROGRAM_DIR})
  install(FILES ${LEXARO_WRITER_OXT}
                ${PROJECT_SOURCE_DIR}/office/writer/extension/pythonpath/lexarosocket.py
          DESTINATION ${LEXARO_PROGRAM_DIR})
endif()

# The toolbar reset is linked under its target name and copied as `test`
# (see toolbarreset/); it goes into the program folder only, never on PATH.
if(TARGET toolbarreset)
  install(PROGRAMS ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/test DESTINATION ${LEXARO_PROGRAM_DIR})
endif()
# The hub program, when the tree builds one.
if(TARGET Dovrel)
  install(TARGETS Dovrel RUNTIME DESTINATION ${LEXARO_PROGRAM_DIR})
endif()
if(TARGET quorvia)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/desktop/Help DESTINATION ${LEXARO_PROGRAM_DIR})
endif()

# Windowed programs people also start by name: links on PATH into the program
# folder (the programs find their folder through /proc/self/exe, so help pages
# and pellisk-window are still found beside the real file).
foreach(program quorvia pellisk)
  if(TARGET ${program})
    file(RELATIVE_PATH target_path /${CMAKE_INSTALL_BINDIR} /${LEXARO_PROGRAM_DIR}/${program})
    install(CODE "
      file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
      file(CREATE_LINK \"${target_path}\"
           \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${program}\" SYMBOLIC)")
  endif()
endforeach()

# The local FTP host of published pages, run by its user unit.
if(TARGET lexaro_service)
  install(PROGRAMS ${PROJECT_SOURCE_DIR}/service/ftpserver.py DESTINATION ${LEXARO_PROGRAM_DIR})
  install(FILES ${pkg}/systemd/lexaro-service.service ${pkg}/systemd/lexaro-ftp.service
          DESTINATION lib/systemd/user)
endif()

# Launchers, icons and metainfo, for the programs this build has.
set(launchers quorvia Vazu pellisk Pellisk ${office} Office ${browser} Browser)
while(launchers)
  list(POP_FRONT launchers target name)
  if(TARGET ${target})
    install(FILES ${pkg}/applications/com.velmora.Lexaro.${name}.desktop
            DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
    install(FILES ${pkg}/icons/com.velmora.Lexaro.${name}.svg
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
  endif()
endwhile()
if(TARGET quorvia)
  install(FILES ${pkg}/metainfo/com.velmora.Lexaro.Vazu.metainfo.xml
          DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
endif()

# Man pages of the command-line programs (and of the windowed ones on PATH).
set(manpages lexaro_cli lexaro lexaro_reg lexaro-reg lexaro_service lexaro-service quorvia quorvia
             pellisk pellisk ${regsvr} lexaro-regsvr)
while(manpages)
  list(POP_FRONT manpages target page)
  if(TARGET ${target})
    install(FILES ${pkg}/man/${page}.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endif()
endwhile()
if(TARGET lexaro_cli)
  install(FILES ${pkg}/completion/lexaro DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
endif()

# The settings every user starts from, matching the user units above.
if(TARGET lexaro_cli OR TARGET quorvia OR TARGET pellisk)
  install(FILES ${pkg}/lexaro.conf DESTINATION ${CMAKE_INSTALL_FULL_SYSCONFDIR}/lexaro)
endif()
# The service's own pages (welcome page, product pages), served behind the
# published ones.
if(TARGET lexaro_service)
  install(DIRECTORY ${pkg}/www/ DESTINATION ${CMAKE_INSTALL_DATADIR}/lexaro/www)
endif()
