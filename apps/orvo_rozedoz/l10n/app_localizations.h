#pragma once

#include <QLocale>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <memory>

class QTranslator;

namespace orvo {

// The languages the program speaks, for QML's language choice. The texts are written in English
// in the code (qsTr, tr); every other language is a translation built in from its file
// l10n/orvo_rozedoz_<code>.ts, so the list follows the files.
class AppLocalizations : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QStringList languages READ languages CONSTANT FINAL)

public:
    using QObject::QObject;

    QStringList languages() const;
    // A language by its own name ("Čeština"), for a language the texts do not name.
    Q_INVOKABLE QString nativeName(const QString &code) const;
};

// Language codes: English first, then the built-in translations in alphabetical order.
QStringList supportedLanguages();

// The program's texts in a locale, chosen by its language code alone (pl_PL is Polish); any other
// language is an error that names the locale.
std::unique_ptr<QTranslator> loadAppTranslator(const QLocale &locale);

// The locale in force: a supported language code is forced; anything else follows the system's
// preferred languages in order, and falls back to English when none of them is supported.
QString resolveLocaleName(const QString &languageMode, const QStringList &preferredLanguages);

// Puts one supported language in force for the whole program: its texts, and Qt's own texts for
// the built-in controls, in place of those it installed before. Qt tells widgets with
// QEvent::LanguageChange; QML engines are retranslated by their owner.
class InstalledLanguage
{
public:
    InstalledLanguage();
    ~InstalledLanguage();
    InstalledLanguage(const InstalledLanguage &) = delete;
    InstalledLanguage &operator=(const InstalledLanguage &) = delete;

    // Empty until the first `install`.
    QString name() const { return _name; }
    // Throws as `loadAppTranslator` does; the language in force then stays.
    void install(const QString &name);

private:
    QString _name;
    std::unique_ptr<QTranslator> _texts;
    std::unique_ptr<QTranslator> _toolkit;
};

} // namespace orvo
