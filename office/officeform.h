#pragma once

// The office host's window: the document, its menus and status bar, and a
// floating window per command bar. The document, the command bars and the
// add-ins live in the display-free engine (platform/office); the window
// shows them and passes the person's actions on.

#include <QMainWindow>
#include <filesystem>
#include <map>
#include <memory>

#include "office/officefile.h"
#include "platform/com/loader.h"
#include "platform/office/addins.h"
#include "platform/office/hostapp.h"

class QAction;
class QLabel;
class QMenu;
namespace lexaro::office {

class TCommandBarWindow;
class TDocumentEdit;

class TOfficeForm : public QMainWindow {
    Q_OBJECT
public:
    // `loader` loads the add-ins' modules. A program passes one that lives
    // until after its application object: the browser engine an add-in's
    // dialog used keeps code of the add-in's module until then.
    explicit TOfficeForm(std::string applicationName = lexaro::office::kDefaultApplicationName,
                         QWidget* parent = nullptr,
                         std::shared_ptr<lexaro::com::Loader> loader = {});
    ~TOfficeForm() override;

    // Connects the add-ins that load at start-up, then tells them start-up
    // is complete (unless `complete` is false).
    void startAddins(bool complete = true);
    void openFile(const std::filesystem::path& file);

    const std::shared_ptr<lexaro::office::OfficeState>& state() const { return m_state; }
    lexaro::office::AddinManager& addins() { return *m_addins; }
    TCommandBarWindow* commandBarWindow(const std::string& name) const;

    // Event handlers.
    void FileOpenClick();
    void FileSaveClick();
    void FileSaveAsClick();
    void EditPasteClick();
    void InsertSectionBreakClick();
    void ToolsReadOnlyClick();
    void DocumentChange();
    void DocumentSelectionChange();

    // Saves where the document can be written (as text); otherwise as
    // Save As does. False when nothing was saved (cancelled). Throws.
    bool save();
    // Asks for a text file to save to; never writes over a file that holds a
    // richer format. False when cancelled. Throws.
    bool saveAs();

    enum class SaveChoice { Save, Discard, Cancel };

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

    // The person's answers; dialogs here, answered directly by tests.
    virtual SaveChoice askSaveChanges();
    virtual std::filesystem::path chooseTextFile(const std::filesystem::path& suggested);

private:
    // Whether the window may close: asks about unsaved changes.
    bool mayClose();
    void closeAddinWindows();
    void showModel();
    void refreshBars();
    void refreshAddinMenu();
    void updateTitle();
    void shutdown();

    std::shared_ptr<lexaro::office::OfficeState> m_state;
    std::shared_ptr<lexaro::com::Loader> m_loader;
    std::unique_ptr<lexaro::office::AddinManager> m_addins;
    std::map<int, TCommandBarWindow*> m_barWindows;
    std::filesystem::path m_file;
    lexaro::office::DocumentFormat m_format = lexaro::office::DocumentFormat::Text;
    bool m_syncing = false;
    bool m_shutDown = false;

    TDocumentEdit* m_document;
    QLabel* m_sectionInfo;
    QAction* m_fileOpen;
    QAction* m_fileSave;
    QAction* m_fileSaveAs;
    QAction* m_fileQuit;
    QAction* m_editPaste;
    QAction* m_insertSectionBreak;
    QAction* m_toolsReadOnly;
    QMenu* m_toolsAddins;
};

// The clipboard's content as plain text: HTML rendered to its text, else
// the plain text.
std::string ClipboardText();

}  // namespace lexaro::office
