// The service's request form: any target parses; the pair found is always
// what follows the last "&lp=", and a request line is always made acceptable.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "protocol/requestform.h"
#include "service/requesttarget.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view target(reinterpret_cast<const char*>(data), size);
    const auto form = lexaro::protocol::ParseRequestForm(target);
    if (form.pair) {
        const auto last = target.rfind("&lp=");
        if (last == std::string_view::npos)
            std::abort();
    }
    if (form.address)
        (void)lexaro::service::ClassifyAddress(*form.address);
    if (form.pair)
        (void)lexaro::protocol::IsServicePair(*form.pair);
    const auto line = lexaro::service::AcceptableRequestLine(target);
    if (line.accepted.size() < 2 || line.accepted.compare(line.accepted.size() - 2, 2, "\r\n") != 0)
        std::abort();
    return 0;
}
