# The desktop: the shell controller (window, tray, menu), what follows the tray hosts, its
# window-system hints, the resize grabs along the frameless window's edges, the native command
# channel and the command line that uses it, the media controls and track notifications on the
# session bus, and the termination signals that take the program its ordinary way out.
target_sources(orvo_rozedoz_lib PRIVATE
  desktop/airing_tracker.h
  desktop/command_channel_protocol.cpp desktop/command_channel_protocol.h
  desktop/command_line.cpp desktop/command_line.h
  desktop/desktop_shell_controller.cpp desktop/desktop_shell_controller.h
  desktop/media_controls.cpp desktop/media_controls.h
  desktop/mpris_adaptors.cpp desktop/mpris_adaptors.h
  desktop/native_command_channel.cpp desktop/native_command_channel.h
  desktop/system_events.cpp desktop/system_events.h
  desktop/termination_signals.cpp desktop/termination_signals.h
  desktop/track_notifier.cpp desktop/track_notifier.h
  desktop/tray_host_watch.cpp desktop/tray_host_watch.h
  desktop/window_effects.cpp desktop/window_effects.h
  desktop/window_resize_frame.cpp desktop/window_resize_frame.h
)

# X11's taskbar and blur hints need the X connection Qt already holds; elsewhere the hints
# report themselves unavailable.
pkg_check_modules(XCB IMPORTED_TARGET xcb)
if(XCB_FOUND)
  set_property(SOURCE desktop/window_effects.cpp APPEND PROPERTY COMPILE_DEFINITIONS ORVO_HAVE_XCB)
  target_link_libraries(orvo_rozedoz_lib PUBLIC PkgConfig::XCB)
endif()
