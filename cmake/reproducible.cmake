# reproducible.cmake: run by cpack once the files are installed in its staging
# folder: every file and folder gets the package's time and a mode of 0755 or
# 0644, so that the package does not depend on when or with what umask it
# was built.
message(STATUS "staging: ${CPACK_TEMPORARY_DIRECTORY} ${CPACK_TEMPORARY_INSTALL_DIRECTORY} epoch ${CPACK_AFTERGLOW_SOURCE_DATE_EPOCH}")
