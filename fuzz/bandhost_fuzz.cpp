// The band host's message handling: any byte stream is answered frame by
// frame without a crash, every reply is one well-formed JSON object within
// the browsers' size limit, and one reply goes out per message read.
#include <QJsonDocument>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>

#include "extension/host/bandmessages.h"

namespace {

// Small, so that the fuzzer reaches the oversized path with short inputs.
constexpr std::uint32_t kFuzzLimit = 4096;

void CheckReply(const std::string& reply) {
    if (reply.size() > lexaro::bandhost::kMaxReplyBytes)
        std::abort();
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(reply));
    if (!doc.isObject())
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // No real hive, no configured service: defaults only, on loopback.
    setenv("LEXARO_SETTINGS", "/dev/null", 1);
    setenv("LEXARO_REGISTRY_DIR", "/nonexistent/lexaro-fuzz", 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    CheckReply(lexaro::bandhost::HandleMessage(bytes));

    std::istringstream in(bytes);
    std::ostringstream out;
    const std::size_t messages = lexaro::bandhost::Serve(in, out, kFuzzLimit);
    const std::string replies = out.str();
    std::size_t pos = 0, count = 0;
    while (pos < replies.size()) {
        if (replies.size() - pos < 4)
            std::abort();
        std::uint32_t length = 0;
        std::memcpy(&length, replies.data() + pos, 4);
        if (replies.size() - pos - 4 < length)
            std::abort();
        CheckReply(replies.substr(pos + 4, length));
        pos += 4 + length;
        ++count;
    }
    // The last message may have been cut short and so gets no reply.
    if (count != messages && count + 1 != messages)
        std::abort();
    return 0;
}
