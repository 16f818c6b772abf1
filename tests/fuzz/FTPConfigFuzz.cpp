// The FTP account file "FTP.cfg": a decoded account never holds a control character and
// survives a save and a read unchanged.
#include "common/FTPSettings.h"
#include "common/PCommon.h"
#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
    Fuzz::Init();
    // The cipher key comes from the program's settings file in the build folder.
    ProgDir = QStringLiteral(PLV_BINARY_DIR);
    TFTPAccount Account;
    if (!DecodeFTPConfig(Fuzz::Bytes(Data, Size), Account))
        return 0;
    QString ErrStr;
    Fuzz::Check(CheckFTPAccount(Account, ErrStr), "a decoded account has no control character");
    TFTPAccount Again;
    Fuzz::Check(DecodeFTPConfig(EncodeFTPConfig(Account), Again), "a saved account reads back");
    Fuzz::Check(Again.Host == Account.Host && Again.User == Account.User &&
                    Again.Password == Account.Password && Again.Dir == Account.Dir,
                "a saved account reads back unchanged");
    return 0;
}
