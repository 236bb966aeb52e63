#pragma once

// The office host's window: the document, its menus and status bar, and a
// floating window per command bar. The document, the command bars and the
// add-ins live in the display-free engine (platform/office); the window
// shows them and passes the person's actions on.

#include <QMainWindow>
#include <filesystem>
#include <map>
#include <memory>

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
    explicit TOfficeForm(std::string applicationName = lexaro::office::kDefaultApplicationName,
                         QWidget* parent = nullptr);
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

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void showModel();
    void refreshBars();
    void refreshAddinMenu();
    void updateTitle();
    void shutdown();

    std::shared_ptr<lexaro::office::OfficeState> m_state;
    lexaro::com::Loader m_loader;
    std::unique_ptr<lexaro::office::AddinManager> m_addins;
    std::map<int, TCommandBarWindow*> m_barWindows;
    std::filesystem::path m_file;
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
