#pragma once
// The main window's pictures, drawn at start so the program needs no picture files for them:
// the banner, the device pictures and the three steps of the safe-removal guide.
#include <QPixmap>

enum class TDeviceArt { LanternLine, GraphicalPI, HallPI, RefugeUnit, RetrofitController };

QPixmap BannerPixmap(const QSize &Size);
QPixmap DevicePixmap(TDeviceArt Device, const QSize &Size);
QPixmap RemovalStepPixmap(int Step, const QSize &Size);
