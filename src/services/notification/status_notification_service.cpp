#include "services/notification/status_notification_service.h"

QCoro::Task<> StatusNotificationService::show(QString text) {
    if (m_text != text) {
        m_text = std::move(text);
        emit textChanged();
    }
    co_return;
}

QCoro::Task<> StatusNotificationService::clear() {
    co_await show(QString());
}
