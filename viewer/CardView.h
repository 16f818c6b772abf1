#pragma once
// The card viewer's core: what a card (a drive's root or a card image's files) will show, drawn
// from the card's own files only. The kind of card is told by its label and its files; each
// kind's screens come from its own family's reader (TLanternCardScreens, TGPICardScreens),
// which draw through the same compositions as the setup windows' previews. A refuge unit has no
// display: its settings and the prompt of each stop are listed instead.
//
//     TCardView View;
//     View.Open(Root, Label);                // never fails: problems are listed and drawn
//     for (int I = 0; I < View.Screens.size(); ++I)
//         TScreenPicture P = View.Render(I); // P.Files: card files used; P.Problems: lacking
//
// Render may run on several threads at once (RenderAll does). Nothing on the card is written.
#include "common/Progress.h"
#include "gpi/GPIScreens.h"
#include "lantern/CardScreens.h"

#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>
#include <memory>

enum class TCardKind { None, Lantern, GraphicalPI, Refuge };
QString CardKindText(TCardKind Kind);

struct TCardScreen {
    QString Name;  // file name without extension: "stop-05-up", "system-JNCM", "card"
    QString Title; // "Stop 05 - Up"
    int Stop = 0;  // 0: not a stop's screen
    int Direction = -1;
    QString SystemFile; // graphical PI system screens: the card file
};

struct TScreenPicture {
    QImage Picture;
    QStringList Files;    // card files the screen was drawn from
    QStringList Problems; // of those, the ones missing or damaged
};

// A refuge stop's prompt on the card.
struct TCardPrompt {
    int Stop = 0;
    QString File; // "PROMPTS.FLR/F007.WAV"
    QString Path; // full path; empty when the card lacks it
};

class TCardView {
public:
    void Open(const QString &Root, const QString &Label = QString());

    QString Root;
    TCardKind Kind = TCardKind::None;
    QList<TCardScreen> Screens;
    QStringList Problems; // of the whole card (settings record, no stops ...)
    QList<int> Stops;
    QStringList Listing; // refuge: the unit's settings as "Name: value" lines
    QList<TCardPrompt> Prompts;

    // Lantern advertisements: how many take turns and how long each stays.
    int AdCount() const;
    int AdMilliseconds() const;
    // The indexes into Screens of one stop's screens, in direction order.
    QList<int> ScreensOfStop(int Stop) const;
    // Draws screen Index with the advertisement of turn AdTurn.
    TScreenPicture Render(int Index, int AdTurn = 0) const;
    // Every screen, on the thread pool; results in screen order.
    QList<TScreenPicture> RenderAll(IProgress *Progress = nullptr) const;
    // Every problem of the card and of its screens, each named once, in order.
    QStringList AllProblems(const QList<TScreenPicture> &Pictures) const;

private:
    void OpenRefuge();
    std::shared_ptr<TLanternCardScreens> FLantern;
    std::shared_ptr<TGPICardScreens> FGPI;
};

// The overview sheet: every screen as a thumbnail with its title, stops one to a row.
QImage IndexSheet(const TCardView &View, const QList<TScreenPicture> &Pictures);
