// Brevant's add-in object in a module without windows: a click writes the
// text it would open a dialog with into the file LEXARO_TEST_RECORD. The
// display-free build loads, drives and unloads it as a host does.

#include <cstdlib>
#include <fstream>

#include "platform/com/module.h"
#include "wordaddin/registration.h"
#include "wordaddin/testit.h"

namespace {

void Record(const std::string& line) {
    if (const char* file = std::getenv("LEXARO_TEST_RECORD")) {
        std::ofstream out(file, std::ios::app | std::ios::binary);
        out << line << '\n';
    }
}

class RecordingUi final : public lexaro::brevant::TranslationUi {
public:
    void OpenDialog(const std::string& text) override { Record("dialog " + text); }
    void ShowMessage(const std::string& text) override { Record("message " + text); }
};

struct ModuleLife {
    ModuleLife() { lexaro::brevant::SetTranslationUi(&ui); }
    ~ModuleLife() { lexaro::brevant::SetTranslationUi(nullptr); }
    RecordingUi ui;
};

ModuleLife g_life;

}  // namespace

LEXARO_COM_MODULE(lexaro::brevant::BrevantDefinition)
