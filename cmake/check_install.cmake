# check_install.cmake: installs the build (MODE=install: into a prefix that is
# then moved; MODE=deb: as the Debian package, unpacked with dpkg-deb -x),
# runs the installed program headless from another folder with neither
# --data nor --card, and compares its trace with the build folder's program.
# The package must also come out the same when made twice, and pass lintian
# (when LINTIAN names it) with no error and no warning.
#   cmake -DBUILD=DIR -DMODE=install|deb -DGAMES=games [-DLINTIAN=lintian] -P check_install.cmake
set(work ${BUILD}/check-${MODE})
file(REMOVE_RECURSE ${work})
file(MAKE_DIRECTORY ${work}/elsewhere)

function(run_or_fail)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${ARGN} failed (${status}): ${out}${err}")
  endif()
endfunction()

if(MODE STREQUAL "install")
  run_or_fail(${CMAKE_COMMAND} --install ${BUILD} --prefix ${work}/first)
  file(RENAME ${work}/first ${work}/moved)
  set(program ${work}/moved/${GAMES}/afterglow)
else()
  run_or_fail(cpack -G DEB -B ${work}/package WORKING_DIRECTORY ${BUILD})
  file(GLOB debs ${work}/package/*.deb)
  list(LENGTH debs count)
  if(NOT count EQUAL 1)
    message(FATAL_ERROR "cpack made ${count} packages")
  endif()
  # Made again a little later, the package is the same bit for bit: no
  # time of the staging files or of the archives is in it.
  execute_process(COMMAND ${CMAKE_COMMAND} -E sleep 1.1)
  run_or_fail(cpack -G DEB -B ${work}/again WORKING_DIRECTORY ${BUILD})
  file(GLOB again ${work}/again/*.deb)
  file(SHA256 ${debs} first_sum)
  file(SHA256 ${again} again_sum)
  if(NOT first_sum STREQUAL again_sum)
    message(FATAL_ERROR "two packages of the same build differ: ${debs} ${again}")
  endif()
  execute_process(COMMAND dpkg-deb -f ${debs} Depends OUTPUT_VARIABLE depends)
  message(STATUS "Depends: ${depends}")
  if(NOT depends MATCHES "libxmp[0-9]" OR depends MATCHES "-dev")
    message(FATAL_ERROR "the package's Depends name no libxmp runtime package: ${depends}")
  endif()
  if(LINTIAN)
    execute_process(COMMAND ${LINTIAN} --fail-on error,warning ${debs}
      RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "lintian finds fault with the package (${status}):\n${out}${err}")
    endif()
  endif()
  run_or_fail(dpkg-deb -x ${debs} ${work}/unpacked)
  set(program ${work}/unpacked/usr/${GAMES}/afterglow)
endif()

set(args --headless --sound none --max-frames 700 --trace)
foreach(which installed built)
  if(which STREQUAL "installed")
    set(exe ${program})
  else()
    set(exe ${BUILD}/afterglow)
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=AFTERGLOW_HOME ${exe} ${args}
    ${work}/${which}.tsv WORKING_DIRECTORY ${work}/elsewhere RESULT_VARIABLE status
    OUTPUT_QUIET ERROR_VARIABLE err)
  if(NOT status EQUAL 3)
    message(FATAL_ERROR "${exe} ended with ${status}, not 3 (--max-frames): ${err}")
  endif()
endforeach()
file(SHA256 ${work}/installed.tsv installed)
file(SHA256 ${work}/built.tsv built)
if(NOT installed STREQUAL built)
  message(FATAL_ERROR "the ${MODE} program's trace differs from the build folder's")
endif()
message(STATUS "${MODE}: the same trace, ${installed}")
file(REMOVE_RECURSE ${work})
