#pragma once
// The PDF manuals shipped in "MANUALS": one per manual menu item and one per tool window, each
// explaining the window of this program that works with the device.
#include <QList>
#include <QString>

struct TManual {
    QString FileName; // "QV-64_Manual.pdf"
    QString Title;    // shown on the first page and in the document information
    QString Window;   // key of the window description the manual explains
};

const QList<TManual> &StockManuals();

// Writes the manual as a PDF. The document carries no time stamp and a fixed identity, so the
// same manual always gives the same bytes.
bool WriteManual(const QString &FileName, const TManual &Manual, QString &ErrStr);
