// Fuzz target: every node's Set with any id, any size and any data (unterminated strings,
// sizes that are negative, zero, short or long, no data at all), on any profile, each block
// allocated to the byte so that AddressSanitizer sees a read past it; then every parameter
// read back through Get into a block of exactly the size asked for, and a few pictures
// through the driver the host chooses. No crash, nothing left behind.
// max_len: 4096
#include "device_fuzz.h"

#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Input in(data, size);
    std::span<const device::Profile> profiles = device::Profiles();
    const device::Profile& profile = profiles[size_t(in.Range(0, int32_t(profiles.size()) - 1))];
    device::Start(profile);
    fuzz::Check(DLLRegister(HOST_VERSION) == 0);
    std::vector<device::RegisteredNode> nodes = device::Registered();
    fuzz::Check(!nodes.empty());

    for (int32_t calls = in.Range(1, 8); calls > 0 && in.Left(); --calls) {
        Node* node = nodes[size_t(in.Range(0, int32_t(nodes.size()) - 1))].Record;
        std::vector<int32_t> own = device::OwnParams(node);
        // One of the node's own ids, a common row's, or any.
        int32_t id = in.Take<uint8_t>() < 200 && !own.empty() ? own[size_t(in.Range(0, int32_t(own.size()) - 1))]
                                                              : in.Int({0, 1, 2, 3, 4, 5, 16, 20, 0x80, 0x100, 0x300});
        int32_t length = in.Int({4, 0, 1, 2, 3, 8, 64, 255, 256, 511, 512, 513, 1024, -1, -4});
        bool none = in.Take<uint8_t>() > 240;
        // The data: exactly length bytes of the input (zeros past its end), never terminated
        // unless the input says so.
        size_t bytes = length > 0 ? std::min<size_t>(size_t(length), 4096) : 0;
        std::unique_ptr<uint8_t[]> block(new uint8_t[bytes ? bytes : 1]);
        size_t have = std::min(bytes, in.Left());
        std::memcpy(block.get(), in.Rest(), have);
        std::memset(block.get() + have, 0x41, bytes - have);
        for (size_t i = 0; i < have; ++i)
            in.Take<uint8_t>();
        device::SetParam(node, id, none ? nullptr : block.get(), length > 0 ? int32_t(bytes) : length);
    }
    // Every parameter of every node read back into a block of the size asked for.
    for (const device::RegisteredNode& n : nodes)
        for (int32_t id : device::OwnParams(n.Record))
            for (int32_t length : {4, 1, 512}) {
                std::unique_ptr<uint8_t[]> block(new uint8_t[size_t(length)]);
                device::GetParam(n.Record, id, block.get(), length);
            }
    fuzz::Play(in, 0);
    fuzz::UnregisterAndCheck();
    return 0;
}
