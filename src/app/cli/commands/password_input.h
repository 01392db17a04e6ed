#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

struct AppStrings;
struct ClientIo;

// The request key the password travels under, from the client to the instance only.
inline const QString kPasswordArgument = QStringLiteral("password");

// A command's `prepare` for the commands that take a password: read from standard
// input, or prompted for without echo on a terminal; never from an argument, which
// every user of the computer can see. A usage error when none was given.
std::optional<QString> readPassword(QJsonObject& args, const ClientIo& io, const AppStrings& strings);
