#pragma once

#include <QString>
#include <QStringView>

// Puts values into catalogue texts. Texts carry tokens such as "{email}" and are
// filled at the point of use; counts and amounts are joined to their word.
class TextFormat {
public:
    // Replaces every occurrence of `token` (braces included, e.g. u"{email}") with
    // `value`. A token the text lacks is simply not replaced.
    static QString fill(QStringView text, QStringView token, const QString& value);

    // Fills "{used}" first, then "{limit}".
    static QString fillUsage(QStringView text, const QString& used, const QString& limit);

    // The number, exactly one space, the word: "12 locations", "2.3 GB".
    static QString join(const QString& number, QStringView word);
    static QString join(qint64 number, QStringView word);
};
