# Provides the target orvo::sqlite3: the system library when it is new enough for
# FTS5 contentless_delete (3.43), otherwise the verified amalgamation that scripts/setup unpacked.
set(ORVO_SQLITE_AMALGAMATION_DIR "${CMAKE_SOURCE_DIR}/.deps/sqlite-autoconf-3520000"
    CACHE PATH "Folder holding sqlite3.c and sqlite3.h")

pkg_check_modules(SYSTEM_SQLITE QUIET IMPORTED_TARGET sqlite3>=3.43)
if(SYSTEM_SQLITE_FOUND)
  message(STATUS "SQLite: system library ${SYSTEM_SQLITE_VERSION}")
  add_library(orvo_sqlite3 INTERFACE)
  target_link_libraries(orvo_sqlite3 INTERFACE PkgConfig::SYSTEM_SQLITE)
else()
  if(NOT EXISTS "${ORVO_SQLITE_AMALGAMATION_DIR}/sqlite3.c")
    message(FATAL_ERROR "SQLite amalgamation not found in ${ORVO_SQLITE_AMALGAMATION_DIR}; run scripts/setup")
  endif()
  message(STATUS "SQLite: amalgamation in ${ORVO_SQLITE_AMALGAMATION_DIR}")
  add_library(orvo_sqlite3 STATIC "${ORVO_SQLITE_AMALGAMATION_DIR}/sqlite3.c")
  target_include_directories(orvo_sqlite3 SYSTEM PUBLIC "${ORVO_SQLITE_AMALGAMATION_DIR}")
  target_compile_definitions(orvo_sqlite3 PUBLIC
    SQLITE_ENABLE_FTS5 SQLITE_THREADSAFE=1 SQLITE_DQS=0 SQLITE_OMIT_LOAD_EXTENSION)
  # Third-party code: its own optimisation, none of our warnings or sanitizers.
  set_source_files_properties("${ORVO_SQLITE_AMALGAMATION_DIR}/sqlite3.c" PROPERTIES
    COMPILE_OPTIONS "-O2;-w;-fno-sanitize=all")
  set_target_properties(orvo_sqlite3 PROPERTIES LINKER_LANGUAGE C AUTOMOC OFF)
  find_package(Threads REQUIRED)
  target_link_libraries(orvo_sqlite3 PUBLIC Threads::Threads ${CMAKE_DL_LIBS} m)
endif()
add_library(orvo::sqlite3 ALIAS orvo_sqlite3)
