#pragma once

// Builds a named control of the generator's dialogs at a fixed place, with its caption or title.

#include <algorithm>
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

// A caption and the control beside it, in one row 405 pixels wide from the place: the caption is as
// wide as its text needs, 200 pixels at least, and the control takes the rest of the row.
template <typename Control>
Control* MakeCaptionedControl(QWidget* parent, const QString& name, const QString& caption, QPoint place, int height)
{
    auto* label = new QLabel(caption, parent);
    const int labelWidth = std::max(200, label->sizeHint().width());
    label->setGeometry(place.x(), place.y() + 3, labelWidth, 16);
    return MakeControl<Control>(parent, name, {}, place.x() + labelWidth + 5, place.y(), 400 - labelWidth, height);
}
