# reproducible.cmake: run by cpack (CPACK_PRE_BUILD_SCRIPTS) once the files
# are installed in its staging folder. Every file and folder gets the
# package's time (SOURCE_DATE_EPOCH, else the release date of
# cmake/install.cmake) and a mode of 0755 or 0644, and cpack itself writes
# its archives with that time, so that the package does not depend on when,
# where or with what umask it was built.
set(epoch ${CPACK_AFTERGLOW_SOURCE_DATE_EPOCH})
set(ENV{SOURCE_DATE_EPOCH} ${epoch})
execute_process(
  COMMAND find . -exec touch -h -d @${epoch} {} +
  COMMAND_ERROR_IS_FATAL ANY
  WORKING_DIRECTORY ${CPACK_TEMPORARY_DIRECTORY})
execute_process(
  COMMAND chmod -R u+rwX,go+rX,go-w .
  COMMAND_ERROR_IS_FATAL ANY
  WORKING_DIRECTORY ${CPACK_TEMPORARY_DIRECTORY})
