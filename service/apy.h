#pragma once

// Translation by remote Apertium web services (apertium-apy). Several
// addresses are used in turn, the next one taking over when one cannot be
// reached: this is how the service grows past one machine, with APY servers
// and any HTTP load balancer in front of them. Pairs the servers lack go
// through Spanish, one request per step.

#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "service/engine.h"

namespace lexaro::service {

struct ApyOptions {
    std::vector<std::string> addresses;  // "http://host:port", used in turn
    long connectTimeoutMs = 3000;
    long timeoutMs = 30000;
    std::size_t maxInputBytes = 1024 * 1024;
};

class ApyEngine final : public TranslationEngine {
public:
    explicit ApyEngine(ApyOptions options);

    std::string name() const override { return "apy"; }
    // The pairs the servers list, and those reachable through Spanish. Asked
    // once; asked again while no server has answered.
    std::vector<std::string> pairs() const override;
    void requirePair(std::string_view pair) const override;
    std::string translatePage(std::string_view page, std::string_view pair) const override;
    std::string translateTokens(const TokenizedPage& page, std::string_view pair) const override;
    std::string translateText(std::string_view text, std::string_view pair) const override;

private:
    std::string post(std::string_view text, const std::string& langpair,
                     std::string_view format) const;
    std::string translate(std::string_view text, std::string_view pair,
                          std::string_view format) const;
    void loadPairs() const;

    ApyOptions m_options;
    mutable std::atomic<unsigned> m_next{0};
    mutable std::mutex m_mutex;
    mutable bool m_loaded = false;
    mutable std::map<std::string, std::string> m_direct;               // "en_es" -> "eng|spa"
    mutable std::map<std::string, std::vector<std::string>> m_routes;  // pair -> langpairs
    mutable std::string m_unreachable;  // why no server answered, while none has
};

}  // namespace lexaro::service
