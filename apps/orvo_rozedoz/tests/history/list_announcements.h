/*
 * Turns each announcement of a QAbstractItemModel into one short line of text in a public log, so
 * a test can compare what the model announced with what it expected. The constructor connects a
 * lambda to each row, data, reset, move and layout signal. The connections belong to this object
 * and end when it is destroyed. take() hands over the lines gathered so far and leaves the log
 * empty for the next step.
 */
#pragma once

#include <QAbstractItemModel>
#include <QObject>
#include <QStringList>

#include <utility>

namespace orvo::testing {

// Every announcement of the model, in order, as short text: "insert 0-0", "remove 30-99",
// "change 2 liked", "reset". Moves and layout changes are recorded too: none may happen.
class ListAnnouncements : public QObject
{
public:
    explicit ListAnnouncements(const QAbstractItemModel &model)
    {
        connect(&model, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex &, int first, int last) {
            log.append(QStringLiteral("insert %1-%2").arg(first).arg(last));
        });
        connect(&model, &QAbstractItemModel::rowsRemoved, this, [this](const QModelIndex &, int first, int last) {
            log.append(QStringLiteral("remove %1-%2").arg(first).arg(last));
        });
        connect(&model, &QAbstractItemModel::dataChanged, this,
                [this, &model](const QModelIndex &from, const QModelIndex &to, const QList<int> &roles) {
                    QStringList names;
                    for (int role : roles)
                        names.append(QString::fromUtf8(model.roleNames().value(role)));
                    // A single row prints as its number, so rows 2 to 2 give "2"; a span gives
                    // "30-99".
                    const QString rows = from.row() == to.row() ? QString::number(from.row())
                                                                : QStringLiteral("%1-%2").arg(from.row()).arg(to.row());
                    // An empty roles list, meaning every role changed, is logged as "all";
                    // otherwise the role names are joined by commas, as in "change 2 liked".
                    log.append(QStringLiteral("change ") + rows + u' ' + (names.isEmpty() ? QStringLiteral("all") : names.join(u',')));
                });
        connect(&model, &QAbstractItemModel::modelReset, this, [this] { log.append(QStringLiteral("reset")); });
        // Moves and layout changes log just a bare word, so a test that expects none sees any one
        // of them appear.
        connect(&model, &QAbstractItemModel::rowsMoved, this, [this] { log.append(QStringLiteral("move")); });
        connect(&model, &QAbstractItemModel::layoutChanged, this, [this] { log.append(QStringLiteral("layout")); });
    }
    // The announcements since the last call.
    QStringList take() { return std::exchange(log, {}); }
    // Public so a test can read it without clearing it, while take() both reads and empties it.
    QStringList log;
};

} // namespace orvo::testing
