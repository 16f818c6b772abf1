// The settings file "setup1.xml": the XML data packet read into the settings rows, then loaded
// as the program loads it.
#include "common/DataSet.h"
#include "common/SetupFile.h"
#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
    Fuzz::Init();
    const QByteArray Bytes = Fuzz::Bytes(Data, Size);
    TMemDataSet Strings(SetupStringsFields());
    QString ErrStr;
    Strings.FromXml(Bytes, ErrStr);
    TMemDataSet Loaded(SetupStringsFields());
    LoadSetupFile(Loaded, Fuzz::WriteInput(QStringLiteral("setup1.xml"), Bytes));
    return 0;
}
