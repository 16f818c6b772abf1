// What a window reads when a card image is chosen in the drive selector: the image opened, its
// label and size, and the names in its root folder, from which the window tells what the card
// holds. Times ROUNDS runs in process and prints each and the median (aim: under 50 ms).
//
// usage: card_kind_bench IMAGE [ROUNDS]
#include "common/MemoryReuse.h"
#include "lantern/ConvertSite.h"
#include "media/CardVolume.h"
#include "media/DriveInfo.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStringList>
#include <algorithm>
#include <cstdio>
#include <vector>

int main(int argc, char **argv) {
    SetUpProcessMemory(); // as the program and plv do
    QCoreApplication App(argc, argv);
    const QStringList Args = App.arguments();
    if (Args.size() < 2) {
        std::fprintf(stderr, "usage: card_kind_bench IMAGE [ROUNDS]\n");
        return 2;
    }
    const int Rounds = Args.size() > 2 ? std::max(1, Args[2].toInt()) : 9;
    std::vector<double> Ms;
    for (int Round = 0; Round < Rounds; ++Round) {
        QElapsedTimer Clock;
        Clock.start();
        QString Err;
        QStringList Names;
        TDriveInfo Info;
        const auto Card = TCardVolume::Open(Args[1], Err);
        if (!Card || !Card->Info(Info, Err) || !Card->RootFileNames(Names, Err)) {
            std::fprintf(stderr, "%s\n", qPrintable(Err));
            return 1;
        }
        const TCardKind Kind = CardKindOfNames(Names);
        Ms.push_back(Clock.nsecsElapsed() / 1e6);
        std::printf("round %d: %.2f ms (%lld root files, %s card, label %s)\n", Round + 1,
                    Ms.back(), static_cast<long long>(Names.size()),
                    Kind == TCardKind::NewFormat ? "new-format" : "other", qPrintable(Info.Label));
    }
    std::sort(Ms.begin(), Ms.end());
    std::printf("median card kind read: %.2f ms (aim: under 50)\n", Ms[Ms.size() / 2]);
    return 0;
}
