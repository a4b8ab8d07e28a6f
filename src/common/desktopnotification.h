#pragma once

#include <QString>

// A message to the desktop's notification service (org.freedesktop.
// Notifications on the session bus). With no session bus or no service
// nothing is shown and nothing fails.
namespace desktopnotification {

// true when the service took the notification.
bool show(const QString& title, const QString& text);

} // namespace desktopnotification
