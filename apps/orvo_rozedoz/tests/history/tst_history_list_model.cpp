/*
 * Drives HistoryListModel through its update calls and records, through
 * testing::ListAnnouncements, which model signals each call emits. The tests expect a view to see
 * inserts, removals and per-role changes rather than needless resets. Every case attaches a
 * QAbstractItemModelTester, which fails the test when the model's signals are inconsistent. The
 * helpers build entries whose track key is artist, a NUL character and title, and read the model
 * back as entry ids through EntryIdRole. Reloading the same query should come out as minimal
 * removals and insertions, while a new query, a reordering or a duplicated id falls back to a
 * reset.
 */
#include "history/history_list_model.h"
#include "history/list_announcements.h"

#include <QAbstractItemModelTester>
#include <QtTest>

using namespace Qt::StringLiterals;
using namespace orvo;

namespace {
// Without a key, makes a distinct one, Artist <id>, NUL, Title. The shown artist is the part of
// the key before the NUL, and playedAt is a fixed base plus the id.
NowPlayingHistoryEntry entry(qint64 id, const QString &key = {}, bool liked = false,
                             const QString &reportedAt = u"12:00"_s)
{
    const QString trackKey = key.isEmpty() ? u"Artist %1"_s.arg(id) + QChar(u'\0') + u"Title"_s : key;
    return NowPlayingHistoryEntry(id, trackKey, NowPlaying(u"Title"_s, trackKey.section(QChar(u'\0'), 0, 0), reportedAt),
                                  std::nullopt, reportedAt, u"2026-12-14 14.12.2026"_s, liked, 1'700'000'000'000 + id);
}

QList<NowPlayingHistoryEntry> entries(const QList<qint64> &ids)
{
    QList<NowPlayingHistoryEntry> list;
    for (qint64 id : ids)
        list.append(entry(id));
    return list;
}

// Lists the entry ids in row order, the form the expected results are written in.
QList<qint64> idsOf(const HistoryListModel &model)
{
    QList<qint64> ids;
    for (int row = 0; row < model.rowCount(); ++row)
        ids.append(model.data(model.index(row), HistoryListModel::EntryIdRole).toLongLong());
    return ids;
}

// Ids counting down from from to downTo, both included, in the newest-first order of history:
// range(130, 101) gives 30 ids.
QList<qint64> range(qint64 from, qint64 downTo)
{
    QList<qint64> ids;
    for (qint64 id = from; id >= downTo; --id)
        ids.append(id);
    return ids;
}

} // namespace

class TestHistoryListModel : public QObject
{
    Q_OBJECT

private slots:
    // Roles are looked up by their names in roleNames, so the test checks the names a view binds
    // to.
    void rolesCarryEveryFieldOfARow()
    {
        HistoryListModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        const NowPlayingHistoryEntry liked(7, u"Anna"_s + QChar(u'\0') + u"Rain"_s,
                                           NowPlaying(u"Rain"_s, u"Anna"_s, u"12:34"_s),
                                           QUrl(u"https://c.example/7.jpg"_s), u"12:34"_s,
                                           u"2026-12-14 14.12.2026"_s, true, 1'797'252'440'000);
        model.showResult(QString(), {liked, entry(3)});
        QCOMPARE(model.rowCount(), 2);
        const QModelIndex row = model.index(0);
        const QHash<int, QByteArray> names = model.roleNames();
        const auto value = [&](const char *name) { return model.data(row, names.key(name)); };
        QCOMPARE(value("entryId").toLongLong(), 7);
        QCOMPARE(value("trackKey").toString(), liked.trackKey());
        QCOMPARE(value("artist").toString(), u"Anna"_s);
        QCOMPARE(value("title").toString(), u"Rain"_s);
        QCOMPARE(value("coverArtUrl").toUrl(), QUrl(u"https://c.example/7.jpg"_s));
        QCOMPARE(value("liked").toBool(), true);
        QCOMPARE(value("reportedAt").toString(), u"12:34"_s);
        QCOMPARE(value("playedDate").toString(), u"2026-12-14 14.12.2026"_s);
        QCOMPARE(value("playedAt").toLongLong(), 1'797'252'440'000);
        // An entry built without a cover gives an empty URL.
        QCOMPARE(model.data(model.index(1), names.key("coverArtUrl")).toUrl(), QUrl());
    }

    void eachChangeIsAnnouncedAsWhatItIs()
    {
        HistoryListModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        testing::ListAnnouncements seen(model);
        const QString a = u"A"_s + QChar(u'\0') + u"Song"_s;
        const QString lowerA = u"a"_s + QChar(u'\0') + u"song"_s;
        // Ids 5 and 2 share key a, while id 3 differs only in letter case, which setLiked must
        // keep apart.
        model.showResult(QString(), {entry(5, a), entry(4), entry(3, lowerA), entry(2, a), entry(1)});
        QCOMPARE(seen.take(), QStringList{u"reset"_s});

        model.prepend(entry(6));
        QCOMPARE(seen.take(), QStringList{u"insert 0-0"_s});
        QCOMPARE(idsOf(model), (QList<qint64>{6, 5, 4, 3, 2, 1}));

        // The newest play takes a new time and a cover: only those roles; the same values again: nothing.
        NowPlayingHistoryEntry updated =
            entry(6, {}, false, u"12:01"_s).copyWith(std::nullopt, QUrl(u"https://c.example/6.jpg"_s));
        // replace announces only the roles whose values differ, listed by name; an identical
        // replace emits nothing.
        model.replace(0, updated);
        QCOMPARE(seen.take(), QStringList{u"change 0 coverArtUrl,reportedAt"_s});
        model.replace(0, updated);
        QCOMPARE(seen.take(), QStringList());

        // A like marks the rows of that exact key, other letter case excluded; again: nothing.
        model.setLiked(a, true);
        // Rows 1 and 4 hold ids 5 and 2, the two entries with key a, and each row is announced
        // separately.
        QCOMPARE(seen.take(), (QStringList{u"change 1 liked"_s, u"change 4 liked"_s}));
        QVERIFY(model.entries().at(1).liked() && model.entries().at(4).liked());
        QVERIFY(!model.entries().at(3).liked());
        model.setLiked(a, true);
        QCOMPARE(seen.take(), QStringList());
        model.setLiked(a, false);
        QCOMPARE(seen.take(), (QStringList{u"change 1 liked"_s, u"change 4 liked"_s}));

        // Cutting six rows to three removes rows 3 to 5 as one range; truncating to the current
        // size emits nothing.
        model.truncate(3);
        QCOMPARE(seen.take(), QStringList{u"remove 3-5"_s});
        model.truncate(3);
        QCOMPARE(seen.take(), QStringList());
        QCOMPARE(idsOf(model), (QList<qint64>{6, 5, 4}));

        model.clear();
        QCOMPARE(seen.take(), QStringList{u"reset"_s});
        QCOMPARE(model.rowCount(), 0);
    }

    void aReloadOfTheSameQueryAnnouncesOnlyTheDifference()
    {
        const struct
        {
            const char *name;
            QList<qint64> before;
            QList<qint64> after;
            QStringList announced;
        } cases[] = {
            {"nothing new", {3, 2, 1}, {3, 2, 1}, {}},
            {"cut to 30 after a play, then 100 again", range(130, 101), range(130, 31), {u"insert 30-99"_s}},
            {"a new play on a full jump list", {5, 4, 3, 2, 1}, {6, 5, 4, 3, 2}, {u"remove 4-4"_s, u"insert 0-0"_s}},
            {"rows gone and new ones between the kept",
             {5, 4, 3, 2, 1},
             {7, 4, 6, 2},
             {u"remove 4-4"_s, u"remove 2-2"_s, u"remove 0-0"_s, u"insert 0-0"_s, u"insert 2-2"_s}},
            {"from empty", {}, {2, 1}, {u"insert 0-1"_s}},
            {"to empty", {2, 1}, {}, {u"remove 0-1"_s}},
            {"kept rows in another order", {3, 2, 1}, {1, 2, 3}, {u"reset"_s}},
            {"the same id twice", {3, 2, 1}, {3, 3, 1}, {u"reset"_s}},
        };
        // Removals run from the bottom up, then insertions from the top down. For example, ids 1,
        // 3 and 5 leave rows 4, 2 and 0, then ids 7 and 6 enter at rows 0 and 2. Growing from 30
        // to 100 rows appends rows 30 to 99 as one range.
        for (const auto &c : cases) {
            HistoryListModel model;
            QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
            model.showResult(u"anna"_s, entries(c.before));
            // The recorder is attached only after the first load, so its log holds just the
            // reload.
            testing::ListAnnouncements seen(model);
            model.showResult(u"anna"_s, entries(c.after));
            QVERIFY2(seen.log == c.announced, qPrintable(QLatin1String(c.name) + u": "_s + seen.log.join(u"; "_s)));
            QVERIFY2(idsOf(model) == c.after, c.name);
        }

        // Changed values of kept rows are changes of those rows; another query is a reset even
        // when it finds the same rows.
        HistoryListModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.showResult(u"anna"_s, entries({3, 2, 1}));
        testing::ListAnnouncements seen(model);
        // Id 4 is new and id 2 is now liked: one insertion at the top, then one role change on the
        // kept row, which sits at row 2 after the insert.
        model.showResult(u"anna"_s, {entry(4), entry(3), entry(2, {}, true), entry(1)});
        QCOMPARE(seen.take(), (QStringList{u"insert 0-0"_s, u"change 2 liked"_s}));
        QVERIFY(model.entries().at(2).liked());
        // A different query text resets even when the entries are the same.
        model.showResult(u"ann"_s, model.entries());
        QCOMPARE(seen.take(), QStringList{u"reset"_s});
    }
};

// QTEST_GUILESS_MAIN provides main with a QCoreApplication, since the model needs no widgets.
QTEST_GUILESS_MAIN(TestHistoryListModel)
#include "tst_history_list_model.moc"
