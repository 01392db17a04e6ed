/*
 * Lays out rows as aligned columns. A first pass finds the widest cell of each column. A second
 * pass pads every cell except a row's last to that width and joins the cells with two spaces.
 */
#include "app/cli/commands/text_table.h"

#include <algorithm>

QString TextTable::render(const QList<QStringList>& rows, const QString& indent) {
    QList<qsizetype> widths;
    for (const QStringList& row : rows) {
        for (qsizetype column = 0; column < row.size(); ++column) {
            // Rows may differ in length, so widths grows to match the longest row.
            if (widths.size() <= column) widths.append(0);
            widths[column] = std::max(widths[column], row[column].size());
        }
    }
    QStringList lines;
    lines.reserve(rows.size());
    for (const QStringList& row : rows) {
        QString line = indent;
        for (qsizetype column = 0; column < row.size(); ++column) {
            if (column > 0) line += QStringLiteral("  ");
            line += column + 1 < row.size() ? row[column].leftJustified(widths[column]) : row[column];
        }
        // Trims trailing spaces; an empty row built only from a space indent ends up empty.
        while (line.endsWith(QLatin1Char(' ')))
            line.chop(1);
        lines << line;
    }
    return lines.join(QLatin1Char('\n'));
}
