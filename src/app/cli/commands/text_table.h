#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// Rows of cells as aligned text for a terminal: each column as wide as its widest
// cell, two spaces between columns, no trailing spaces.
class TextTable {
public:
    static QString render(const QList<QStringList>& rows, const QString& indent = {});
};
