/*
 * Reads a card and draws the screens of the stop chosen from it. ReadSelectedCard opens the volume
 * and passes its root to OpenCard, which loads FView and fills the stop list and the text below. A
 * change of row or zoom, or a tick of the advertisement timer, then ends in ShowStop, which
 * renders again from FView. ShowStop leaves the unscaled pictures in FShown, and SavePicture
 * builds its sheet from those.
 */
#include "app/ui/CardViewer.h"

#include "common/Dialogs.h"
#include "media/CardVolume.h"
#include "ui_CardViewer.h"

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>

TCardViewer::TCardViewer(QWidget *Parent) : QDialog(Parent), ui(new Ui::TCardViewer) {
    ui->setupUi(this);
    // The percentage travels as item data, which Zoom reads back, so the text can change freely.
    // Index 1 starts the window at 50 %.
    for (int Percent : {25, 50, 75, 100, 150, 200})
        ui->ZoomCombo->addItem(QStringLiteral("%1 %").arg(Percent), Percent);
    ui->ZoomCombo->setCurrentIndex(1);
    // The boxes are made once and reused. ShowStop fills them from the left and hides the rest, so
    // their number is the most screens a stop can show.
    for (int I = 0; I < 3; ++I) {
        auto *Box = new QGroupBox(ui->ScreenPanel);
        auto *Layout = new QVBoxLayout(Box);
        auto *Picture = new QLabel(Box);
        Picture->setObjectName(QStringLiteral("Screen%1").arg(I + 1));
        Layout->addWidget(Picture);
        Layout->addStretch();
        ui->ScreenLayout->addWidget(Box);
        FBoxes << Box;
        FPictures << Picture;
    }
    ui->ScreenLayout->addStretch();
    connect(ui->ReadBtn, &QPushButton::clicked, this, [this] { ReadSelectedCard(); });
    connect(ui->StopList, &QListWidget::currentRowChanged, this, [this] { ShowStop(); });
    connect(ui->PlayBtn, &QPushButton::clicked, this, &TCardViewer::PlayPrompt);
    // Connected after the combo has its entries, so filling it does not run ShowStop.
    connect(ui->ZoomCombo, &QComboBox::currentIndexChanged, this, [this] { ShowStop(); });
    connect(ui->SaveBtn, &QPushButton::clicked, this, &TCardViewer::SavePicture);
    connect(&FAdTimer, &QTimer::timeout, this, &TCardViewer::NextAd);
    // An empty root puts the window in its state without a card: no boxes, Save disabled and Play
    // hidden.
    OpenCard(QString(), QString());
}

TCardViewer::~TCardViewer() = default;

void TCardViewer::showEvent(QShowEvent *Event) {
    ui->CardDrive->SetPolling(true);
    QDialog::showEvent(Event);
}

void TCardViewer::hideEvent(QHideEvent *Event) {
    ui->CardDrive->SetPolling(false);
    // Each tick renders the stop's screens again, which is wasted work while nobody sees them.
    FAdTimer.stop();
    QDialog::hideEvent(Event);
}

bool TCardViewer::ReadSelectedCard() {
    const QString Drive = ui->CardDrive->Drive();
    if (Drive.isEmpty() || Drive == QLatin1String(".")) {
        ShowMsg(QStringLiteral("Choose a card or a card image first."), taCenter, mkError, 5);
        return false;
    }
    QString Err, Root;
    auto Card = TCardVolume::Open(Drive, Err);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // ReadableRoot runs only when Open gave a volume. Both steps write to the same Err, so the
    // message below names the one that failed.
    const bool Read = Card && Card->ReadableRoot(Root, Err);
    QApplication::restoreOverrideCursor();
    if (!Read) {
        ShowMsg(Err, taCenter, mkError, 5);
        return false;
    }
    // The old volume is replaced only once the new one was read, so a failed read leaves the shown
    // card in place. FCard must stay alive as long as FView draws from the files under Root.
    FCard = std::move(Card);
    OpenCard(Root, ui->CardDrive->DriveLabel());
    return true;
}

void TCardViewer::OpenCard(const QString &Root, const QString &Label) {
    FAdTimer.stop();
    FAdTurn = 0;
    ui->StopList->clear();
    ui->ProblemList->clear();
    // Without a root, the view is reset and ShowStop runs with no row chosen, which hides the
    // boxes and empties FShown.
    if (Root.isEmpty()) {
        FView = TCardView();
        ui->KindLbl->clear();
        ui->SaveBtn->setEnabled(false);
        ui->PlayBtn->hide();
        ShowStop();
        return;
    }
    FView.Open(Root, Label);
    ui->KindLbl->setText(QStringLiteral("%1 card").arg(CardKindText(FView.Kind)));
    QStringList Lines = FView.Listing;
    for (const TCardPrompt &P : FView.Prompts)
        Lines << QStringLiteral("Stop %1 prompt: %2").arg(P.Stop).arg(P.File);
    Lines << FView.Problems;
    ui->ProblemList->setPlainText(Lines.join(QLatin1Char('\n')));
    // Holds back currentRowChanged until the end of the method, so filling the list and choosing
    // row 0 do not render the screens several times. The one ShowStop call below does it instead.
    const QSignalBlocker Block(ui->StopList);
    for (int Stop : FView.Stops)
        ui->StopList->addItem(QStringLiteral("Stop %1").arg(Stop, 2, 10, QLatin1Char('0')));
    // These rows must come after the stops and in the order of FView.Screens, because ShowStop
    // finds the screen by counting in the same way.
    for (const TCardScreen &S : FView.Screens)
        if (S.Stop == 0)
            ui->StopList->addItem(S.Title);
    // A refuge unit has no display: the prompt of its chosen stop can be played.
    const bool Refuge = FView.Kind == TCardKind::Refuge;
    ui->PlayBtn->setVisible(Refuge);
    ui->StopList->setCurrentRow(0);
    ui->SaveBtn->setEnabled(!FView.Screens.isEmpty());
    ShowStop();
    if (FView.AdCount() > 1)
        FAdTimer.start(FView.AdMilliseconds());
}

double TCardViewer::Zoom() const {
    return ui->ZoomCombo->currentData().toInt() / 100.0;
}

void TCardViewer::ShowStop() {
    const int Row = ui->StopList->currentRow();
    QList<int> Indexes;
    if (Row >= 0 && Row < FView.Stops.size()) {
        Indexes = FView.ScreensOfStop(FView.Stops[Row]);
    } else if (Row >= FView.Stops.size()) {
        // The screens that are not a stop's follow the stops in the list.
        int Other = Row - int(FView.Stops.size());
        // Other counts down over the screens whose Stop is 0. With 4 stops, row 5 gives Other = 1:
        // the first such screen lowers it to 0, the second is taken, and later ones find it
        // negative.
        for (int I = 0; I < FView.Screens.size(); ++I)
            if (FView.Screens[I].Stop == 0 && Other-- == 0)
                Indexes << I;
    }
    FShown.clear();
    QStringList Problems;
    for (int I = 0; I < FBoxes.size(); ++I) {
        const bool Used = I < Indexes.size();
        FBoxes[I]->setVisible(Used);
        if (!Used)
            continue;
        const TScreenPicture P = FView.Render(Indexes[I], FAdTurn);
        FShown << P.Picture;
        Problems << P.Problems;
        FBoxes[I]->setTitle(FView.Screens[Indexes[I]].Title);
        // Only the label gets the zoomed copy; FShown keeps the full size for saving.
        FPictures[I]->setPixmap(QPixmap::fromImage(P.Picture.scaled(
            P.Picture.size() * Zoom(), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    }
    if (!Problems.isEmpty()) {
        QStringList Lines = FView.Listing + FView.Problems;
        // A line already found when the card was opened, or reported by two screens, is listed
        // once.
        for (const QString &Line : Problems)
            if (!Lines.contains(Line))
                Lines << Line;
        ui->ProblemList->setPlainText(Lines.join(QLatin1Char('\n')));
    }
}

void TCardViewer::PlayPrompt() {
    const int Row = ui->StopList->currentRow();
    // Rows past the stops belong to other screens and have no prompt to look up.
    if (FView.Kind != TCardKind::Refuge || Row < 0 || Row >= FView.Stops.size())
        return;
    const auto Of = std::find_if(FView.Prompts.begin(), FView.Prompts.end(),
                                 [&](const TCardPrompt &P) { return P.Stop == FView.Stops[Row]; });
    if (Of == FView.Prompts.end())
        return;
    const TCardPrompt &Prompt = *Of;
    if (Prompt.Path.isEmpty()) {
        ShowMsg(QStringLiteral("The card has no ") + Prompt.File + QLatin1Char('.'), taCenter,
                mkError, 5);
        return;
    }
    // One player serves each prompt. Its notification enables the button again, after a failure as
    // well as after a normal end.
    if (!FPlayer) {
        FPlayer = new TAMediaPlayer(nullptr, nullptr, this);
        FPlayer->OnNotify = [this](TMPNotifyValues Value) {
            ui->PlayBtn->setEnabled(true);
            if (Value == nvFailure)
                ShowMsg(QStringLiteral("The prompt could not be played:\r\n") + FPlayer->Error,
                        taCenter, mkError, 5);
        };
    }
    FPlayer->Close();
    FPlayer->FileName = Prompt.Path;
    QString Err;
    if (!FPlayer->Open(Err)) {
        ShowMsg(QStringLiteral("The prompt could not be played:\r\n") + Err, taCenter, mkError, 5);
        return;
    }
    // Disabled only after Open succeeded, so a refused file leaves the button usable, and before
    // Play, so a notification that arrives at once is not undone.
    ui->PlayBtn->setEnabled(false);
    FPlayer->Play(); // ends with one notification, also when it cannot start
}

void TCardViewer::NextAd() {
    ++FAdTurn;
    ShowStop();
}

void TCardViewer::SavePicture() {
    if (FShown.isEmpty())
        return;
    // The stop's screens side by side, at their own size.
    int Width = 0, Height = 0;
    for (const QImage &Screen : FShown) {
        Width += Screen.width();
        Height = std::max(Height, Screen.height());
    }
    // Eight black pixels separate neighbours: two screens 320 wide make a sheet of 648, the second
    // starting at 328. Lower screens leave black below them.
    QImage Sheet(Width + 8 * int(FShown.size() - 1), Height, QImage::Format_RGB32);
    Sheet.fill(Qt::black);
    QPainter Painter(&Sheet);
    int X = 0;
    for (const QImage &Screen : FShown) {
        Painter.drawImage(X, 0, Screen);
        X += Screen.width() + 8;
    }
    Painter.end();
    // The sheet is finished before the dialog opens, so an advertisement turn during the dialog
    // does not alter what is saved.
    const QString Name = Dialogs().SaveFileName(QStringLiteral("Save Picture"), QString(),
                                                QStringLiteral("card-screens.png"),
                                                QStringLiteral("PNG Files (*.png)"));
    if (Name.isEmpty())
        return;
    if (!Sheet.save(Name, "PNG"))
        ShowMsg(QStringLiteral("The picture could not be saved:\r\n") + Name, taCenter, mkError, 5);
}

void ShowCardViewer(QWidget *Parent, const QString &Drive) {
    // Later calls reuse this window, so Parent counts only on the first call.
    static TCardViewer *Viewer = nullptr;
    if (!Viewer)
        Viewer = new TCardViewer(Parent);
    Viewer->show();
    Viewer->raise();
    Viewer->activateWindow();
    if (Drive.isEmpty() || Drive == QLatin1String("."))
        return;
    // The card a setup window has in its drive selector, read at once.
    Viewer->Form()->CardDrive->UpdateList();
    Viewer->Form()->CardDrive->SetDrive(Drive);
    Viewer->ReadSelectedCard();
}
