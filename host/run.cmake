# The run core (afterglow_run): what a run is, whatever front end shows it:
# the options and key scripts, the frame boundaries, the controls, the trace
# and the --stats figures, the inspector's text, the show's records for a seek, the outputs as sinks, the show bound to the
# machine and the kit. The window, the headless run (host/) and the web page
# (web/) link it; it needs neither SDL2 nor a sound server.
set(AFTERGLOW_RUN_SOURCES run.cpp show_records.cpp paged_bytes.cpp inspector.cpp channels.cpp panel.cpp options.cpp
  key_script.cpp trace.cpp stats.cpp video_format.cpp)
list(TRANSFORM AFTERGLOW_RUN_SOURCES PREPEND ${CMAKE_SOURCE_DIR}/host/)
add_library(afterglow_run STATIC ${AFTERGLOW_RUN_SOURCES})
afterglow_include_root(run host FILES run.h show_records.h paged_bytes.h inspector.h channels.h panel.h options.h
  key_script.h trace.h stats.h error.h video_format.h)
target_include_directories(afterglow_run PUBLIC ${AFTERGLOW_ROOT})
target_link_libraries(afterglow_run PUBLIC afterglow_kit afterglow_machine
  PRIVATE afterglow_app afterglow_platform)
