#include "l10n/app_localizations.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QTranslator>

#include <stdexcept>

namespace orvo {
namespace {
// Where qt_add_translations puts the compiled files, and how they are named.
const QString translationsFolder = QStringLiteral(":/i18n");
const QString filePrefix = QStringLiteral("orvo_rozedoz_");
const QString fileSuffix = QStringLiteral(".qm");
const QString sourceLanguage = QStringLiteral("en");

QString languageCode(const QLocale &locale)
{
    return QLocale::languageToCode(locale.language());
}
} // namespace

QStringList AppLocalizations::languages() const
{
    return supportedLanguages();
}

QString AppLocalizations::nativeName(const QString &code) const
{
    // CLDR writes many names in lower case ("čeština"); an entry of a list begins with a capital.
    const QLocale locale(code);
    const QString name = locale.nativeLanguageName();
    return locale.toUpper(name.left(1)) + name.mid(1);
}

QStringList supportedLanguages()
{
    static const QStringList languages = [] {
        QStringList codes{sourceLanguage};
        const QStringList files =
            QDir(translationsFolder)
                .entryList({filePrefix + u'*' + fileSuffix}, QDir::Files, QDir::Name);
        for (const QString &file : files) {
            const QString code = file.mid(filePrefix.size()).chopped(fileSuffix.size());
            if (!codes.contains(code))
                codes.append(code);
        }
        return codes;
    }();
    return languages;
}

std::unique_ptr<QTranslator> loadAppTranslator(const QLocale &locale)
{
    const QString code = languageCode(locale);
    if (!supportedLanguages().contains(code))
        throw std::invalid_argument(
            "AppLocalizations: unsupported locale \"" + locale.name().toStdString() +
            "\"; supported: " + supportedLanguages().join(u", ").toStdString());
    auto translator = std::make_unique<QTranslator>();
    // English needs its file only for the plural forms of counted texts; the source texts stand
    // for the rest.
    if (!translator->load(translationsFolder + u'/' + filePrefix + code + fileSuffix) &&
        code != sourceLanguage)
        throw std::runtime_error("AppLocalizations: the translation of \"" + code.toStdString() +
                                 "\" did not load");
    return translator;
}

QString resolveLocaleName(const QString &languageMode, const QStringList &preferredLanguages)
{
    const QStringList supported = supportedLanguages();
    if (supported.contains(languageMode))
        return languageMode;
    // Only the language code counts: pl_PL is Polish, en_GB is English.
    for (const QString &name : preferredLanguages) {
        const QString code = languageCode(QLocale(name));
        if (supported.contains(code))
            return code;
    }
    return sourceLanguage;
}

InstalledLanguage::InstalledLanguage() = default;

InstalledLanguage::~InstalledLanguage()
{
    if (_texts)
        QCoreApplication::removeTranslator(_texts.get());
    if (_toolkit)
        QCoreApplication::removeTranslator(_toolkit.get());
}

void InstalledLanguage::install(const QString &name)
{
    std::unique_ptr<QTranslator> texts = loadAppTranslator(QLocale(name));
    // Built-in controls speak the same language, where Qt ships texts for it.
    auto toolkit = std::make_unique<QTranslator>();
    if (!toolkit->load(QLocale(name), QStringLiteral("qtbase"), QStringLiteral("_"),
                       QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        toolkit.reset();

    if (_texts)
        QCoreApplication::removeTranslator(_texts.get());
    if (_toolkit)
        QCoreApplication::removeTranslator(_toolkit.get());
    _texts = std::move(texts);
    _toolkit = std::move(toolkit);
    QCoreApplication::installTranslator(_texts.get());
    if (_toolkit)
        QCoreApplication::installTranslator(_toolkit.get());
    _name = name;
}

} // namespace orvo
