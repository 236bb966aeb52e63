#pragma once

// The office host's Application object behind a recording layer: every
// late-bound member the add-in reaches is written down ("CommandBars.Add(
// "Lexaro", 4, missing, missing)"), objects it hands back are wrapped the
// same way, and a member can be told to fail. The host behind it is the
// real engine of lexaro-office, so what the add-in does to bars, buttons
// and documents really happens.
//
// The layer serves late binding only: asked for an early-bound interface
// that the host's object offers, it answers with itself, which is enough
// for an add-in that only checks the interface and then goes through
// IDispatch (as Brevant does). Connection points are the host's own.

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/com/connection.h"
#include "platform/office/hostapp.h"

namespace lexaro::test {

struct CallLog {
    std::vector<std::string> calls;
    std::set<std::string> failing;  // "Label.Member" that answer DISP_E_EXCEPTION
};

inline std::string Describe(const com::Variant& v) {
    const com::Variant& x = v.value();
    switch (x.type()) {
        case com::VarType::Missing:
            return "missing";
        case com::VarType::Empty:
            return "empty";
        case com::VarType::String:
            return "\"" + x.toString() + "\"";
        case com::VarType::Object:
            return x.toObject() ? "object" : "nothing";
        case com::VarType::Bool:
        case com::VarType::Int32:
            return x.toString();
        default:
            return "?";
    }
}

class RecordingDispatch final : public com::Object<com::IDispatch> {
public:
    RecordingDispatch(com::ComPtr<com::IDispatch> inner, std::string label,
                      std::shared_ptr<CallLog> log)
        : m_inner(std::move(inner)), m_label(std::move(label)), m_log(std::move(log)) {}

    HRESULT GetIDsOfNames(const char* const* names, std::uint32_t count,
                          com::DISPID* ids) override {
        const HRESULT hr = m_inner->GetIDsOfNames(names, count, ids);
        for (std::uint32_t i = 0; i < count && com::Succeeded(hr); ++i)
            m_names.emplace_back(ids[i], names[i]);
        return hr;
    }

    HRESULT Invoke(com::DISPID id, std::uint16_t flags, const com::Variant* args,
                   std::uint32_t argCount, com::Variant* result) override {
        std::string member = "#" + std::to_string(id);
        for (const auto& [known, name] : m_names)
            if (known == id)
                member = name;
        std::string line = m_label + "." + member;
        if (flags & com::DISPATCH_PROPERTYPUT) {
            line += " = " + (argCount ? Describe(args[0]) : std::string());
        } else if (flags & com::DISPATCH_METHOD) {
            line += "(";
            for (std::uint32_t i = 0; i < argCount; ++i)
                line += (i ? ", " : "") + Describe(args[i]);
            line += ")";
        }
        m_log->calls.push_back(line);
        if (m_log->failing.count(m_label + "." + member))
            return DISP_E_EXCEPTION;
        com::Variant answer;
        const HRESULT hr = m_inner->Invoke(id, flags, args, argCount, &answer);
        if (com::Succeeded(hr) && result) {
            // Objects handed out are recorded too, under the member's name.
            if (answer.type() == com::VarType::Object && answer.toObject()) {
                const auto inner = answer.objectAs<com::IDispatch>();
                answer = com::Variant(com::ComPtr<com::IDispatch>(
                    com::MakeObject<RecordingDispatch>(inner, member, m_log)));
            }
            *result = std::move(answer);
        }
        return hr;
    }

    com::IDispatch* inner() const { return m_inner.get(); }

protected:
    void* queryOther(const IID& iid) override {
        if (iid == com::IConnectionPointContainer::kIid)
            return nullptr;  // answered by the host's object, below
        com::ComPtr<com::IUnknown> probe;
        if (com::Succeeded(m_inner->QueryInterface(iid, probe.putVoid())))
            return static_cast<com::IDispatch*>(this);
        return nullptr;
    }

public:
    HRESULT QueryInterface(const IID& iid, void** out) override {
        if (out && iid == com::IConnectionPointContainer::kIid)
            return m_inner->QueryInterface(iid, out);
        return Object::QueryInterface(iid, out);
    }

private:
    com::ComPtr<com::IDispatch> m_inner;
    std::string m_label;
    std::shared_ptr<CallLog> m_log;
    std::vector<std::pair<com::DISPID, std::string>> m_names;
};

// The host's Application object for `state`, recorded into `log`.
inline com::ComPtr<com::IDispatch> RecordedApplication(
    const std::shared_ptr<office::OfficeState>& state, const std::shared_ptr<CallLog>& log) {
    return com::ComPtr<com::IDispatch>(com::MakeObject<RecordingDispatch>(
        com::ComPtr<com::IDispatch>(office::MakeApplication(state)), "Application", log));
}

}  // namespace lexaro::test
