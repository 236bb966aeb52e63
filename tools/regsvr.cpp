// lexaro-regsvr: registers or unregisters an in-process server module, as
// regsvr32 does, and installs an add-in for the office host.
//
//   lexaro-regsvr [/u] [/s] MODULE
//   lexaro-regsvr [/u] --office-addin PROGID [--friendly-name TEXT]
//                 [--description TEXT] [--load-behavior N] [--application NAME]
//
// A module and --office-addin may be given together. Exit status: 0 when
// every step succeeded, 1 for wrong arguments, 3 when the module cannot be
// loaded, 4 when it lacks the export, 5 when the export fails (or throws).

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "platform/com/loader.h"
#include "platform/office/addins.h"
#include "platform/registry/registry.h"

using namespace lexaro;

namespace {

constexpr int kBadArguments = 1;
constexpr int kLoadFailed = 3;
constexpr int kNoEntryPoint = 4;
constexpr int kCallFailed = 5;

void Usage() {
    std::fprintf(stderr,
                 "usage: lexaro-regsvr [/u] [/s] MODULE\n"
                 "       lexaro-regsvr [/u] --office-addin PROGID [--friendly-name TEXT]\n"
                 "                     [--description TEXT] [--load-behavior N]"
                 " [--application NAME]\n");
}

bool IsSwitch(std::string_view arg, char letter) {
    return arg.size() == 2 && (arg[0] == '/' || arg[0] == '-') &&
           (arg[1] == letter || arg[1] == letter - 'a' + 'A');
}

struct Options {
    bool unregister = false;
    bool silent = false;
    std::string module;
    std::optional<office::AddinEntry> addin;
    std::string application = "Word";
};

int RunModule(const Options& o) {
    const char* exportName = o.unregister ? "DllUnregisterServer" : "DllRegisterServer";
    std::shared_ptr<com::LoadedModule> module;
    try {
        module = com::LoadedModule::Load(std::filesystem::absolute(o.module));
    } catch (const com::ComError& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return e.code() == CO_E_ERRORINDLL ? kNoEntryPoint : kLoadFailed;
    }
    HRESULT hr;
    try {
        hr = o.unregister ? module->unregisterServer() : module->registerServer();
    } catch (const com::ComError& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return kNoEntryPoint;
    } catch (const std::exception& e) {
        // A module that lets an exception out of its export: reported, not
        // carried on to abort this program.
        std::fprintf(stderr, "%s in %s failed: %s\n", exportName, o.module.c_str(), e.what());
        return kCallFailed;
    } catch (...) {
        std::fprintf(stderr, "%s in %s failed: it threw an exception of an unknown type.\n",
                     exportName, o.module.c_str());
        return kCallFailed;
    }
    if (hr != S_OK) {
        // The modules' registry steps say E_ACCESSDENIED for a hive this
        // user may not write: the machine hive, where classes live.
        const std::string why = hr == E_ACCESSDENIED
                                    ? ": no write access to the machine hive " +
                                          reg::MachineHivePath().string() + " (run as its owner)"
                                    : std::string();
        std::fprintf(stderr, "%s in %s failed: %s%s.\n", exportName, o.module.c_str(),
                     com::DescribeResult(hr).c_str(), why.c_str());
        return kCallFailed;
    }
    if (!o.silent)
        std::printf("%s in %s succeeded: %s.\n", exportName, o.module.c_str(),
                    com::DescribeResult(hr).c_str());
    return 0;
}

int RunAddin(const Options& o) {
    const std::string key =
        "HKEY_CURRENT_USER\\" + office::AddinsKey(o.application) + "\\" + o.addin->progId;
    try {
        if (o.unregister) {
            if (!office::RemoveAddinEntry(o.addin->progId, o.application)) {
                if (!o.silent)
                    std::printf("%s was not installed.\n", key.c_str());
                return 0;
            }
            if (!o.silent)
                std::printf("Removed %s.\n", key.c_str());
        } else {
            office::WriteAddinEntry(*o.addin, o.application);
            if (!o.silent)
                std::printf("Wrote %s (LoadBehavior %u).\n", key.c_str(), o.addin->loadBehavior);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Cannot change %s: %s\n", key.c_str(), e.what());
        return kCallFailed;
    }
    return 0;
}

int Run(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        auto value = [&]() -> std::optional<std::string> {
            if (i + 1 >= argc)
                return std::nullopt;
            return std::string(argv[++i]);
        };
        if (IsSwitch(arg, 'u')) {
            o.unregister = true;
        } else if (IsSwitch(arg, 's')) {
            o.silent = true;
        } else if (arg == "--office-addin") {
            const auto v = value();
            if (!v || v->empty()) {
                Usage();
                return kBadArguments;
            }
            o.addin = office::AddinEntry{*v, *v, {}, office::kLoadAtStartup};
        } else if (arg == "--friendly-name" || arg == "--description" || arg == "--load-behavior" ||
                   arg == "--application") {
            const auto v = value();
            if (!v || !o.addin) {
                Usage();
                return kBadArguments;
            }
            if (arg == "--friendly-name")
                o.addin->friendlyName = *v;
            else if (arg == "--description")
                o.addin->description = *v;
            else if (arg == "--application")
                o.application = *v;
            else {
                char* end = nullptr;
                const unsigned long n = std::strtoul(v->c_str(), &end, 10);
                if (v->empty() || *end || n > 0xFFFFFFFFul) {
                    Usage();
                    return kBadArguments;
                }
                o.addin->loadBehavior = static_cast<std::uint32_t>(n);
            }
        } else if (!arg.empty() && arg[0] != '-' && o.module.empty()) {
            o.module = std::string(arg);
        } else {
            Usage();
            return kBadArguments;
        }
    }
    if (o.module.empty() && !o.addin) {
        Usage();
        return kBadArguments;
    }
    // Unregistering removes the add-in entry before the class it names.
    if (o.unregister && o.addin)
        if (const int rc = RunAddin(o))
            return rc;
    if (!o.module.empty())
        if (const int rc = RunModule(o))
            return rc;
    if (!o.unregister && o.addin)
        return RunAddin(o);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Whatever a step throws (the store, the file system) ends here, with
    // its text and a failure status.
    try {
        return Run(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "lexaro-regsvr: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "lexaro-regsvr: an exception of an unknown type.\n");
    }
    return kCallFailed;
}
