#pragma once
// The drive selector's card-image menu as a technician uses it in a test: its first entry is
// chosen, and the menu it opens is answered while it is shown.
#include "controls/TADriveComboBox.h"

#include <QAction>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

// Chooses the first entry as the list's popup does, and answers the card-image menu it opens
// with Answer (the menu is handed over while it is shown).
inline void ChooseAddImageEntry(TADriveComboBox &Box, const std::function<void(QMenu &)> &Answer,
                                bool *MenuShown = nullptr) {
    QTimer Watch;
    QObject::connect(&Watch, &QTimer::timeout, [&] {
        auto *Menu = Box.findChild<QMenu *>(QStringLiteral("CardImageMenu"));
        if (!Menu || !Menu->isVisible())
            return;
        Watch.stop();
        if (MenuShown)
            *MenuShown = true;
        Answer(*Menu);
    });
    Watch.start(20);
    Box.setCurrentIndex(TADriveComboBox::AddImageIndex);
    emit Box.activated(TADriveComboBox::AddImageIndex);
    Watch.stop();
}

// Picks the menu's item named Text, as a click on it would.
inline void PickMenuItem(QMenu &Menu, const QString &Text) {
    for (QAction *A : Menu.actions())
        if (A->text() == Text) {
            Menu.setActiveAction(A);
            QTest::keyClick(&Menu, Qt::Key_Return);
            return;
        }
    ADD_FAILURE() << "no menu item " << Text.toStdString();
    Menu.close();
}
