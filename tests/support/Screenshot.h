#pragma once
// Saves a picture of a window into $PLV_SCREENSHOT_DIR when that variable is set, so a developer
// can look at the offscreen windows the tests build.
#include <QDir>
#include <QWidget>

inline void SaveScreenshot(QWidget *Window, const QString &Name) {
    const QString Dir = qEnvironmentVariable("PLV_SCREENSHOT_DIR");
    if (Dir.isEmpty())
        return;
    QDir().mkpath(Dir);
    Window->grab().save(Dir + QLatin1Char('/') + Name + QStringLiteral(".png"));
}
