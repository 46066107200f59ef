// Link frames and commands as a LAN peer sends them: the bytes arrive in
// pieces (sizes from the input's first byte) through the frame decoder, and
// every command payload is carried out by the processor.
#include "control/LinkFrames.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const size_t piece = 1 + data[0] % 64;
    ++data;
    --size;

    auto& p = brimza::fuzz::processor();
    brimza::linkframes::Decoder decoder;
    for (size_t pos = 0; pos < size; pos += piece)
    {
        const auto status = decoder.feed (data + pos, std::min (piece, size - pos), [&] (const juce::MemoryBlock& payload) {
            const auto fields = brimza::linkframes::splitPayload (payload);
            if (fields.size() < 2 || fields[0] != "CMD")
                return;
            juce::StringArray args;
            for (int i = 2; i < fields.size(); ++i)
                args.add (fields[i]);
            p.performLinkCommand ({ fields[1], args });
        });
        if (status != brimza::linkframes::Decoder::Status::ok)
            break;
    }
    brimza::fuzz::runOneBlock();
    return 0;
}
