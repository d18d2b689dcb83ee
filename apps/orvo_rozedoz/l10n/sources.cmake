# The languages and their translations; the texts themselves are in the code (English) and in
# the .ts files beside this one (see translations.cmake).
list(APPEND ORVO_APP_SOURCES
  l10n/app_localizations.cpp l10n/app_localizations.h
)
