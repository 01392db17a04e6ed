#pragma once

#include <QAbstractListModel>
#include <QtQml/qqmlregistration.h>

class LanguageController;
class SpeedTestHistory;

// The speed test history as rows for the screen, newest first, with every figure
// already in words of the current language. Rebuilt when the history or the language
// changes (twenty rows at most).
class SpeedTestHistoryModel : public QAbstractListModel {
    Q_OBJECT
    QML_ANONYMOUS
    Q_DISABLE_COPY_MOVE(SpeedTestHistoryModel)
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    enum Role {
        whenRole = Qt::UserRole + 1,
        locationRole,
        countryCodeRole,
        latencyRole,
        downloadRole,
        uploadRole
    };

    SpeedTestHistoryModel(SpeedTestHistory& history, LanguageController& language, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    int count() const { return rowCount(); }

signals:
    void countChanged();

private:
    void rebuild();

    struct Row {
        QString when;
        QString location;
        QString countryCode;
        QString latency;
        QString download;
        QString upload;
    };

    SpeedTestHistory& m_history;
    LanguageController& m_language;
    QList<Row> m_rows;
};
