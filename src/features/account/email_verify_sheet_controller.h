#pragma once

#include "features/auth/code_form.h"

#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

class CoreGateway;
class QJSEngine;
class QQmlEngine;
class UserProfileValue;

// The signed-in account confirms its address: the sheet asks Core to mail a code as it
// opens, and a confirmed code refreshes the profile so the account screen shows it.
class EmailVerifySheetController : public CodeForm {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_DISABLE_COPY_MOVE(EmailVerifySheetController)
public:
    EmailVerifySheetController(CoreGateway& gateway, UserProfileValue& profile, LanguageController& language,
                               std::chrono::milliseconds tick = std::chrono::seconds(1),
                               QObject* parent = nullptr);

    // Opens for `email` and asks for a code at once.
    Q_INVOKABLE void open(const QString& email);

    static EmailVerifySheetController* create(QQmlEngine* engine, QJSEngine*);

signals:
    // The address is confirmed; the sheet closes with this answer.
    void confirmed();

protected:
    QCoro::Task<> confirmCode(QString code) override;
    QCoro::Task<> requestCode() override;
    // Nothing to confirm before a code went out.
    bool canConfirm() const override { return m_sent; }

private:
    CoreGateway& m_gateway;
    UserProfileValue& m_profile;
};
