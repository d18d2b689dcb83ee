# Scrobbling: what the listener hears, the queue, the two services and the secret store.
find_package(Qt6Keychain REQUIRED)
target_sources(orvo_rozedoz_lib PRIVATE
  scrobbling/listening_tracker.cpp scrobbling/listening_tracker.h
  scrobbling/scrobble_clients.cpp scrobbling/scrobble_clients.h
  scrobbling/secret_store.cpp scrobbling/secret_store.h
  scrobbling/scrobbling.cpp scrobbling/scrobbling_listening.cpp scrobbling/scrobbling.h
)
target_link_libraries(orvo_rozedoz_lib PRIVATE Qt6Keychain::Qt6Keychain)
