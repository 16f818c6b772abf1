// Serial replies: the lantern line's reply parser fed the input in chunks whose sizes come from
// the input itself, and the KP-77 request test on each chunk.
#include "serial/KP77Message.h"
#include "serial/TesterFrames.h"
#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
    Fuzz::Init();
    TReplyParser Parser;
    Parser.Reset(true);
    size_t I = 0;
    while (I < Size) {
        const size_t Chunk = std::min<size_t>(1 + Data[I] % 8, Size - I);
        const QByteArray Bytes = Fuzz::Bytes(Data + I, Chunk);
        const TReplyParser::TResult R = Parser.Feed(Bytes);
        Fuzz::Check(R.Outcome >= -1 && R.Outcome <= 1, "an outcome is -1, 0 or 1");
        IsKP77Request(Bytes);
        I += Chunk;
    }
    return 0;
}
