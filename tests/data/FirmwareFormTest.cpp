// The "Current FIRMWARE" window: labels and memos after "Current Version Info".
#include "app/Firmware.h"
#include "common/PCommon.h"
#include "app/ui/Firmware.h"
#include "tests/support/TestFolders.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// Puts one notes file into each of two firmware folders, runs the modal version window and checks
// the seven label and memo pairs it filled. The folders are globals, so they are set before the
// window reads them.
TEST(FirmwareFormTest, CurrentVersionInfoShowsVersionsAndNotes) {
    QTemporaryDir Root;
    FirmwareDir = Root.path() + QStringLiteral("/fw");
    GPIFirmwareDir = Root.path() + QStringLiteral("/gpifw");
    WriteTestFile(FirmwareDir + QStringLiteral("/H_V04_10.TXT"), "TQN\r\nfixes");
    // "0X" is not a number, so the label stays "0", yet the notes are still shown.
    WriteTestFile(GPIFirmwareDir + QStringLiteral("/H_V0X_02.TXT"), "KP-73 without digits");

    TFirmwareForm Form;
    EXPECT_EQ(Form.windowTitle(), QStringLiteral("Current FIRMWARE"));
    for (const TFirmwareFamily &F : FirmwareFamilies()) {
        ASSERT_NE(Form.findChild<QLabel *>(F.LabelName), nullptr) << F.LabelName.toStdString();
        ASSERT_NE(Form.findChild<QPlainTextEdit *>(F.MemoName), nullptr);
    }
    // No file belongs to family 0, so its memo must come back empty; this text would reveal a memo
    // that was not cleared.
    Form.Memo(0)->setPlainText(QStringLiteral("left from before"));
    // The modal window is closed as soon as it shows.
    QTimer Closer;
    // CurVerInfo blocks in its own event loop, where this timer still fires. It repeats because a
    // tick before the window is visible does nothing.
    QObject::connect(&Closer, &QTimer::timeout, &Form, [&Form] {
        if (Form.isVisible())
            Form.accept();
    });
    Closer.start(10);
    Form.CurVerInfo();
    Closer.stop();

    // Both arrays follow the family order: index 3 is the H file of FirmwareDir, index 6 the H
    // file of GPIFirmwareDir.
    const char *Labels[] = {"0", "0", "0", "4.10", "0", "0", "0"};
    const char *Memos[] = {"", "", "", "TQN\nfixes", "", "", "KP-73 without digits"};
    for (int F = 0; F < 7; ++F) {
        EXPECT_EQ(Form.VersionLabel(F)->text(), QLatin1String(Labels[F])) << F;
        EXPECT_EQ(Form.Memo(F)->toPlainText(), QLatin1String(Memos[F])) << F;
        EXPECT_TRUE(Form.Memo(F)->isReadOnly());
    }
}

} // namespace
