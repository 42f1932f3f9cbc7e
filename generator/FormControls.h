#pragma once

// Builds a named control of the generator's dialogs at a fixed place, with its caption or title.

#include <type_traits>

#include <QAbstractButton>
#include <QGroupBox>
#include <QLabel>
#include <QString>
#include <QWidget>

template <typename Control>
Control* MakeControl(QWidget* parent, const QString& name, const QString& text, int left, int top, int width, int height)
{
    auto* control = new Control(parent);
    control->setObjectName(name);
    if constexpr (std::is_base_of_v<QAbstractButton, Control> || std::is_base_of_v<QLabel, Control>) {
        control->setText(text);
    } else if constexpr (std::is_base_of_v<QGroupBox, Control>) {
        control->setTitle(text);
    }
    control->setGeometry(left, top, width, height);
    return control;
}
