#pragma once

#include <QObject>
#include <QString>

#include <gtest/gtest.h>

namespace zenquil::test {

// The widget with this objectName under root; fails the test when there is none.
template <typename T>
T* requireChild(const QObject& root, const QString& objectName)
{
    T* found = root.findChild<T*>(objectName);
    EXPECT_NE(found, nullptr) << "no widget named " << objectName.toStdString();
    return found;
}

} // namespace zenquil::test
