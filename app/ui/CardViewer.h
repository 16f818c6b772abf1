#pragma once
// The "Card Viewer" window: a card chosen in the drive selector (a drive or a card image) is
// read, its stops listed, and the chosen stop's screens shown side by side as the unit will show
// them, drawn by the viewer's core from the card's own files; the advertisements take turns at
// the card's own timing. Missing or damaged files are marked on the screens and listed below.
#include "media/MediaPlayer.h"
#include "viewer/CardView.h"

#include <QDialog>
#include <QList>
#include <QTimer>
#include <memory>

namespace Ui {
class TCardViewer;
}
class QLabel;
class QGroupBox;
class TCardVolume;

class TCardViewer : public QDialog {
    Q_OBJECT

public:
    explicit TCardViewer(QWidget *Parent = nullptr);
    ~TCardViewer() override;

    // Shows the card whose files are in Root (a card read from the selector, or a folder).
    void OpenCard(const QString &Root, const QString &Label);
    // Reads the card chosen in the selector; false with the message shown when it cannot.
    bool ReadSelectedCard();
    const TCardView &View() const { return FView; }
    int AdTurn() const { return FAdTurn; }
    Ui::TCardViewer *Form() const { return ui.get(); }

protected:
    void showEvent(QShowEvent *Event) override;
    void hideEvent(QHideEvent *Event) override;

private:
    void ShowStop();
    void NextAd();
    void SavePicture();
    // A refuge card's stop prompt, chosen in the stop list, through the computer's speakers.
    void PlayPrompt();
    double Zoom() const;

    std::unique_ptr<Ui::TCardViewer> ui;
    std::unique_ptr<TCardVolume> FCard; // keeps the read card's files while they are shown
    TCardView FView;
    QList<QGroupBox *> FBoxes;
    QList<QLabel *> FPictures;
    QList<QImage> FShown;
    QTimer FAdTimer;
    TAMediaPlayer *FPlayer = nullptr;
    int FAdTurn = 0;
};

// Shows the one viewer window; with Drive (a drive id or card image) it reads that card.
void ShowCardViewer(QWidget *Parent, const QString &Drive = QString());
