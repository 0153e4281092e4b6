# install.cmake: the program laid out as it is installed, and its package.
#
# The program finds its data and cards relative to itself: PREFIX/bin/afterglow
# reads PREFIX/share/afterglow/{data,cards}, and build/afterglow reads
# build/data and build/cards. So the build folder gets a copy of the cards,
# and no path of this machine is compiled in.
include(GNUInstallDirs)

set(AFTERGLOW_ICON_SIZES 16 22 24 32 48 64 128 256)
set(AFTERGLOW_SHARE ${CMAKE_INSTALL_DATADIR}/afterglow)

# The cards beside the program in the build folder.
file(GLOB AFTERGLOW_CARD_FILES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/cards/*.card)
set(AFTERGLOW_BUILD_CARDS "")
foreach(card ${AFTERGLOW_CARD_FILES})
  get_filename_component(name ${card} NAME)
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/cards/${name}
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${card} ${CMAKE_BINARY_DIR}/cards/${name}
    DEPENDS ${card} VERBATIM)
  list(APPEND AFTERGLOW_BUILD_CARDS ${CMAKE_BINARY_DIR}/cards/${name})
endforeach()
add_custom_target(afterglow_cards ALL DEPENDS ${AFTERGLOW_BUILD_CARDS})
add_dependencies(afterglow afterglow_cards)

# The man page and the bash completion, made from the options --help prints.
add_executable(afterglow-docs ${CMAKE_SOURCE_DIR}/host/docs/main.cpp)
target_link_libraries(afterglow-docs PRIVATE afterglow_host afterglow_machine)
set(AFTERGLOW_MAN ${CMAKE_BINARY_DIR}/share/afterglow.6)
set(AFTERGLOW_COMPLETION ${CMAKE_BINARY_DIR}/share/afterglow.bash)
add_custom_command(OUTPUT ${AFTERGLOW_MAN} ${AFTERGLOW_COMPLETION}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/share
  COMMAND afterglow-docs man ${PROJECT_VERSION} > ${AFTERGLOW_MAN}
  COMMAND afterglow-docs completion > ${AFTERGLOW_COMPLETION}
  DEPENDS afterglow-docs
  COMMENT "Making the man page and the bash completion")

# The icons, made by the data generator from the show's logo.
set(AFTERGLOW_ICONS "")
foreach(size ${AFTERGLOW_ICON_SIZES})
  list(APPEND AFTERGLOW_ICONS ${CMAKE_BINARY_DIR}/share/icons/${size}x${size}/afterglow.png)
endforeach()
add_custom_command(OUTPUT ${AFTERGLOW_ICONS}
  COMMAND afterglow-data icons ${CMAKE_BINARY_DIR}/share/icons ${AFTERGLOW_ICON_SIZES}
  DEPENDS afterglow-data
  COMMENT "Making the icons from the logo")
add_custom_target(afterglow_share ALL DEPENDS ${AFTERGLOW_MAN} ${AFTERGLOW_COMPLETION}
  ${AFTERGLOW_ICONS})

install(TARGETS afterglow afterglow-data RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(DIRECTORY ${AFTERGLOW_DATA_DIR}/ DESTINATION ${AFTERGLOW_SHARE}/data)
install(FILES ${AFTERGLOW_CARD_FILES} DESTINATION ${AFTERGLOW_SHARE}/cards)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/afterglow.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
foreach(size ${AFTERGLOW_ICON_SIZES})
  install(FILES ${CMAKE_BINARY_DIR}/share/icons/${size}x${size}/afterglow.png
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
install(FILES ${AFTERGLOW_MAN} DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
install(FILES ${AFTERGLOW_COMPLETION} RENAME afterglow
  DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
install(FILES ${CMAKE_SOURCE_DIR}/LICENSE ${CMAKE_SOURCE_DIR}/THIRD-PARTY-NOTICES.md
  ${CMAKE_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The Debian package: cpack -G DEB in the build folder. Its Depends come
# from the shared libraries the programs link (dpkg-shlibdeps, dpkg-dev).
set(CPACK_PACKAGE_NAME afterglow)
set(CPACK_PACKAGE_VENDOR "Afterglow developers")
set(CPACK_PACKAGE_CONTACT "Afterglow developers <afterglow@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "a mid-1990s PC demo re-created, with its music")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON) # and so no path of the build machine in the debug information
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Afterglow plays a re-creation of a mid-1990s PC demo on an
 emulated PC of its time, in a window with its music, or renders it headless
 to pictures, a video or a frame trace.")
include(CPack)

# The installed and the packaged program give the build's trace.
if(AFTERGLOW_TESTS)
  add_test(NAME install_moved_prefix
    COMMAND ${CMAKE_COMMAND} -DBUILD=${CMAKE_BINARY_DIR} -DMODE=install
      -P ${CMAKE_SOURCE_DIR}/cmake/check_install.cmake)
  find_program(AFTERGLOW_DESKTOP_FILE_VALIDATE desktop-file-validate)
  if(AFTERGLOW_DESKTOP_FILE_VALIDATE)
    add_test(NAME desktop_entry
      COMMAND ${AFTERGLOW_DESKTOP_FILE_VALIDATE} ${CMAKE_SOURCE_DIR}/packaging/afterglow.desktop)
  endif()
  find_program(AFTERGLOW_DPKG_SHLIBDEPS dpkg-shlibdeps)
  if(AFTERGLOW_DPKG_SHLIBDEPS)
    add_test(NAME package_deb
      COMMAND ${CMAKE_COMMAND} -DBUILD=${CMAKE_BINARY_DIR} -DMODE=deb
        -P ${CMAKE_SOURCE_DIR}/cmake/check_install.cmake)
    set_tests_properties(package_deb PROPERTIES RUN_SERIAL ON TIMEOUT 600)
  endif()
endif()
