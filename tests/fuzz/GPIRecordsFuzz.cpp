// Graphical PI records as read from a card: SETUP.CFG (both layouts) and CROSS.DAT.
#include "gpi/GPIRecords.h"
#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
    Fuzz::Init();
    const QByteArray Bytes = Fuzz::Bytes(Data, Size);
    TGPISetup4 Setup4{};
    if (GPI::FromBytes(Bytes, Setup4))
        GPI::AddressText(Setup4);
    TGPISetup Setup{};
    GPI::FromBytes(Bytes, Setup);
    TCrossDat Cross{};
    GPI::FromBytes(Bytes, Cross);
    return 0;
}
