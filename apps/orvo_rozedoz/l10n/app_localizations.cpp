#include "l10n/app_localizations.h"

#include "l10n/app_localizations_en.h"
#include "l10n/app_localizations_pl.h"

#include <stdexcept>

namespace orvo {

AppLocalizations::AppLocalizations(QString localeName, QObject *parent)
    : QObject(parent), _localeName(std::move(localeName))
{
}

std::unique_ptr<AppLocalizations> lookupAppLocalizations(const QLocale &locale)
{
    switch (locale.language()) {
    case QLocale::English:
        return std::make_unique<AppLocalizationsEn>();
    case QLocale::Polish:
        return std::make_unique<AppLocalizationsPl>();
    default:
        throw std::invalid_argument(
            ("AppLocalizations: unsupported locale \"" + locale.name().toStdString() +
             "\"; supported: en, pl"));
    }
}

QString resolveLocaleName(const QString &languageMode, const QStringList &preferredLanguages)
{
    if (languageMode == u"en" || languageMode == u"pl")
        return languageMode;
    // Only the language code counts: pl_PL is Polish, en_GB is English.
    for (const QString &name : preferredLanguages) {
        const QLocale::Language language = QLocale(name).language();
        if (language == QLocale::English)
            return QStringLiteral("en");
        if (language == QLocale::Polish)
            return QStringLiteral("pl");
    }
    return QStringLiteral("en");
}

} // namespace orvo
