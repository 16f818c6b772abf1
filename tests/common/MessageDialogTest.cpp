/*
 * Drives the message dialog, its countdown button and the dialog services, mostly through real
 * event loops. A modal call blocks, so the key press, click or observation is queued on a timer
 * beforehand and the answer is read once the loop has ended; where no input is queued, the
 * countdown ends the loop. Layout is read from dialogs that were never shown. Dialogs opened by a
 * service are looked up as the active modal widget or, for notices, among the top-level windows by
 * their text.
 */
#include "common/ui/MessageDialog.h"

#include "common/ui/TATimedButton.h"
#include "common/ui/WidgetDialogs.h"

#include <QElapsedTimer>
#include <QFontMetrics>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

namespace {

// Runs the dialog modally; Script runs once it is on screen.
bool RunDialog(TMessageDialog &Dialog, std::function<void()> Script) {
    // The timer is queued first and fires only when exec() runs its event loop. Capturing by
    // reference works because exec() returns before Script goes out of scope. Script has to close
    // the dialog unless a countdown will, or this call keeps waiting.
    QTimer::singleShot(0, &Dialog, [&] { Script(); });
    Dialog.exec();
    return Dialog.Answer();
}

TEST(MessageDialog, SizesToTheLongestLineAndTheCaption) {
    // The longest line stands in the middle, so a width taken from the first or last line alone
    // fails.
    const QString Text = QStringLiteral("short\r\na much, much longer second line of text\r\nmid");
    TMessageDialog D(Text, taCenter, mkError, 0);
    QFont Bold = D.font();
    Bold.setBold(true);
    const QFontMetrics M(Bold);
    const int Longest =
        M.horizontalAdvance(QStringLiteral("a much, much longer second line of text"));
    const QLabel *Label = D.MessageLabel();
    EXPECT_GE(Label->width(), Longest);
    // The larger of two needs decides the width. For example, a label at x = 8 that is 300 wide
    // beside a 40-pixel caption gives max(308, 290) = 308.
    EXPECT_EQ(D.width(), qMax(Label->x() + Label->width(),
                              M.horizontalAdvance(QStringLiteral("Error")) + 250));
    EXPECT_GE(D.width(), M.horizontalAdvance(QStringLiteral("Error")) + 250);
    EXPECT_EQ(D.windowTitle(), QStringLiteral("Error"));
    // The button sits 5 pixels below the text and the form ends 5 pixels below the button.
    EXPECT_EQ(D.height(), D.CountdownButton()->geometry().bottom() + 1 + 5);
    EXPECT_EQ(D.CountdownButton()->width(), 100);
}

TEST(MessageDialog, EmptyTextStillShowsButtonAndIsWideEnough) {
    TMessageDialog D(QString(), taCenter, mkInformation, 0);
    EXPECT_EQ(D.CountdownButton()->text(), QStringLiteral("&OK"));
    EXPECT_EQ(D.NoButton(), nullptr);
    EXPECT_GE(D.width(), 250);
    EXPECT_EQ(RunDialog(D, [&] { QTest::keyClick(&D, Qt::Key_Return); }), true);
}

TEST(MessageDialog, ConfirmAnswersByKey) {
    struct Case {
        Qt::Key Key;
        bool Answer;
    } Cases[] = {{Qt::Key_Escape, false}, {Qt::Key_Return, true}, {Qt::Key_Enter, true}};
    for (const Case &K : Cases) {
        TMessageDialog D(QStringLiteral("Proceed?"), taCenter, mkConfirm, 0);
        EXPECT_EQ(D.windowTitle(), QStringLiteral("Confirm"));
        EXPECT_EQ(D.NoButton()->text(), QStringLiteral("&No"));
        EXPECT_EQ(RunDialog(D,
                            [&] {
                                // The key goes to the widget holding the focus, as from a
                                // keyboard; if none has it, the dialog itself receives the key.
                                QTest::keyClick(
                                    QApplication::focusWidget() ? QApplication::focusWidget() : &D,
                                    K.Key);
                            }),
                  K.Answer)
            << int(K.Key);
    }
}

// A question whose safe answer is No: every way of answering without choosing "&Yes" keeps
// things as they are.
TEST(MessageDialog, DefaultNoQuestionAnswersNoUnlessYesIsChosen) {
    struct Case {
        const char *Way;
        std::function<void(TMessageDialog &)> Answer;
        bool Expected;
    } const Cases[] = {
        {"Enter", [](TMessageDialog &D) { QTest::keyClick(D.focusWidget(), Qt::Key_Return); },
         false},
        {"keypad Enter", [](TMessageDialog &D) { QTest::keyClick(D.focusWidget(), Qt::Key_Enter); },
         false},
        {"Escape", [](TMessageDialog &D) { QTest::keyClick(&D, Qt::Key_Escape); }, false},
        {"Yes clicked", [](TMessageDialog &D) { D.YesButton()->click(); }, true},
        {"No clicked", [](TMessageDialog &D) { D.NoButton()->click(); }, false},
    };
    for (const Case &C : Cases) {
        SCOPED_TRACE(C.Way);
        // The final argument makes No the default button.
        TMessageDialog D(QStringLiteral("Remove it?"), taCenter, mkConfirm, 0, nullptr, true);
        EXPECT_EQ(D.YesButton()->text(), QStringLiteral("&Yes"));
        EXPECT_EQ(D.NoButton()->text(), QStringLiteral("&No"));
        // The countdown belongs to the default button, which is No here and "&Yes" in an ordinary
        // question.
        EXPECT_EQ(static_cast<QPushButton *>(D.CountdownButton()), D.NoButton());
        // The buttons keep their places: "&Yes" on the left, "&No" on the right.
        EXPECT_EQ(D.YesButton()->x(), D.width() / 4 - 50);
        EXPECT_EQ(D.NoButton()->x(), D.width() * 3 / 4 - 50);
        QString Focused;
        EXPECT_EQ(RunDialog(D,
                            [&] {
                                // Read before answering, while the dialog is still open. With no
                                // focused widget the string stays empty and the check after the
                                // run fails.
                                if (D.focusWidget())
                                    Focused = D.focusWidget()->objectName();
                                C.Answer(D);
                            }),
                  C.Expected);
        EXPECT_EQ(Focused, QStringLiteral("No"));
    }
}

TEST(MessageDialog, DefaultNoCountdownPressesNo) {
    // The one-second countdown runs on No, so a question left alone ends as a refusal.
    TMessageDialog D(QStringLiteral("Remove it?"), taCenter, mkConfirm, 1, nullptr, true);
    D.exec(); // nobody presses a button: the countdown does
    EXPECT_FALSE(D.Answer());
}

TEST(MessageDialog, ConfirmButtonsStayApart) {
    TMessageDialog D(QStringLiteral("?"), taCenter, mkConfirm, 0);
    // At 220 pixels "&Yes" starts at 55 - 50 = 5 and, being 100 wide, ends at 104; "&No" starts at
    // 165 - 50 = 115, which leaves 10 pixels between them.
    EXPECT_GE(D.width(), 220);
    EXPECT_LT(D.CountdownButton()->geometry().right(), D.NoButton()->geometry().left());
    // "&Yes" is centred on a quarter of the width, "&No" on three quarters.
    EXPECT_EQ(D.CountdownButton()->x(), D.width() / 4 - 50);
    EXPECT_EQ(D.NoButton()->x(), D.width() * 3 / 4 - 50);
}

TEST(MessageDialog, EscapeDoesNotCloseAOneButtonDialog) {
    TMessageDialog D(QStringLiteral("Note"), taCenter, mkWarning, 0);
    bool StillOpen = false;
    RunDialog(D, [&] {
        QTest::keyClick(&D, Qt::Key_Escape);
        // Sampled inside the modal loop, because the dialog is closed by the time RunDialog
        // returns. The click that follows is what ends the loop, as no countdown was set.
        StillOpen = D.isVisible();
        D.CountdownButton()->click();
    });
    EXPECT_TRUE(StillOpen);
}

TEST(MessageDialog, CountdownShowsSecondsAndPressesItself) {
    for (unsigned char Kind : {mkError, mkConfirm}) {
        TMessageDialog D(QStringLiteral("Going on"), taCenter, Kind, 2);
        const QString Caption = Kind == mkConfirm ? QStringLiteral("&Yes") : QStringLiteral("&OK");
        QStringList Seen;
        QTimer Sampler;
        QObject::connect(&Sampler, &QTimer::timeout, [&] {
            const QString T = D.CountdownButton()->text();
            // Only changes are stored: sampling every 50 ms meets the same caption about 20 times
            // a second, and it must count once.
            if (Seen.isEmpty() || Seen.last() != T)
                Seen.append(T);
        });
        Sampler.start(50);
        D.exec(); // nobody presses a button: the countdown does
        EXPECT_TRUE(D.Answer());
        // Only the first two captions are compared, so whatever the button shows as the countdown
        // ends does not matter.
        EXPECT_EQ(Seen.mid(0, 2), (QStringList{Caption + QStringLiteral(" - 2"),
                                               Caption + QStringLiteral(" - 1")}));
    }
}

TEST(TimedButton, IgnoresTimedWhileDisabledAndBlankCaption) {
    TATimedButton B;
    B.setEnabled(false);
    // Switching the countdown on while disabled leaves no seconds running; it is requested again
    // below, after enabling the button and setting its time.
    B.SetTimed(true);
    EXPECT_EQ(B.Remaining(), 0);
    B.setEnabled(true);
    B.SetTimeSeconds(5);
    B.SetTimed(true);
    // The countdown suffix is " - 5"; the additional space in front is what the blank caption
    // contributes.
    EXPECT_EQ(B.text(), QStringLiteral("  - 5"));
    EXPECT_EQ(B.Remaining(), 5);
}

TEST(WidgetDialogs, ShowMsgReturnsFalseOnlyForNo) {
    TWidgetDialogs Service;
    // ShowMsg returns only once answered, so the click is queued before the call and finds the
    // dialog from within its modal loop.
    QTimer::singleShot(50, [] {
        if (auto *D = qobject_cast<TMessageDialog *>(QApplication::activeModalWidget()))
            D->NoButton()->click();
    });
    EXPECT_FALSE(Service.ShowMsg(QStringLiteral("Delete?"), taCenter, mkConfirm, 0));
}

TEST(WidgetDialogs, DefaultNoQuestionKeepsOnEnter) {
    TWidgetDialogs Service;
    QTimer Presser;
    QObject::connect(&Presser, &QTimer::timeout, [&] {
        auto *D = qobject_cast<TMessageDialog *>(QApplication::activeModalWidget());
        if (D && D->focusWidget()) {
            // The timer repeats until the dialog is up and has a focused widget, instead of
            // trusting one fixed delay. It stops before the key press so that Return is sent only
            // once.
            Presser.stop();
            QTest::keyClick(D->focusWidget(), Qt::Key_Return);
        }
    });
    Presser.start(20);
    EXPECT_FALSE(Service.AskDefaultNo(QStringLiteral("Remove?"), taCenter, 0));
    // Unattended services answer such a question No as well.
    TConsoleDialogs Console;
    EXPECT_FALSE(Console.AskDefaultNo(QStringLiteral("Remove?"), taCenter, 5));
}

// The message dialogs on screen, found by their text.
QList<TMessageDialog *> DialogsShowing(const QString &Text) {
    // A notice is not modal, so activeModalWidget() cannot find it and the top-level windows are
    // searched instead.
    QList<TMessageDialog *> Found;
    for (QWidget *W : QApplication::topLevelWidgets())
        if (auto *D = qobject_cast<TMessageDialog *>(W);
            D && D->isVisible() && D->MessageLabel()->text() == Text)
            Found.append(D);
    return Found;
}

TEST(WidgetDialogs, NoticeHoldsNothingUpAndClosesByItself) {
    TWidgetDialogs Service;
    QWidget Window;
    Window.show();
    QApplication::setActiveWindow(&Window);
    // An information and a warning: the call returns at once, the notice stays beside the
    // window, which still takes input, and goes when its countdown ends.
    for (unsigned char Kind : {mkInformation, mkWarning}) {
        // The kind's number makes the two texts differ, so the search cannot pick up the other
        // notice.
        const QString Text = QStringLiteral("Changing the number (%1)").arg(Kind);
        QElapsedTimer Clock;
        Clock.start();
        Service.ShowNotice(Text, taCenter, Kind, 1);
        // Half the one-second countdown: a call that waited for the notice to finish would exceed
        // it.
        EXPECT_LT(Clock.elapsed(), 500);
        const QList<TMessageDialog *> Shown = DialogsShowing(Text);
        ASSERT_EQ(Shown.size(), 1);
        EXPECT_FALSE(Shown[0]->isModal());
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
        // A QPointer turns null when its object is destroyed, so the wait below proves that the
        // notice was deleted and not merely hidden.
        QPointer<TMessageDialog> Notice = Shown[0];
        EXPECT_TRUE(QTest::qWaitFor([&] { return Notice.isNull(); }, 5000));
    }
    // A dialog opened while a notice is the active window opens over the window behind it:
    // the notice closing by itself meanwhile takes nothing with it.
    QApplication::setActiveWindow(&Window);
    Service.ShowNotice(QStringLiteral("Going soon"), taCenter, mkInformation, 1);
    QPointer<TMessageDialog> Going = DialogsShowing(QStringLiteral("Going soon")).value(0);
    ASSERT_TRUE(Going);
    // With the notice active, a service that simply took the active window as parent would open
    // the question over it.
    QApplication::setActiveWindow(Going);
    QWidget *AskedOver = nullptr;
    bool NoticeGone = false;
    // The notice ends after about 1000 ms and this fires at 1500 ms, with the question still open.
    // Qt deletes children with their parent, so a question opened over the notice would have gone
    // with it.
    QTimer::singleShot(1500, [&] {
        if (auto *D = qobject_cast<TMessageDialog *>(QApplication::activeModalWidget())) {
            AskedOver = D->parentWidget();
            NoticeGone = Going.isNull();
            D->NoButton()->click();
        }
    });
    EXPECT_FALSE(Service.ShowMsg(QStringLiteral("Keep it?"), taCenter, mkConfirm, 0));
    EXPECT_EQ(AskedOver, &Window);
    EXPECT_TRUE(NoticeGone);
    // A question still waits for its answer.
    QTimer::singleShot(50, [] {
        if (auto *D = qobject_cast<TMessageDialog *>(QApplication::activeModalWidget()))
            D->NoButton()->click();
    });
    QElapsedTimer Clock;
    Clock.start();
    Service.ShowNotice(QStringLiteral("Go on?"), taCenter, mkConfirm, 0);
    // The click comes 50 ms after it was queued, so a shorter time would mean that the call had
    // not waited for the answer.
    EXPECT_GE(Clock.elapsed(), 50);
}

} // namespace
