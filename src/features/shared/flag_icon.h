#pragma once

#include <QQuickPaintedItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

// A country's flag in a rounded box 0.72 times as high as it is wide: the Dutch and
// Russian tricolours, the Finnish cross and the Turkish crescent drawn as such, every
// other code as a gradient through its flag colours. Repaints only when the code changes.
class FlagIcon : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString code READ code WRITE setCode NOTIFY codeChanged)
public:
    explicit FlagIcon(QQuickItem* parent = nullptr);

    QString code() const { return m_code; }
    void setCode(const QString& code);

    void paint(QPainter* painter) override;

signals:
    void codeChanged();

private:
    QString m_code;
};
