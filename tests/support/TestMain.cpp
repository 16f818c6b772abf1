// Test main: every test executable runs with HOME and the XDG folders in a private temporary
// folder, offscreen, with an application object so pictures, fonts and widgets work.
#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

int main(int argc, char **argv) {
    QTemporaryDir Home;
    const QByteArray Root = Home.path().toLocal8Bit();
    qputenv("HOME", Root);
    qputenv("XDG_CONFIG_HOME", Root + "/.config");
    qputenv("XDG_DATA_HOME", Root + "/.local/share");
    qputenv("XDG_CACHE_HOME", Root + "/.cache");
    qputenv("XDG_STATE_HOME", Root + "/.local/state");
    qputenv("XDG_RUNTIME_DIR", Root + "/runtime");
    qputenv("XDG_DOCUMENTS_DIR", Root + "/Documents");
    QDir().mkpath(Home.path() + QStringLiteral("/runtime"));
    QFile::setPermissions(Home.path() + QStringLiteral("/runtime"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication App(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
