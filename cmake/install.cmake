# install.cmake: the program laid out as it is installed, and its package.
#
# The program finds its data and cards relative to itself: PREFIX/games/afterglow
# reads PREFIX/share/afterglow/{data,cards}, and build/afterglow reads
# build/data and build/cards. So the build folder gets a copy of the cards,
# and no path of this machine is compiled in.
include(GNUInstallDirs)

set(AFTERGLOW_INSTALL_GAMESDIR games CACHE STRING
  "Where the programs are installed, under the prefix (Debian keeps games in games/)")
set(AFTERGLOW_MAINTAINER "Afterglow developers <afterglow@example.org>" CACHE STRING
  "The package's Maintainer and the changelog's signature: \"Name <address>\"")
set(AFTERGLOW_URL "https://example.org/afterglow" CACHE STRING
  "The project's home page; the AppStream screenshots are its docs/*.png")
set(AFTERGLOW_APP_ID org.example.afterglow CACHE STRING
  "The AppStream component and desktop entry ID (reverse DNS of the home page)")
set(AFTERGLOW_DEBIAN_RELEASE 1 CACHE STRING "The package's Debian revision")

# The date of this version: the man pages', the metainfo's and the
# changelog's, and every file's time in the package unless SOURCE_DATE_EPOCH
# names another.
set(AFTERGLOW_RELEASE_EPOCH 1799020800) # 2027-01-04 00:00 UTC
set(saved_epoch "$ENV{SOURCE_DATE_EPOCH}")
set(ENV{SOURCE_DATE_EPOCH} ${AFTERGLOW_RELEASE_EPOCH})
string(TIMESTAMP AFTERGLOW_RELEASE_DATE "%Y-%m-%d" UTC)
string(TIMESTAMP AFTERGLOW_RELEASE_RFC2822 "%a, %d %b %Y %H:%M:%S +0000" UTC)
set(ENV{SOURCE_DATE_EPOCH} "${saved_epoch}")
if(saved_epoch)
  set(AFTERGLOW_SOURCE_DATE_EPOCH ${saved_epoch})
else()
  set(AFTERGLOW_SOURCE_DATE_EPOCH ${AFTERGLOW_RELEASE_EPOCH})
endif()
set(AFTERGLOW_PACKAGE_VERSION ${PROJECT_VERSION}-${AFTERGLOW_DEBIAN_RELEASE})

set(AFTERGLOW_ICON_SIZES 16 22 24 32 48 64 128 256)
set(AFTERGLOW_SHARE ${CMAKE_INSTALL_DATADIR}/afterglow)
set(AFTERGLOW_BUILD_SHARE ${CMAKE_BINARY_DIR}/share)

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

# The files filled in with the version, the date and the settings above.
configure_file(${CMAKE_SOURCE_DIR}/packaging/afterglow-data.6.in
  ${AFTERGLOW_BUILD_SHARE}/afterglow-data.6 @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/packaging/changelog.Debian.in
  ${AFTERGLOW_BUILD_SHARE}/changelog.Debian @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/docs/afterglow.metainfo.xml.in
  ${AFTERGLOW_BUILD_SHARE}/${AFTERGLOW_APP_ID}.metainfo.xml @ONLY)

# The man page and the bash completion, made from the options --help prints;
# the man pages and the changelog compressed as Debian keeps them (gzip -n:
# no name, no time).
add_executable(afterglow-docs ${CMAKE_SOURCE_DIR}/host/docs/main.cpp)
target_link_libraries(afterglow-docs PRIVATE afterglow_host afterglow_machine)
set(AFTERGLOW_MAN ${AFTERGLOW_BUILD_SHARE}/afterglow.6)
set(AFTERGLOW_COMPLETION ${AFTERGLOW_BUILD_SHARE}/afterglow.bash)
add_custom_command(OUTPUT ${AFTERGLOW_MAN} ${AFTERGLOW_COMPLETION}
  COMMAND afterglow-docs man ${PROJECT_VERSION} ${AFTERGLOW_RELEASE_DATE} > ${AFTERGLOW_MAN}
  COMMAND afterglow-docs completion > ${AFTERGLOW_COMPLETION}
  DEPENDS afterglow-docs
  COMMENT "Making the man page and the bash completion")
set(AFTERGLOW_GZIPPED "")
foreach(file ${AFTERGLOW_MAN} ${AFTERGLOW_BUILD_SHARE}/afterglow-data.6
    ${AFTERGLOW_BUILD_SHARE}/changelog.Debian)
  add_custom_command(OUTPUT ${file}.gz
    COMMAND gzip -9nc ${file} > ${file}.gz
    DEPENDS ${file})
  list(APPEND AFTERGLOW_GZIPPED ${file}.gz)
endforeach()

# The icons, made by the data generator from the show's logo.
set(AFTERGLOW_ICONS "")
foreach(size ${AFTERGLOW_ICON_SIZES})
  list(APPEND AFTERGLOW_ICONS ${AFTERGLOW_BUILD_SHARE}/icons/${size}x${size}/afterglow.png)
endforeach()
add_custom_command(OUTPUT ${AFTERGLOW_ICONS}
  COMMAND afterglow-data icons ${AFTERGLOW_BUILD_SHARE}/icons ${AFTERGLOW_ICON_SIZES}
  DEPENDS afterglow-data
  COMMENT "Making the icons from the logo")
add_custom_target(afterglow_share ALL DEPENDS ${AFTERGLOW_COMPLETION} ${AFTERGLOW_GZIPPED}
  ${AFTERGLOW_ICONS})
# Building the program builds everything installing it needs (the data
# excepted, which afterglow_data makes): `cmake --install` works after
# scripts/run.sh.
add_dependencies(afterglow afterglow_cards afterglow_share)

install(TARGETS afterglow afterglow-data RUNTIME DESTINATION ${AFTERGLOW_INSTALL_GAMESDIR})
# Stripped (cpack, or cmake --install --strip) as Debian strips: without the
# compilers' .comment notes either.
foreach(program afterglow afterglow-data)
  install(CODE "if(CMAKE_INSTALL_DO_STRIP)
    execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment --remove-section=.note
      \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${AFTERGLOW_INSTALL_GAMESDIR}/${program}\"
      COMMAND_ERROR_IS_FATAL ANY)
  endif()")
endforeach()
install(DIRECTORY ${AFTERGLOW_DATA_DIR}/ DESTINATION ${AFTERGLOW_SHARE}/data)
install(FILES ${AFTERGLOW_CARD_FILES} DESTINATION ${AFTERGLOW_SHARE}/cards)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/afterglow.desktop RENAME ${AFTERGLOW_APP_ID}.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${AFTERGLOW_BUILD_SHARE}/${AFTERGLOW_APP_ID}.metainfo.xml
  DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
foreach(size ${AFTERGLOW_ICON_SIZES})
  install(FILES ${AFTERGLOW_BUILD_SHARE}/icons/${size}x${size}/afterglow.png
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
install(FILES ${AFTERGLOW_MAN}.gz ${AFTERGLOW_BUILD_SHARE}/afterglow-data.6.gz
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
install(FILES ${AFTERGLOW_COMPLETION} RENAME afterglow
  DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
# The licences are in copyright (machine-readable, Debian's format).
install(FILES ${CMAKE_SOURCE_DIR}/packaging/copyright ${CMAKE_SOURCE_DIR}/THIRD-PARTY-NOTICES.md
  ${CMAKE_SOURCE_DIR}/README.md ${AFTERGLOW_BUILD_SHARE}/changelog.Debian.gz
  DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${CMAKE_SOURCE_DIR}/packaging/lintian-overrides RENAME afterglow
  DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides)

# The Debian package: cpack -G DEB in the build folder. Its Depends come
# from the shared libraries the programs link (dpkg-shlibdeps, dpkg-dev).
# Two builds of the same source in two folders give the same package: the
# programs carry no path of the build (CMakeLists.txt), and
# cmake/reproducible.cmake gives every file the same time and mode.
set(CPACK_PACKAGE_NAME afterglow)
set(CPACK_PACKAGE_VENDOR "Afterglow developers")
set(CPACK_PACKAGE_CONTACT "${AFTERGLOW_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "re-creation of a mid-1990s PC demo, with its music")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${AFTERGLOW_DEBIAN_RELEASE})
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS ffmpeg)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${AFTERGLOW_URL})
set(CPACK_STRIP_FILES ON) # and so no path of the build machine in the debug information
# The synopsis is the summary above; these are the lines under it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Afterglow plays a re-creation of a mid-1990s PC demo on an emulated PC
of its time, in a window with its music, or renders it headless to
pictures, a video or a frame trace.")
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/cmake/reproducible.cmake)
set(CPACK_AFTERGLOW_SOURCE_DATE_EPOCH ${AFTERGLOW_SOURCE_DATE_EPOCH})
include(CPack)

if(AFTERGLOW_TESTS)
  # The installed and the packaged program give the build's trace.
  add_test(NAME install_moved_prefix
    COMMAND ${CMAKE_COMMAND} -DBUILD=${CMAKE_BINARY_DIR} -DMODE=install
      -DGAMES=${AFTERGLOW_INSTALL_GAMESDIR} -P ${CMAKE_SOURCE_DIR}/cmake/check_install.cmake)
  find_program(AFTERGLOW_DESKTOP_FILE_VALIDATE desktop-file-validate)
  if(AFTERGLOW_DESKTOP_FILE_VALIDATE)
    add_test(NAME desktop_entry
      COMMAND ${AFTERGLOW_DESKTOP_FILE_VALIDATE} ${CMAKE_SOURCE_DIR}/packaging/afterglow.desktop)
  endif()
  find_program(AFTERGLOW_BASH bash)
  if(AFTERGLOW_BASH)
    add_test(NAME bash_completion
      COMMAND ${AFTERGLOW_BASH} ${CMAKE_SOURCE_DIR}/packaging/check-completion.sh
        ${AFTERGLOW_COMPLETION})
  endif()
  find_program(AFTERGLOW_APPSTREAMCLI appstreamcli)
  if(AFTERGLOW_APPSTREAMCLI)
    # Not one remark, the pedantic ones included ("successful: pedantic: 1"
    # when there are).
    add_test(NAME appstream_metainfo
      COMMAND ${AFTERGLOW_APPSTREAMCLI} validate --pedantic --no-net
        ${AFTERGLOW_BUILD_SHARE}/${AFTERGLOW_APP_ID}.metainfo.xml)
    set_tests_properties(appstream_metainfo PROPERTIES PASS_REGULAR_EXPRESSION "Validation was successful\\.")
  endif()
  find_program(AFTERGLOW_DPKG_SHLIBDEPS dpkg-shlibdeps)
  if(AFTERGLOW_DPKG_SHLIBDEPS)
    find_program(AFTERGLOW_LINTIAN lintian)
    add_test(NAME package_deb
      COMMAND ${CMAKE_COMMAND} -DBUILD=${CMAKE_BINARY_DIR} -DMODE=deb
        -DGAMES=${AFTERGLOW_INSTALL_GAMESDIR} -DLINTIAN=${AFTERGLOW_LINTIAN}
        -P ${CMAKE_SOURCE_DIR}/cmake/check_install.cmake)
    set_tests_properties(package_deb PROPERTIES RUN_SERIAL ON TIMEOUT 600)
  endif()
endif()
