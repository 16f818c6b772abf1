#pragma once
// The message dialog: icon, bold message sized to its text, one "&OK" or the "&Yes"/"&No" pair,
// and an optional countdown that presses the first button by itself.
#include "common/Dialogs.h"

#include <QDialog>

class QLabel;
class QPushButton;
class TATimedButton;

class TMessageDialog : public QDialog {
    Q_OBJECT

public:
    TMessageDialog(const QString &Text, TAlignment Alignment, unsigned char Kind, int Seconds,
                   QWidget *Parent = nullptr);

    // The answer after exec(): false only for "&No".
    bool Answer() const { return FAnswer; }
    TATimedButton *CountdownButton() const { return FCountdown; }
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
    QPushButton *FNo = nullptr;
};
