// plv_stock_gen <folder> <settings file>: writes the shipped stock content into <folder>.
// plv_stock_gen --icons <folder> <name>: writes the program's icon in every installed size.
#include "stock/StockIcon.h"
#include "stock/StockTree.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <cstdio>

int main(int argc, char **argv) {
    // Drawing text needs the font database of a GUI application; no window is ever shown.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication App(argc, argv);
    const QStringList Args = App.arguments();
    if (Args.size() == 4 && Args.at(1) == QStringLiteral("--icons")) {
        QString ErrStr;
        if (!WriteProgramIcons(Args.at(2), Args.at(3), ErrStr)) {
            std::fprintf(stderr, "plv_stock_gen: %s\n", qPrintable(ErrStr));
            return 1;
        }
        return 0;
    }
    if (Args.size() != 3) {
        std::fprintf(stderr, "usage: plv_stock_gen <output folder> <PLVManagerTQN.ini>\n");
        return 2;
    }
    QElapsedTimer Clock;
    Clock.start();
    QString ErrStr;
    int Count = 0;
    if (!GenerateStockTree(Args.at(1), Args.at(2), ErrStr, &Count)) {
        std::fprintf(stderr, "plv_stock_gen: %s\n", qPrintable(ErrStr));
        return 1;
    }
    std::printf("plv_stock_gen: %d files in %s (%.1f s)\n", Count, qPrintable(Args.at(1)),
                Clock.elapsed() / 1000.0);
    return 0;
}
