# vectors.cmake: the show's vector paths, each in files of its own beside the
# plain file it speeds up: NAME_sse2.cpp built for SSE2 and NAME_avx2.cpp for
# AVX2, while NAME.cpp stays the plain show. A build for a processor other
# than x86 (the web page's, for one) leaves them out; video/simd.h's
# SIMD_BUILT then says so to the plain files.
include_guard(GLOBAL)

# afterglow_vector_sources(target folder [NAMES name...]): adds the vector
# files of the folder (or of its plain files NAME.cpp named) to the target,
# each with its instruction set; nothing where the build has no vectors.
function(afterglow_vector_sources target folder)
  cmake_parse_arguments(ARG "" "" "NAMES" ${ARGN})
  if(EMSCRIPTEN OR NOT CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64|i[3-6]86|x86)$")
    return()
  endif()
  foreach(set sse2 avx2)
    if(ARG_NAMES)
      set(files "")
      foreach(name ${ARG_NAMES})
        if(EXISTS ${CMAKE_SOURCE_DIR}/${folder}/${name}_${set}.cpp)
          list(APPEND files ${CMAKE_SOURCE_DIR}/${folder}/${name}_${set}.cpp)
        endif()
      endforeach()
    else()
      file(GLOB files CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${folder}/*_${set}.cpp)
    endif()
    set_source_files_properties(${files} PROPERTIES COMPILE_OPTIONS -m${set})
    target_sources(${target} PRIVATE ${files})
  endforeach()
endfunction()

# afterglow_vector_library(folder [USES target...] [HEADERS header...]):
# afterglow_library over the folder's plain files, with its vector files
# added as above.
function(afterglow_vector_library folder)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${folder}/*.cpp)
  list(FILTER sources EXCLUDE REGEX "_(sse2|avx2)\\.cpp$")
  afterglow_library(${folder} SOURCES ${sources} ${ARGN})
  afterglow_vector_sources(afterglow_${folder} ${folder})
endfunction()
