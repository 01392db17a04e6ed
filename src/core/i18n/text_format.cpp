#include "core/i18n/text_format.h"

QString TextFormat::fill(QStringView text, QStringView token, const QString& value) {
    return text.toString().replace(token.toString(), value);
}

QString TextFormat::fillUsage(QStringView text, const QString& used, const QString& limit) {
    return fill(fill(text, u"{used}", used), u"{limit}", limit);
}

QString TextFormat::join(const QString& number, QStringView word) {
    QString joined = number;
    joined.append(u' ').append(word);
    return joined;
}

QString TextFormat::join(qint64 number, QStringView word) {
    return join(QString::number(number), word);
}
