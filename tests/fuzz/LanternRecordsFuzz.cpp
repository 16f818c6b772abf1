// Lantern-line setup records as read from a card: ID.DAT, SETUP.CFG, SETUP.DAT, SETUP2.DAT in
// both layouts. A record that reads back writes the same bytes.
#include "lantern/SetupRecords.h"
#include "tests/fuzz/FuzzSupport.h"

namespace {
template <typename TRecord> void ReadBack(const QByteArray &Bytes) {
    TRecord Record{};
    if (Record.FromBytes(Bytes))
        Fuzz::Check(Record.ToBytes() == Bytes, "a record writes back the bytes it was read from");
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
    Fuzz::Init();
    const QByteArray Bytes = Fuzz::Bytes(Data, Size);
    TIDRec ID{};
    if (ID.FromBytes(Bytes)) {
        ID.GetCar();
        ID.GetCity();
        ID.GetDealer();
        ID.GetID();
    }
    ReadBack<TSetUp4>(Bytes);
    ReadBack<TSetUp>(Bytes);
    ReadBack<TSetUp2>(Bytes);
    ReadBack<TSetUp2Old>(Bytes);
    return 0;
}
