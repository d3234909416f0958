#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

namespace zenquil {

// A failed system call's error number, described in English whatever the locale
// ("Broken pipe").
class SystemError : public std::exception {
public:
    explicit SystemError(int errorNumber);

    int errorNumber() const { return errorNumber_; }
    QString description() const;
    const char* what() const noexcept override { return what_.constData(); }

    static QString describe(int errorNumber);

private:
    int errorNumber_;
    QByteArray what_;
};

} // namespace zenquil
