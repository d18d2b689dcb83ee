# Used by every folder: the log file, error hooks, heap upkeep for long runs, moving damaged files aside,
# private files and folders, settings store, version label, async lock, where the picture files are.
target_sources(orvo_rozedoz_lib PRIVATE
  base/app_logger.cpp base/app_logger.h
  base/asset_paths.cpp base/asset_paths.h
  base/async_lock.h
  base/error_hooks.cpp base/error_hooks.h
  base/heap_upkeep.cpp base/heap_upkeep.h
  base/post_to_ui.h
  base/private_files.cpp base/private_files.h
  base/scene_graph.cpp base/scene_graph.h
  base/set_aside.cpp base/set_aside.h
  base/settings_store.cpp base/settings_store.h
  base/version_label.cpp base/version_label.h
)
