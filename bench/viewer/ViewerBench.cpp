// Card viewer timings on a card's files: the first screen as the window shows it (open the card,
// draw stop 1's first screen), and every screen. Prints milliseconds, the median of ROUNDS.
//   viewer_bench CARDFOLDER [ROUNDS]
#include "common/MemoryReuse.h"
#include "common/PCommon.h"
#include "viewer/CardView.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <algorithm>
#include <cstdio>
#include <vector>

int main(int argc, char *argv[]) {
    SetUpProcessMemory(); // as the program and plv do
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication App(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: viewer_bench CARDFOLDER [ROUNDS]\n");
        return 2;
    }
    const QString Root = QString::fromLocal8Bit(argv[1]);
    const int Rounds = argc > 2 ? std::max(1, atoi(argv[2])) : 5;
    std::vector<qint64> First, All;
    int Screens = 0;
    for (int R = 0; R < Rounds; ++R) {
        QElapsedTimer Clock;
        Clock.start();
        TCardView View;
        View.Open(Root);
        View.Render(0);
        First.push_back(Clock.elapsed());
        Clock.restart();
        TCardView Whole;
        Whole.Open(Root);
        Screens = int(Whole.RenderAll().size());
        All.push_back(Clock.elapsed());
    }
    const auto Median = [](std::vector<qint64> V) {
        std::sort(V.begin(), V.end());
        return V[V.size() / 2];
    };
    std::printf("first screen: %lld ms\nall %d screens: %lld ms\n",
                static_cast<long long>(Median(First)), Screens,
                static_cast<long long>(Median(All)));
    return 0;
}
