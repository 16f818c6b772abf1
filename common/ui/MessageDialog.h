#pragma once
// The message dialog: icon, bold message sized to its text, one "&OK" or the "&Yes"/"&No" pair,
// and an optional countdown that presses the default button by itself. The default button is
// "&OK" or "&Yes", or "&No" for a question asked with DefaultNo.
#include "common/Dialogs.h"

#include <QDialog>

class QLabel;
class QPushButton;
class TATimedButton;

class TMessageDialog : public QDialog {
    Q_OBJECT

public:
    TMessageDialog(const QString &Text, TAlignment Alignment, unsigned char Kind, int Seconds,
                   QWidget *Parent = nullptr, bool DefaultNo = false);

    // The answer after exec(): false only for "&No".
    bool Answer() const { return FAnswer; }
    // The default button: it has the focus, Enter presses it and so does the countdown.
    TATimedButton *CountdownButton() const { return FCountdown; }
    QPushButton *YesButton() const { return FYes; }
    QPushButton *NoButton() const { return FNo; }
    QLabel *MessageLabel() const { return FLabel; }
    void StartCountdown();

protected:
    void reject() override;
    void showEvent(QShowEvent *Event) override;

private:
    unsigned char FKind;
    int FSeconds;
    bool FAnswer = true;
    QLabel *FLabel = nullptr;
    TATimedButton *FCountdown = nullptr;
    QPushButton *FYes = nullptr;
    QPushButton *FNo = nullptr;
};
