#pragma once
// The About box, built at run time: picture, program, company and version, an optional link, a
// notice text and "&OK". Returns false only when the check box was shown and ticked.
#include <QPixmap>
#include <QString>
#include <QStringList>

class QWidget;

bool ShowAbout(const QString &LinkAddress, const QString &LinkCaption, const QString &ProductName,
               const QString &Company, const QString &Version, const QStringList &Lines,
               const QPixmap &Picture, bool ShowCheckBox, QWidget *Parent);
