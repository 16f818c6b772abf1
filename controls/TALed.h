/*
 * Keeps the lamp's state, caption and lit colour behind setters that also request the repaint, so
 * the fields should be changed through them.
 */
#pragma once
// A round indicator lamp with a caption beside it ("Active", "Transmitting", "Receiving").
#include <QColor>
#include <QWidget>

class TALed : public QWidget {
    Q_OBJECT
    Q_PROPERTY(bool Lit READ Lit WRITE SetLit)
    Q_PROPERTY(QString Caption READ Caption WRITE SetCaption)
    Q_PROPERTY(QColor OnColor READ OnColor WRITE SetOnColor)

public:
    explicit TALed(QWidget *Parent = nullptr);

    bool Lit() const { return FLit; }
    void SetLit(bool Value);
    // Goes through SetLit, which schedules the repaint.
    void Toggle() { SetLit(!FLit); }
    QString Caption() const { return FCaption; }
    void SetCaption(const QString &Value);
    QColor OnColor() const { return FOnColor; }
    void SetOnColor(const QColor &Value);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *Event) override;

private:
    bool FLit = false;
    QString FCaption;
    // The unlit lamp is painted in a darkened form of this colour, so there is no separate off
    // colour to set.
    QColor FOnColor = QColor(0, 220, 0);
};
