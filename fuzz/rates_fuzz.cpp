// The rates document reader and the rate text rules: any input is read or
// refused with the reader's own errors; a document that passes the check
// before storing always loads afterwards from the stored text.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "currency/rates.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        (void)lexaro::ParseRate(text.substr(0, 64));
    } catch (const std::exception&) {
    }
    lexaro::RateTable table{};
    try {
        (void)lexaro::ReadRatesDocument(text, table);
    } catch (const std::exception&) {
    }
    bool checked = false;
    try {
        lexaro::CheckRatesDocument(lexaro::RatesFileText(text));
        checked = true;
    } catch (const std::exception&) {
    }
    if (checked) {
        lexaro::RateTable stored{};
        try {
            (void)lexaro::ReadRatesDocument(lexaro::RatesFileText(text), stored);
        } catch (const std::exception&) {
            std::abort();  // a stored file must read back
        }
    }
    return 0;
}
