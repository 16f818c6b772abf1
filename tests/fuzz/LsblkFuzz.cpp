// The output of lsblk: parsed into the drive list; labels reach the selector without control
// characters.
#include "media/LsblkSource.h"
#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
    Fuzz::Init();
    QList<TDriveInfo> Drives;
    QString ErrStr;
    if (!ParseLsblkJson(Fuzz::Bytes(Data, Size), Drives, ErrStr))
        return 0;
    for (const TDriveInfo &Drive : Drives)
        for (QChar C : Drive.Label)
            Fuzz::Check(C.category() != QChar::Other_Control, "labels hold no control character");
    return 0;
}
