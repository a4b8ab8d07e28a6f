#pragma once

#include <QString>
#include <stdexcept>

// A failure that leaves a handler and ends in the error box. The message is
// kept as UTF-8 so that Chinese texts survive what().
class QuorvaneError : public std::runtime_error {
public:
    explicit QuorvaneError(const QString& message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromUtf8(what()); }
};
