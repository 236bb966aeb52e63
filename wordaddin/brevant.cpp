// Brevant: the Word add-in module. The add-in object and its registration
// come from the display-free part; this file gives clicks their windows and
// pairs what the module sets up at load with what it undoes at unload.

#include <curl/curl.h>

#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <set>

#include "platform/com/module.h"
#include "widgets/errorreport.h"
#include "wordaddin/registration.h"
#include "wordaddin/testit.h"
#include "wordaddin/translateunit.h"

namespace {

// A dialog's page lives in a profile of the browser engine, and the engine
// keeps its profiles until the application object goes, long after the
// dialog. A profile the module's code first touched holds code of the
// engine's widget library, which came into the process with this module:
// unloading the module before the profile is gone crashes the host at its
// exit. So each profile counts as a live object of the module while it lasts.
void HoldModuleWhileProfileLives(QWebEngineProfile* profile) {
    static std::set<QObject*> held;
    if (!profile || !held.insert(profile).second)
        return;
    lexaro::com::ModuleObjectCreated();
    QObject::connect(profile, &QObject::destroyed, [](QObject* gone) {
        held.erase(gone);
        lexaro::com::ModuleObjectDestroyed();
    });
}

class DialogUi final : public lexaro::brevant::TranslationUi {
public:
    void OpenDialog(const std::string& text) override {
        auto* form = new TTranslateForm();
        if (auto* view = form->findChild<QWebEngineView*>())
            HoldModuleWhileProfileLives(view->page()->profile());
        form->setSourceText(text);
        form->show();
    }
    void ShowMessage(const std::string& text) override {
        lexaro::ShowMessage(nullptr, text, lexaro::MessageKind::Warning);
    }
};

// Load and unload. Where Windows initialises OLE for the loading thread,
// this runtime needs nothing per thread; what the module does need is the
// network library's global state, which it takes at load and gives back at
// unload (the library counts its users, so the host's own use is untouched).
struct ModuleLife {
    ModuleLife() {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        lexaro::SetApplicationTitle(QStringLiteral("Lexaro"));
        lexaro::brevant::SetTranslationUi(&ui);
    }
    ~ModuleLife() {
        lexaro::brevant::SetTranslationUi(nullptr);
        curl_global_cleanup();
    }
    DialogUi ui;
};

ModuleLife g_life;

}  // namespace

LEXARO_COM_MODULE(lexaro::brevant::BrevantDefinition)
