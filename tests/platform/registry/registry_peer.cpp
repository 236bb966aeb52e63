// Uses the registry store from a second process, for the store's tests.
//   registry_peer dump ROOT KEY            values of KEY, one hive line each
//   registry_peer write-many ROOT KEY PREFIX COUNT
//                                          COUNT values PREFIX0..; prints each name once written
//   registry_peer set ROOT KEY NAME TEXT   one string value
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "platform/registry/regformat.h"
#include "platform/registry/registry.h"

using namespace lexaro::reg;

int main(int argc, char** argv) {
    if (argc < 4) {
        std::cerr << "usage: registry_peer dump|write-many|set ROOT KEY ...\n";
        return 2;
    }
    const std::string cmd = argv[1];
    auto root = RootFromName(argv[2]);
    if (!root)
        return 2;
    try {
        Registry r;
        r.setRoot(*root);
        if (cmd == "dump") {
            if (!r.openKeyReadOnly(argv[3]))
                return 1;
            for (const auto& name : r.valueNames())
                std::cout << format::ValueLine(name, *r.readValue(name)) << '\n';
            return 0;
        }
        if (cmd == "set" && argc == 6) {
            if (!r.openKey(argv[3], true))
                return 1;
            r.writeString(argv[4], argv[5]);
            return 0;
        }
        if (cmd == "write-many" && argc == 6) {
            if (!r.openKey(argv[3], true))
                return 1;
            const int count = std::atoi(argv[5]);
            for (int i = 0; i < count; ++i) {
                const std::string name = std::string(argv[4]) + std::to_string(i);
                r.writeValue(name, RegValue::dword(static_cast<std::uint32_t>(i)));
                // Reported only after the write returned: the kill test relies on it.
                std::printf("%s\n", name.c_str());
                std::fflush(stdout);
            }
            return 0;
        }
    } catch (const std::exception& e) {
        std::cerr << e.what() << '\n';
        return 1;
    }
    return 2;
}
