// The program's texts: every translation file complete and current with the code, the table of
// texts shown through the translations in both languages, the language rules, and the window
// switching language at once.
#include "base/app_logger.h"
#include "l10n/app_localizations.h"
#include "model/player_model.h"
#include "orvo_rozedoz_app.h"
#include "test_support.h"

#include <QDir>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTranslator>
#include <QXmlStreamReader>
#include <QtQml/qqmlextensionplugin.h>
#include <QtTest>

#include <algorithm>

// Tests the application's translations from end to end. It parses the Qt Linguist .ts files in the
// source tree with a small XML reader and checks them for unfinished, vanished or
// placeholder-dropping entries. It also reruns lupdate on copies of the files to catch texts that
// changed in the code. A data-driven table translates each text through
// QCoreApplication::translate in English and Polish, using the Polish file parsed once in
// initTestCase to find every context that shows it. The plugin import links the app's QML module
// into the test, so the engine can load the window in the last test.
Q_IMPORT_QML_PLUGIN(OrvoRozedozPlugin)

using namespace Qt::StringLiterals;
using namespace orvo;

namespace {
// Built from the ORVO_SOURCE_DIR compile definition, so every test reads the translation files in
// the source tree itself, not a copy made for the build.
const QString translationsFolder = QStringLiteral(ORVO_SOURCE_DIR "/apps/orvo_rozedoz/l10n");

// One message element of a .ts file, filled by readTs while it walks the XML.
struct Message
{
    QString context;
    QString source;
    bool numerus = false;
    QString type; // "unfinished", "vanished", "obsolete" or empty: finished
    // Holds one entry for a plain text and one per numerusform element for a counted text; it is
    // empty when the translation element was never read.
    QStringList forms;
};

// A parsed file; a non-empty error means opening or parsing failed, and messages may then hold
// only what was read before the failure.
struct TsFile
{
    QString language;
    QList<Message> messages;
    QString error;
};

// Returns at once with only error set when the file cannot be opened. On malformed XML it keeps
// the messages read so far and records the reader's error, which problemsOf then reports alone.
TsFile readTs(const QString &path)
{
    TsFile file;
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly)) {
        file.error = u"cannot open "_s + path;
        return file;
    }
    QXmlStreamReader xml(&in);
    // Carries the last name element seen, which in a .ts file is the name of the enclosing
    // context, so each following message takes it until the next context begins.
    QString context;
    Message message;
    while (!xml.atEnd()) {
        xml.readNext();
        // A message is appended on its end tag, after source and translation have filled it;
        // testing end elements before the start-element filter below is what lets this fire.
        if (xml.isEndElement() && xml.name() == u"message")
            file.messages.append(message);
        if (!xml.isStartElement())
            continue;
        const QStringView name = xml.name();
        if (name == u"TS") {
            file.language = xml.attributes().value(QLatin1String("language")).toString();
        } else if (name == u"name") {
            context = xml.readElementText();
        } else if (name == u"message") {
            // Starting a message resets every field, so forms and type from the previous message
            // never leak into this one; the braces follow Message's order: context, source,
            // numerus, type, forms.
            message = {context, {}, xml.attributes().value(QLatin1String("numerus")) == u"yes", {}, {}};
        } else if (name == u"source") {
            // readElementText consumes everything up to the closing tag, so the loop never sees
            // the inside or the end of source itself.
            message.source = xml.readElementText();
        } else if (name == u"translation") {
            message.type = xml.attributes().value(QLatin1String("type")).toString();
            // For a counted text the translation element is left open, so the loop goes on to its
            // numerusform children, which append one form each. A plain text takes its whole
            // element text as its single form.
            if (!message.numerus)
                message.forms = {xml.readElementText()};
        } else if (name == u"numerusform") {
            message.forms.append(xml.readElementText());
        }
    }
    if (xml.hasError())
        file.error = path + u": "_s + xml.errorString();
    return file;
}

// The source language's file holds plural forms only; the others translate every text.
bool isSourceLanguage(const TsFile &file)
{
    return file.language == u"en";
}

// Whatever keeps a text of the file from showing as written: a text the code no longer has, a
// translation not finished or empty, or a form that drops a placeholder of its source.
QStringList problemsOf(const TsFile &file)
{
    // Matches %n, %Ln and numbered arguments such as %1 or %12. In "Volume, current level %1%" it
    // finds only %1, since the trailing % is followed by nothing the pattern accepts.
    static const QRegularExpression placeholder(u"%L?n|%\\d+"_s);
    QStringList problems;
    // A file that failed to open or parse yields just its error, since its message list may be
    // incomplete.
    if (!file.error.isEmpty())
        return {file.error};
    for (const Message &message : file.messages) {
        const QString where = message.context + u": \""_s + message.source + u'"';
        // lupdate marks texts gone from the code as vanished or obsolete; such a text is one
        // problem and gets no further checks.
        if (message.type == u"vanished" || message.type == u"obsolete") {
            problems.append(where + u" is no longer in the code"_s);
            continue;
        }
        // The English file may carry only counted texts, so any plain message in it is reported.
        // It still goes on to the finished and placeholder checks below.
        if (isSourceLanguage(file) && !message.numerus)
            problems.append(where + u" is not a counted text"_s);
        // A counted text passes only when every one of its forms is filled; a single empty form is
        // enough to report it.
        if (message.type == u"unfinished" || message.forms.isEmpty() ||
            std::any_of(message.forms.begin(), message.forms.end(), [](const QString &form) { return form.isEmpty(); })) {
            problems.append(where + u" has no finished translation"_s);
            continue;
        }
        // Each placeholder of the source must appear in every form. For "Saved %n play(s)", each
        // Polish plural form has to contain %n, and one problem is added per form that lacks it.
        for (auto match = placeholder.globalMatch(message.source); match.hasNext();) {
            const QString wanted = match.next().captured();
            for (const QString &form : message.forms) {
                if (!form.contains(wanted))
                    problems.append(where + u" loses "_s + wanted + u" in \""_s + form + u'"');
            }
        }
    }
    return problems;
}

// Lists the translation files matching the pattern in name order; languageListAndUnsupportedLocale
// builds its expected language order from this sorting.
QStringList tsFileNames()
{
    return QDir(translationsFolder).entryList({u"orvo_rozedoz_*.ts"_s}, QDir::Files, QDir::Name);
}

// Runs a program to its end; false, with its output as a warning, when it failed.
bool run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    // Merging stderr into stdout lets the single readAll in the warning show everything the tool
    // printed.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    // A run fails when it has not finished within 120000 ms (two minutes), when it crashes, or
    // when it exits with a non-zero code.
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        qWarning().noquote() << program << arguments.join(u' ') << "failed:" << process.readAll();
        return false;
    }
    return true;
}
} // namespace

// Qt Test runs initTestCase first and then the other private slots. Only tableInBothLanguages uses
// the state initTestCase leaves, the parsed Polish file.
class TestLocalizations : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // The Polish file is parsed once because every row of tableInBothLanguages uses it to
        // learn which contexts show a text and whether that text is counted.
        _polish = readTs(translationsFolder + u"/orvo_rozedoz_pl.ts"_s);
        QVERIFY2(_polish.error.isEmpty(), qPrintable(_polish.error));
        // Checking the language attribute catches a file whose header names another language,
        // which would make every lookup in the table misleading.
        QCOMPARE(_polish.language, u"pl"_s);
    }

    // Every text of every file is translated, keeping its placeholders.
    void everyTranslationIsFinished()
    {
        const QStringList names = tsFileNames();
        // Demanding both the English and the Polish file keeps the loop below from passing with
        // nothing to check when the folder is empty or its files are misnamed.
        QVERIFY(names.contains(u"orvo_rozedoz_en.ts"_s) && names.contains(u"orvo_rozedoz_pl.ts"_s));
        for (const QString &name : names) {
            const QStringList problems = problemsOf(readTs(translationsFolder + u'/' + name));
            QVERIFY2(problems.isEmpty(), qPrintable(name + u":\n"_s + problems.join(u'\n')));
        }
    }

    // The files hold what update_translations would write from the code today: a text added to
    // the code, or gone from it, fails here until the files follow.
    void translationsAreCurrentWithTheCode()
    {
        // Everything lupdate writes goes into this temporary folder, so the test never changes the
        // files in the source tree.
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString project = dir.filePath(u"project.json"_s);
        // CMake runs a script (-P) that turns the IN_FILE project description into the JSON
        // project file that lupdate reads through -project; the program and the paths come from
        // compile definitions.
        QVERIFY(run(QStringLiteral(ORVO_CMAKE), {u"-DIN_FILE="_s + QStringLiteral(ORVO_LUPDATE_PROJECT),
                                                 u"-DOUT_FILE="_s + project, u"-P"_s,
                                                 QStringLiteral(ORVO_LUPDATE_PROJECT_SCRIPT)}));
        for (const QString &name : tsFileNames()) {
            const QString copy = dir.filePath(name);
            // lupdate updates each copy in place, merging the code's current texts into the
            // existing translations. New texts come back unfinished and removed ones come back
            // vanished, and problemsOf reports both.
            QVERIFY(QFile::copy(translationsFolder + u'/' + name, copy));
            // -locations none keeps source positions out of the updated file, and -silent drops
            // lupdate's progress messages.
            QStringList arguments{u"-silent"_s, u"-locations"_s, u"none"_s, u"-project"_s, project, u"-ts"_s, copy};
            // The language is read from the copy before lupdate runs. The English file gets
            // -pluralonly so that lupdate keeps only texts with plural forms in it, which matches
            // the rule in problemsOf.
            if (isSourceLanguage(readTs(copy)))
                arguments.prepend(u"-pluralonly"_s);
            QVERIFY(run(QStringLiteral(ORVO_LUPDATE), arguments));
            const QStringList problems = problemsOf(readTs(copy));
            QVERIFY2(problems.isEmpty(), qPrintable(name + u" (run update_translations):\n"_s + problems.join(u'\n')));
        }
    }

    // The texts as the listener reads them, through the translations the program installs: the
    // English source texts with their plural forms, and the Polish ones, in every place of the
    // code that shows the text.
    void tableInBothLanguages_data()
    {
        // Each row gives the source text as written in the code, the count passed to translate for
        // %n, the value substituted for %1, and the text expected after both steps in each
        // language.
        QTest::addColumn<QString>("source");
        QTest::addColumn<int>("count"); // -1: not a counted text
        QTest::addColumn<QString>("argument"); // for %1
        QTest::addColumn<QString>("english");
        QTest::addColumn<QString>("polish");
        QTest::newRow("playStreamTooltip") << u"Play stream"_s << -1 << QString() << u"Play stream"_s << u"Odtwórz stream"_s;
        QTest::newRow("pauseStreamTooltip") << u"Pause stream"_s << -1 << QString() << u"Pause stream"_s << u"Wstrzymaj stream"_s;
        QTest::newRow("liveEdgeTooltip") << u"Live edge"_s << -1 << QString() << u"Live edge"_s << u"Na żywo"_s;
        // Counted texts are tried at several counts so that each Polish plural form is exercised,
        // even where the Polish forms read alike.
        QTest::newRow("secondsBehindLive 42") << u"%ns behind live"_s << 42 << QString() << u"42s behind live"_s << u"42s za live"_s;
        QTest::newRow("secondsBehindLive 1") << u"%ns behind live"_s << 1 << QString() << u"1s behind live"_s << u"1s za live"_s;
        QTest::newRow("secondsBehindLive 22") << u"%ns behind live"_s << 22 << QString() << u"22s behind live"_s << u"22s za live"_s;
        QTest::newRow("secondsBehindLive 25") << u"%ns behind live"_s << 25 << QString() << u"25s behind live"_s << u"25s za live"_s;
        QTest::newRow("bufferedSeconds 42") << u"(%ns buffered)"_s << 42 << QString() << u"(42s buffered)"_s << u"(42s w buforze)"_s;
        QTest::newRow("bufferedSeconds 1") << u"(%ns buffered)"_s << 1 << QString() << u"(1s buffered)"_s << u"(1s w buforze)"_s;
        QTest::newRow("bufferedSeconds 22") << u"(%ns buffered)"_s << 22 << QString() << u"(22s buffered)"_s << u"(22s w buforze)"_s;
        QTest::newRow("bufferedSeconds 25") << u"(%ns buffered)"_s << 25 << QString() << u"(25s buffered)"_s << u"(25s w buforze)"_s;
        QTest::newRow("volumeKnobTooltip") << u"Volume, current level %1%"_s << -1 << u"42"_s << u"Volume, current level 42%"_s << u"Głośność, aktualnie 42%"_s;
        QTest::newRow("volumeKnobLabel") << u"Volume knob"_s << -1 << QString() << u"Volume knob"_s << u"Pokrętło głośności"_s;
        QTest::newRow("qualityHighLabel") << u"HIGH"_s << -1 << QString() << u"HIGH"_s << u"WYS"_s;
        QTest::newRow("qualityNormalLabel") << u"NRML"_s << -1 << QString() << u"NRML"_s << u"NORM"_s;
        QTest::newRow("qualityCaption") << u"QLTY"_s << -1 << QString() << u"QLTY"_s << u"JAKOŚĆ"_s;
        QTest::newRow("highQualityTooltip") << u"High quality"_s << -1 << QString() << u"High quality"_s << u"Wysoka jakość"_s;
        QTest::newRow("normalQualityTooltip") << u"Normal quality"_s << -1 << QString() << u"Normal quality"_s << u"Normalna jakość"_s;
        QTest::newRow("streamLabel") << u"Stream"_s << -1 << QString() << u"Stream"_s << u"Stream"_s;
        QTest::newRow("sourceLabel") << u"Source"_s << -1 << QString() << u"Source"_s << u"Źródło"_s;
        QTest::newRow("statusLabel") << u"Status"_s << -1 << QString() << u"Status"_s << u"Status"_s;
        QTest::newRow("readyStatus") << u"Ready"_s << -1 << QString() << u"Ready"_s << u"Gotowe"_s;
        QTest::newRow("readyBehindLiveStatus 42") << u"Ready %ns behind live"_s << 42 << QString() << u"Ready 42s behind live"_s << u"Gotowe 42s za live"_s;
        QTest::newRow("readyBehindLiveStatus 1") << u"Ready %ns behind live"_s << 1 << QString() << u"Ready 1s behind live"_s << u"Gotowe 1s za live"_s;
        QTest::newRow("readyBehindLiveStatus 22") << u"Ready %ns behind live"_s << 22 << QString() << u"Ready 22s behind live"_s << u"Gotowe 22s za live"_s;
        QTest::newRow("readyBehindLiveStatus 25") << u"Ready %ns behind live"_s << 25 << QString() << u"Ready 25s behind live"_s << u"Gotowe 25s za live"_s;
        QTest::newRow("connectingStatus") << u"Connecting to %1"_s << -1 << u"TOVANI 128"_s << u"Connecting to TOVANI 128"_s << u"Łączenie z TOVANI 128"_s;
        QTest::newRow("playingStatus") << u"Playing"_s << -1 << QString() << u"Playing"_s << u"Odtwarzanie"_s;
        QTest::newRow("bufferingStatus") << u"Buffering %1"_s << -1 << u"TOVANI 128"_s << u"Buffering TOVANI 128"_s << u"Buforowanie TOVANI 128"_s;
        QTest::newRow("reconnectingStatus") << u"Reconnecting via %1"_s << -1 << u"TOVANI 128"_s << u"Reconnecting via TOVANI 128"_s << u"Ponowne łączenie przez TOVANI 128"_s;
        QTest::newRow("settingsButtonLabel") << u"SET"_s << -1 << QString() << u"SET"_s << u"UST"_s;
        QTest::newRow("openSettingsTooltip") << u"Open settings"_s << -1 << QString() << u"Open settings"_s << u"Otwórz ustawienia"_s;
        QTest::newRow("closeSettingsTooltip") << u"Close settings"_s << -1 << QString() << u"Close settings"_s << u"Zamknij ustawienia"_s;
        QTest::newRow("minimizeButtonLabel") << u"MIN"_s << -1 << QString() << u"MIN"_s << u"MIN"_s;
        QTest::newRow("maximizeButtonLabel") << u"MAX"_s << -1 << QString() << u"MAX"_s << u"MAKS"_s;
        QTest::newRow("maximizeTooltip") << u"Maximize"_s << -1 << QString() << u"Maximize"_s << u"Maksymalizuj"_s;
        QTest::newRow("quitButtonLabel") << u"OFF"_s << -1 << QString() << u"OFF"_s << u"WYŁ"_s;
        QTest::newRow("hideToTrayLabel") << u"Hide to tray"_s << -1 << QString() << u"Hide to tray"_s << u"Ukryj do zasobnika"_s;
        QTest::newRow("quitLabel") << u"Quit"_s << -1 << QString() << u"Quit"_s << u"Wyjdź"_s;
        QTest::newRow("playLabel") << u"Play"_s << -1 << QString() << u"Play"_s << u"Odtwórz"_s;
        QTest::newRow("pauseLabel") << u"Pause"_s << -1 << QString() << u"Pause"_s << u"Pauza"_s;
        QTest::newRow("volumeLabel") << u"Volume"_s << -1 << QString() << u"Volume"_s << u"Głośność"_s;
        QTest::newRow("muteLabel") << u"Mute"_s << -1 << QString() << u"Mute"_s << u"Wycisz"_s;
        QTest::newRow("unmuteLabel") << u"Unmute"_s << -1 << QString() << u"Unmute"_s << u"Włącz dźwięk"_s;
        QTest::newRow("volumeUpLabel") << u"Volume up"_s << -1 << QString() << u"Volume up"_s << u"Głośniej"_s;
        QTest::newRow("volumeDownLabel") << u"Volume down"_s << -1 << QString() << u"Volume down"_s << u"Ciszej"_s;
        QTest::newRow("showAppLabel") << u"Show ORVO Rozedoz"_s << -1 << QString() << u"Show ORVO Rozedoz"_s << u"Pokaż ORVO Rozedoz"_s;
        QTest::newRow("rozedozName") << u"Radio ORVO"_s << -1 << QString() << u"Radio ORVO"_s << u"Radio ORVO"_s;
        QTest::newRow("rozedozSlogan") << u"In good taste"_s << -1 << QString() << u"In good taste"_s << u"W dobrym tonie"_s;
        QTest::newRow("likeSongTooltip") << u"Like song"_s << -1 << QString() << u"Like song"_s << u"Polub utwór"_s;
        QTest::newRow("unlikeSongTooltip") << u"Unlike song"_s << -1 << QString() << u"Unlike song"_s << u"Usuń polubienie"_s;
        QTest::newRow("likedMark") << u"Liked"_s << -1 << QString() << u"Liked"_s << u"Polubiony"_s;
        QTest::newRow("spaceKey") << u"Space"_s << -1 << QString() << u"Space"_s << u"Spacja"_s;
        QTest::newRow("sleepTimerLabel") << u"Sleep timer"_s << -1 << QString() << u"Sleep timer"_s << u"Wyłącznik czasowy"_s;
        QTest::newRow("sleepTimerOff") << u"Off"_s << -1 << QString() << u"Off"_s << u"Wył."_s;
        QTest::newRow("sleepTimerLeft 25") << u"Sleeps in %n min"_s << 25 << QString() << u"Sleeps in 25 min"_s << u"Wyłączy się za 25 min"_s;
        QTest::newRow("sleepTimerLeft 1") << u"Sleeps in %n min"_s << 1 << QString() << u"Sleeps in 1 min"_s << u"Wyłączy się za 1 min"_s;
        QTest::newRow("sleepTimerLeft 22") << u"Sleeps in %n min"_s << 22 << QString() << u"Sleeps in 22 min"_s << u"Wyłączy się za 22 min"_s;
        QTest::newRow("minutesLabel 15") << u"%n min"_s << 15 << QString() << u"15 min"_s << u"15 min"_s;
        QTest::newRow("minutesLabel 1") << u"%n min"_s << 1 << QString() << u"1 min"_s << u"1 min"_s;
        QTest::newRow("minutesLabel 22") << u"%n min"_s << 22 << QString() << u"22 min"_s << u"22 min"_s;
        QTest::newRow("minutesLabel 25") << u"%n min"_s << 25 << QString() << u"25 min"_s << u"25 min"_s;
        QTest::newRow("restartSongLabel") << u"Restart this song"_s << -1 << QString() << u"Restart this song"_s << u"Od początku tej piosenki"_s;
        QTest::newRow("restartSongIdle") << u"Nothing is buffered while the player is stopped"_s << -1 << QString() << u"Nothing is buffered while the player is stopped"_s << u"Gdy odtwarzacz stoi, bufor jest pusty"_s;
        QTest::newRow("restartSongNoSong") << u"No song is on air"_s << -1 << QString() << u"No song is on air"_s << u"Teraz nie gra żadna piosenka"_s;
        QTest::newRow("restartSongStartUnknown") << u"This song began before the player tuned in"_s << -1 << QString() << u"This song began before the player tuned in"_s << u"Ta piosenka zaczęła się przed włączeniem odtwarzacza"_s;
        QTest::newRow("restartSongStartGone") << u"The start of this song is more than 60 s back"_s << -1 << QString() << u"The start of this song is more than 60 s back"_s << u"Początek tej piosenki był ponad 60 s temu"_s;
        QTest::newRow("restartSongStartGone 30 min") << u"The start of this song is more than %n min back"_s << 30 << QString() << u"The start of this song is more than 30 min back"_s << u"Początek tej piosenki był ponad 30 min temu"_s;
        QTest::newRow("restartSongStartGone 2 h") << u"The start of this song is more than %n h back"_s << 2 << QString() << u"The start of this song is more than 2 h back"_s << u"Początek tej piosenki był ponad 2 h temu"_s;
        QTest::newRow("copySongLabel") << u"Copy artist and title"_s << -1 << QString() << u"Copy artist and title"_s << u"Kopiuj wykonawcę i tytuł"_s;
        QTest::newRow("lookUpSongLabel") << u"Look it up"_s << -1 << QString() << u"Look it up"_s << u"Wyszukaj w katalogu"_s;
        QTest::newRow("rewindLabel") << u"Rewind"_s << -1 << QString() << u"Rewind"_s << u"Cofanie"_s;
        QTest::newRow("showCoverLabel") << u"Show cover"_s << -1 << QString() << u"Show cover"_s << u"Pokaż okładkę"_s;
        QTest::newRow("showRecordLabel") << u"Show record"_s << -1 << QString() << u"Show record"_s << u"Pokaż płytę"_s;
        QTest::newRow("historySearchHint") << u"Search artist, title, metadata..."_s << -1 << QString() << u"Search artist, title, metadata..."_s << u"Szukaj artysty, tytułu, metadanych..."_s;
        QTest::newRow("searchResultsTitle") << u"Search results"_s << -1 << QString() << u"Search results"_s << u"Wyniki wyszukiwania"_s;
        QTest::newRow("recentlyPlayedTitle") << u"Recently played"_s << -1 << QString() << u"Recently played"_s << u"Ostatnio grane"_s;
        QTest::newRow("noMatchesText") << u"No matches."_s << -1 << QString() << u"No matches."_s << u"Brak wyników."_s;
        QTest::newRow("noTracksYetText") << u"No tracks yet."_s << -1 << QString() << u"No tracks yet."_s << u"Brak utworów."_s;
        QTest::newRow("unknownArtist") << u"Unknown artist"_s << -1 << QString() << u"Unknown artist"_s << u"Nieznany artysta"_s;
        QTest::newRow("settingsTitle") << u"Settings"_s << -1 << QString() << u"Settings"_s << u"Ustawienia"_s;
        QTest::newRow("languageSection") << u"Language"_s << -1 << QString() << u"Language"_s << u"Język"_s;
        QTest::newRow("languageSystem") << u"System"_s << -1 << QString() << u"System"_s << u"Systemowy"_s;
        QTest::newRow("languageEnglish") << u"English"_s << -1 << QString() << u"English"_s << u"Angielski"_s;
        QTest::newRow("languagePolish") << u"Polish"_s << -1 << QString() << u"Polish"_s << u"Polski"_s;
        QTest::newRow("desktopBehaviorSection") << u"Desktop behavior"_s << -1 << QString() << u"Desktop behavior"_s << u"Zachowanie aplikacji"_s;
        QTest::newRow("minimizeToTrayTitle") << u"Minimize to tray"_s << -1 << QString() << u"Minimize to tray"_s << u"Minimalizuj do zasobnika"_s;
        QTest::newRow("trayOnlyTitle") << u"Tray-only app icon"_s << -1 << QString() << u"Tray-only app icon"_s << u"Tylko ikona w zasobniku"_s;
        QTest::newRow("trayOnlyHint") << u"Keep playback reachable from the tray."_s << -1 << QString() << u"Keep playback reachable from the tray."_s << u"Pozostaw odtwarzanie dostępne z zasobnika."_s;
        QTest::newRow("trayUnavailableHint") << u"Tray is not available on this desktop."_s << -1 << QString() << u"Tray is not available on this desktop."_s << u"Zasobnik nie jest dostępny na tym pulpicie."_s;
        QTest::newRow("trackNotificationsTitle") << u"Track notifications"_s << -1 << QString() << u"Track notifications"_s << u"Powiadomienia o utworach"_s;
        QTest::newRow("playbackBehaviorSection") << u"Playback behavior"_s << -1 << QString() << u"Playback behavior"_s << u"Zachowanie odtwarzania"_s;
        QTest::newRow("autoPlayTitle") << u"Auto play on launch"_s << -1 << QString() << u"Auto play on launch"_s << u"Autoodtwarzanie po uruchomieniu"_s;
        QTest::newRow("autoPlayHint") << u"Start the stream automatically when the app opens."_s << -1 << QString() << u"Start the stream automatically when the app opens."_s << u"Uruchamiaj stream automatycznie po otwarciu aplikacji."_s;
        QTest::newRow("clearHistoryLabel") << u"Clear history"_s << -1 << QString() << u"Clear history"_s << u"Wyczyść historię"_s;
        QTest::newRow("versionTitle") << u"Version"_s << -1 << QString() << u"Version"_s << u"Wersja"_s;
        QTest::newRow("versionUnknown") << u"unknown"_s << -1 << QString() << u"unknown"_s << u"nieznana"_s;
        QTest::newRow("clearHistoryMessage") << u"This removes all played tracks, likes, and search history from this device."_s << -1 << QString() << u"This removes all played tracks, likes, and search history from this device."_s << u"Usuwa z tego urządzenia wszystkie odtworzone utwory, polubienia i historię wyszukiwania."_s;
        QTest::newRow("confirmDeleteHistoryPrompt") << u"Type %1 to confirm."_s << -1 << u"WORD"_s << u"Type WORD to confirm."_s << u"Wpisz WORD, aby potwierdzić."_s;
        QTest::newRow("deleteConfirmationWord") << u"DELETE"_s << -1 << QString() << u"DELETE"_s << u"USUŃ"_s;
        QTest::newRow("cancelLabel") << u"Cancel"_s << -1 << QString() << u"Cancel"_s << u"Anuluj"_s;
        QTest::newRow("appTitle") << u"ORVO Rozedoz"_s << -1 << QString() << u"ORVO Rozedoz"_s << u"ORVO Rozedoz"_s;
        QTest::newRow("historyExportSection") << u"Export history"_s << -1 << QString() << u"Export history"_s << u"Eksport historii"_s;
        QTest::newRow("historyExportFormatLabel") << u"Format"_s << -1 << QString() << u"Format"_s << u"Format"_s;
        QTest::newRow("historyExportScopeLabel") << u"Plays"_s << -1 << QString() << u"Plays"_s << u"Odtworzenia"_s;
        QTest::newRow("historyExportAllPlays") << u"All plays"_s << -1 << QString() << u"All plays"_s << u"Wszystkie odtworzenia"_s;
        QTest::newRow("historyExportSearchResults") << u"Current search results"_s << -1 << QString() << u"Current search results"_s << u"Bieżące wyniki wyszukiwania"_s;
        QTest::newRow("historyExportSearchHint") << u"Search the history first to save only its results."_s << -1 << QString() << u"Search the history first to save only its results."_s << u"Najpierw wyszukaj w historii, aby zapisać tylko wyniki."_s;
        QTest::newRow("historyExportButton") << u"Export history…"_s << -1 << QString() << u"Export history…"_s << u"Eksportuj historię…"_s;
        QTest::newRow("historyExportDialogTitle") << u"Save history as"_s << -1 << QString() << u"Save history as"_s << u"Zapisz historię jako"_s;
        QTest::newRow("historyExportRunning") << u"Saving…"_s << -1 << QString() << u"Saving…"_s << u"Zapisywanie…"_s;
        QTest::newRow("historyExportFailed") << u"Could not save the file."_s << -1 << QString() << u"Could not save the file."_s << u"Nie udało się zapisać pliku."_s;
        // These rows walk the Polish plural forms as the expected texts show them. The count 1
        // takes one form. Counts ending in 2 to 4, except 12 to 14, take a second form (2, 4, 22,
        // 24, 1234, 1000003). All other counts take the third, including 0, 5, 11 to 14, 21, 25,
        // 101 and 112. English gives "play" for 1 and "plays" for every other count.
        QTest::newRow("historyExportSaved 0") << u"Saved %n play(s)"_s << 0 << QString() << u"Saved 0 plays"_s << u"Zapisano 0 odtworzeń"_s;
        QTest::newRow("historyExportSaved 1") << u"Saved %n play(s)"_s << 1 << QString() << u"Saved 1 play"_s << u"Zapisano 1 odtworzenie"_s;
        QTest::newRow("historyExportSaved 2") << u"Saved %n play(s)"_s << 2 << QString() << u"Saved 2 plays"_s << u"Zapisano 2 odtworzenia"_s;
        QTest::newRow("historyExportSaved 4") << u"Saved %n play(s)"_s << 4 << QString() << u"Saved 4 plays"_s << u"Zapisano 4 odtworzenia"_s;
        QTest::newRow("historyExportSaved 5") << u"Saved %n play(s)"_s << 5 << QString() << u"Saved 5 plays"_s << u"Zapisano 5 odtworzeń"_s;
        QTest::newRow("historyExportSaved 11") << u"Saved %n play(s)"_s << 11 << QString() << u"Saved 11 plays"_s << u"Zapisano 11 odtworzeń"_s;
        QTest::newRow("historyExportSaved 12") << u"Saved %n play(s)"_s << 12 << QString() << u"Saved 12 plays"_s << u"Zapisano 12 odtworzeń"_s;
        QTest::newRow("historyExportSaved 14") << u"Saved %n play(s)"_s << 14 << QString() << u"Saved 14 plays"_s << u"Zapisano 14 odtworzeń"_s;
        QTest::newRow("historyExportSaved 21") << u"Saved %n play(s)"_s << 21 << QString() << u"Saved 21 plays"_s << u"Zapisano 21 odtworzeń"_s;
        QTest::newRow("historyExportSaved 22") << u"Saved %n play(s)"_s << 22 << QString() << u"Saved 22 plays"_s << u"Zapisano 22 odtworzenia"_s;
        QTest::newRow("historyExportSaved 24") << u"Saved %n play(s)"_s << 24 << QString() << u"Saved 24 plays"_s << u"Zapisano 24 odtworzenia"_s;
        QTest::newRow("historyExportSaved 25") << u"Saved %n play(s)"_s << 25 << QString() << u"Saved 25 plays"_s << u"Zapisano 25 odtworzeń"_s;
        QTest::newRow("historyExportSaved 101") << u"Saved %n play(s)"_s << 101 << QString() << u"Saved 101 plays"_s << u"Zapisano 101 odtworzeń"_s;
        QTest::newRow("historyExportSaved 112") << u"Saved %n play(s)"_s << 112 << QString() << u"Saved 112 plays"_s << u"Zapisano 112 odtworzeń"_s;
        QTest::newRow("historyExportSaved 1234") << u"Saved %n play(s)"_s << 1234 << QString() << u"Saved 1234 plays"_s << u"Zapisano 1234 odtworzenia"_s;
        QTest::newRow("historyExportSaved 1000003") << u"Saved %n play(s)"_s << 1000003 << QString() << u"Saved 1000003 plays"_s << u"Zapisano 1000003 odtworzenia"_s;
        QTest::newRow("keepSongLabel") << u"Keep this song"_s << -1 << QString() << u"Keep this song"_s << u"Zachowaj ten utwór"_s;
        QTest::newRow("keepSongStillPlaying") << u"still playing"_s << -1 << QString() << u"still playing"_s << u"jeszcze trwa"_s;
        QTest::newRow("keptSongNotice") << u"Song kept: %1"_s << -1 << u"A - B.mp3"_s << u"Song kept: A - B.mp3"_s << u"Zachowano utwór: A - B.mp3"_s;
    }

    // Looks the row's source up in the parsed Polish file to collect every context that shows it.
    // It then translates the text in each of those contexts, under English and then under Polish,
    // so a text reused in several places must read the same in all of them.
    void tableInBothLanguages()
    {
        QFETCH(QString, source);
        QFETCH(int, count);
        QFETCH(QString, argument);
        QFETCH(QString, english);
        QFETCH(QString, polish);
        QList<QByteArray> contexts;
        for (const Message &message : std::as_const(_polish.messages)) {
            if (message.source == source) {
                // A row with a count must match a counted message and a row with -1 a plain one;
                // otherwise translate would be called the wrong way for that text.
                QCOMPARE(message.numerus, count >= 0);
                // Contexts are kept as UTF-8 bytes because translate takes the context as a C
                // string.
                contexts.append(message.context.toUtf8());
            }
        }
        // No matching message means the text appears nowhere in the Polish file. The failure
        // message reads this as the code not showing the text at all.
        QVERIFY2(!contexts.isEmpty(), "the code does not show this text");
        for (const auto &[language, expected] : {std::pair{u"en"_s, english}, std::pair{u"pl"_s, polish}}) {
            // A fresh InstalledLanguage is created for each language of the pair.
            InstalledLanguage installed;
            installed.install(language);
            for (const QByteArray &context : std::as_const(contexts)) {
                // translate puts count in place of %n, so "%ns behind live" with 42 gives "42s
                // behind live"; -1 looks up a plain text. When no translation exists, translate
                // returns the source, which is why the english column repeats the source for plain
                // texts.
                QString text = QCoreApplication::translate(context.constData(), source.toUtf8().constData(), nullptr, count);
                // %1 is filled only after translation, so each language places the argument
                // wherever its own text puts %1.
                if (!argument.isEmpty())
                    text = text.arg(argument);
                QVERIFY2(text == expected, qPrintable(language + u" in "_s + QString::fromUtf8(context) + u": "_s + text));
            }
        }
    }

    // The prompt names the confirmation word of its own language.
    void confirmationPromptUsesItsOwnLanguagesWord()
    {
        // The lambda translates both texts on every call, so each comparison reflects the language
        // installed just before it. The Polish prompt must take the Polish word, not the English
        // DELETE.
        const auto prompt = [] {
            return QCoreApplication::translate("ClearHistoryDialog", "Type %1 to confirm.")
                .arg(QCoreApplication::translate("ClearHistoryDialog", "DELETE"));
        };
        InstalledLanguage language;
        language.install(u"pl"_s);
        QCOMPARE(prompt(), u"Wpisz USUŃ, aby potwierdzić."_s);
        // The same object installs a second language, which replaces the first for the lookups
        // that follow.
        language.install(u"en"_s);
        QCOMPARE(prompt(), u"Type DELETE to confirm."_s);
    }

    // English, then one language for each translation file, in the order of their codes; any
    // other language is an error naming the locale.
    void languageListAndUnsupportedLocale()
    {
        // English leads the expected list whatever name sorts first, and the loop skips its file
        // so that English is not listed twice.
        QStringList expected{u"en"_s};
        for (const QString &name : tsFileNames()) {
            // The code is the name from its third underscore-separated part onward, minus ".ts"; a
            // name ending in _pl.ts gives pl.ts and then pl.
            const QString code = name.section(u'_', 2).chopped(3);
            if (code != u"en")
                expected.append(code);
        }
        QVERIFY(expected.contains(u"pl"_s));
        QCOMPARE(supportedLanguages(), expected);
        // Locales with a region load the translator for their language, so pl_PL and en_GB are
        // both accepted.
        QVERIFY(loadAppTranslator(QLocale(u"pl_PL"_s)));
        QVERIFY(loadAppTranslator(QLocale(u"en_GB"_s)));
        try {
            // A locale with no translation file must throw std::invalid_argument, and its message
            // must contain the locale name; reaching QFAIL means nothing was thrown.
            loadAppTranslator(QLocale(u"de_DE"_s));
            QFAIL("German was accepted");
        } catch (const std::invalid_argument &e) {
            QVERIFY2(QByteArray(e.what()).contains("de_DE"), e.what());
        }
        InstalledLanguage language;
        language.install(u"pl"_s);
        // A failed install throws and must leave the earlier language in force. The name check and
        // the Polish translation of Quit below confirm this.
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, language.install(u"de"_s));
        QCOMPARE(language.name(), u"pl"_s); // the language in force stays
        QCOMPARE(QCoreApplication::translate("TitleBar", "Quit"), u"Wyjdź"_s);
    }

    // An explicit en or pl mode wins over the system list. System mode takes the first supported
    // system language, and both hyphen and underscore forms are accepted. A mode that names no
    // supported language, such as klingon or de, behaves like system mode. When nothing matches,
    // or the list is empty, the result is en.
    void localeResolution_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QStringList>("system");
        QTest::addColumn<QString>("expected");
        QTest::newRow("pl forced on English") << u"pl"_s << QStringList{u"en-US"_s} << u"pl"_s;
        QTest::newRow("en forced on Polish") << u"en"_s << QStringList{u"pl-PL"_s} << u"en"_s;
        QTest::newRow("system pl_PL") << u"system"_s << QStringList{u"pl_PL"_s} << u"pl"_s;
        QTest::newRow("system de_DE") << u"system"_s << QStringList{u"de_DE"_s} << u"en"_s;
        QTest::newRow("system en_GB") << u"system"_s << QStringList{u"en_GB"_s} << u"en"_s;
        // de-DE is not supported, so the second entry, pl-PL, decides the result.
        QTest::newRow("system de then pl") << u"system"_s << QStringList{u"de-DE"_s, u"pl-PL"_s} << u"pl"_s;
        QTest::newRow("stored garbage follows system") << u"klingon"_s << QStringList{u"pl-PL"_s} << u"pl"_s;
        QTest::newRow("unsupported code follows system") << u"de"_s << QStringList{u"pl-PL"_s} << u"pl"_s;
        QTest::newRow("no languages") << u"system"_s << QStringList{} << u"en"_s;
    }

    void localeResolution()
    {
        QFETCH(QString, mode);
        QFETCH(QStringList, system);
        QFETCH(QString, expected);
        QCOMPARE(resolveLocaleName(mode, system), expected);
    }

    // The window speaks the chosen language and switches at once when the setting changes.
    void windowFollowsLanguageSetting()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString settingsFile = dir.filePath(u"rozedoz.conf"_s);
        {
            // The inner scope destroys the QSettings object before the app is built, so the stored
            // mode is written to the INI file that the app later reads.
            QSettings seed(settingsFile, QSettings::IniFormat);
            seed.setValue(u"languageMode"_s, u"pl"_s);
        }
        // The app runs offline in the temporary folder: it has its own settings and history files,
        // a null audio output, and metadata from the test helpers.
        OrvoRozedozApp::Config config;
        config.model.settingsFile = settingsFile;
        config.model.historyDatabasePath = dir.filePath(u"history.db"_s);
        config.model.audio.nullAudioOutput = true;
        config.model.metadata = testing::offlineMetadata();
        // With only an English system language, Polish can come only from the stored setting, so
        // reaching pl proves that the setting is applied.
        config.systemLanguages = {u"en-GB"_s};
        OrvoRozedozApp app(config);
        QCOMPARE(app.localeName(), u"en"_s); // defaults until settings load

        AppLogger logger;
        // init yields a result whose value is the log file path, which is read at the end to look
        // for UI errors.
        const QString logPath = logger.init(dir.path()).result().value();
        app.start(logger);
        // The QML engine must have created exactly one root object, the main window.
        QVERIFY(app.engine()->rootObjects().size() == 1);
        auto *window = qobject_cast<QQuickWindow *>(app.engine()->rootObjects().first());
        QVERIFY(window);
        QCOMPARE(window->title(), u"ORVO Rozedoz"_s);
        QCOMPARE(window->color(), QColor(5, 5, 5));

        // Settings load only after start, so the switch to Polish is awaited for up to 20000 ms;
        // the engine's uiLanguage must match once it arrives.
        QTRY_COMPARE_WITH_TIMEOUT(app.localeName(), u"pl"_s, 20000);
        QCOMPARE(app.engine()->uiLanguage(), u"pl"_s);
        // The status line of the quality button's tooltip.
        auto *quality = window->findChild<QObject *>(u"qualityButton"_s);
        QVERIFY(quality);
        // The status is the last line of the tooltip; section with -1 takes the text after the
        // final newline.
        const auto statusLine = [quality] {
            return quality->property("toolTipText").toString().section(u'\n', -1);
        };
        // QTRY_COMPARE retries because the bindings update some time after the language changes.
        QTRY_COMPARE(statusLine(), u"Status: Gotowe"_s);

        // The spy is attached just before the change, so it counts only the notifications this
        // switch causes, and exactly one is expected.
        QSignalSpy switched(&app, &OrvoRozedozApp::localeNameChanged);
        // The change goes through the model like a user's choice, and the test waits on the future
        // that setLanguageMode returns. The window must then show English without a restart.
        QVERIFY(testing::awaitFuture(app.model()->setLanguageMode(u"en"_s)));
        QTRY_COMPARE(statusLine(), u"Status: Ready"_s);
        QCOMPARE(switched.count(), 1);
        QCOMPARE(app.engine()->uiLanguage(), u"en"_s);
        // No binding ever saw the texts missing while they were swapped.
        logger.waitUntilWritten();
        // Pending entries are flushed to the log first so the scan sees every line written during
        // the swap; any entry tagged [ui-error] fails the test.
        for (const QString &entry : testing::readLogEntries(logPath))
            QVERIFY2(!entry.contains(u"[ui-error]"_s), qPrintable(entry));
    }

private:
    // The Polish file parsed in initTestCase, read by every row of tableInBothLanguages.
    TsFile _polish;
};

// QTEST_MAIN creates the application object and runs the private slots as tests. The moc include
// that follows is needed because the Q_OBJECT class is defined in this .cpp file.
QTEST_MAIN(TestLocalizations)
#include "tst_localizations.moc"
