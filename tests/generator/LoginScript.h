// Answers the next login the generator asks for.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <string>

#include "passwordForm.h"

inline void ScriptLogin(const char* user, const char* password)
{
    QTimer::singleShot(0, [user = std::string(user), password = std::string(password)] {
        auto* login = qobject_cast<TpasswordForm*>(QApplication::activeModalWidget());
        ASSERT_NE(login, nullptr) << "the login is shown";
        login->userComboBox->setCurrentText(QString::fromStdString(user));
        QTest::keyClicks(login->passwordEdit, QString::fromStdString(password));
        QTest::mouseClick(login->okButton, Qt::LeftButton);
    });
}
