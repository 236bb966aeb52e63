/*
 * Puts a document in a Qt main window and keeps the editor widget and the shared document model in
 * step both ways. Typing runs from the editor's signals through DocumentChange and
 * DocumentSelectionChange into the model, while a paste, a section break or an add-in's edit
 * changes the model and returns through its observer to showModel. m_syncing is set while one side
 * writes to the other, so that the echo is dropped. Command bars have an observer too, which
 * rebuilds their floating windows and stores them. Closing and destruction both pass through
 * shutdown(), which stops the add-ins before it takes the observers away.
 */
#include "office/officeform.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QFileDialog>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QScreen>
#include <QStatusBar>
#include <QTextBlock>
#include <QTextDocumentFragment>
#include <QTextEdit>

#include "core/qtstring.h"
#include "office/commandbarwindow.h"
#include "office/documentedit.h"
#include "office/officefile.h"
#include "platform/office/commandbarstore.h"
#include "widgets/errorreport.h"

namespace lexaro::office {

using lexaro::ConnectGuarded;
using lexaro::office::DocumentModel;

namespace {

// Editor positions count UTF-16 units; the model's count UTF-8 bytes.
std::size_t ByteOffset(const QString& editor, int pos) {
    // Measures the text before pos once encoded: in "aéb" position 2 gives 3, because é is one
    // unit but two bytes.
    return static_cast<std::size_t>(editor.left(pos).toUtf8().size());
}

// The way back from ByteOffset: in "aéb" byte 3 gives position 2. An offset past the end counts as
// the end of the text.
int EditorOffset(const std::string& word, std::size_t bytes) {
    bytes = std::min(bytes, word.size());
    return static_cast<int>(lexaro::ToQString(word.substr(0, bytes)).size());
}

// The object name is kept apart from the caption, so code that finds an action by name does not
// depend on the shown text or its & mnemonic.
QAction* MakeAction(QMenu* menu, const char* name, const QString& text) {
    QAction* a = menu->addAction(text);
    a->setObjectName(QString::fromLatin1(name));
    return a;
}

}  // namespace

// HTML wins when the clipboard offers both forms, so the result is the rendered text without tags.
// With no clipboard data at all the result is an empty string.
std::string ClipboardText() {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    if (!data)
        return {};
    QString text = data->hasHtml() ? QTextDocumentFragment::fromHtml(data->html()).toPlainText()
                                   : data->text();
    // Qt text can mark paragraph and line ends with their own Unicode separators. The model gets
    // "\n" for both, and plain spaces for no-break ones.
    text.replace(QChar::ParagraphSeparator, QChar(u'\n'));
    text.replace(QChar::LineSeparator, QChar(u'\n'));
    text.replace(QChar::Nbsp, QChar(u' '));
    return lexaro::ToUtf8(text);
}

// The order of the steps matters. The model exists before any signal is connected that writes to
// it, the stored bars are read before the bars' observer is set, and the add-in manager comes last
// because its application object is built on the filled m_state. No add-in is started here; that
// waits for startAddins().
TOfficeForm::TOfficeForm(std::string applicationName, QWidget* parent,
                         std::shared_ptr<lexaro::com::Loader> loader)
    : QMainWindow(parent),
      m_state(std::make_shared<lexaro::office::OfficeState>()),
      m_loader(loader ? std::move(loader) : std::make_shared<lexaro::com::Loader>()) {
    setObjectName(QStringLiteral("OfficeForm"));
    setAccessibleName(QStringLiteral("Lexaro Office"));
    resize(900, 600);

    m_state->applicationName = std::move(applicationName);
    m_state->document = std::make_shared<DocumentModel>();
    // Handed over as a function, since the engine behind m_state has no display and so no
    // clipboard of its own.
    m_state->clipboardText = [] { return ClipboardText(); };

    m_document = new TDocumentEdit(this);
    m_document->setObjectName(QStringLiteral("Document"));
    m_document->setAccessibleName(QStringLiteral("Document"));
    setCentralWidget(m_document);

    menuBar()->setObjectName(QStringLiteral("MenuBar"));
    menuBar()->setAccessibleName(QStringLiteral("Menu bar"));
    QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
    file->setObjectName(QStringLiteral("FileMenu"));
    m_fileOpen = MakeAction(file, "FileOpen", QStringLiteral("&Open..."));
    m_fileOpen->setShortcut(QKeySequence::Open);
    m_fileSave = MakeAction(file, "FileSave", QStringLiteral("&Save"));
    m_fileSave->setShortcut(QKeySequence::Save);
    m_fileSaveAs = MakeAction(file, "FileSaveAs", QStringLiteral("Save &As..."));
    file->addSeparator();
    m_fileQuit = MakeAction(file, "FileQuit", QStringLiteral("E&xit"));
    QMenu* edit = menuBar()->addMenu(QStringLiteral("&Edit"));
    edit->setObjectName(QStringLiteral("EditMenu"));
    m_editPaste = MakeAction(edit, "EditPaste", QStringLiteral("&Paste"));
    m_editPaste->setShortcut(QKeySequence::Paste);
    QMenu* insert = menuBar()->addMenu(QStringLiteral("&Insert"));
    insert->setObjectName(QStringLiteral("InsertMenu"));
    m_insertSectionBreak =
        MakeAction(insert, "InsertSectionBreak", QStringLiteral("&Section Break"));
    QMenu* tools = menuBar()->addMenu(QStringLiteral("&Tools"));
    tools->setObjectName(QStringLiteral("ToolsMenu"));
    m_toolsReadOnly = MakeAction(tools, "ToolsReadOnly", QStringLiteral("&Read-Only"));
    m_toolsReadOnly->setCheckable(true);
    m_toolsAddins = tools->addMenu(QStringLiteral("COM &Add-ins"));
    m_toolsAddins->setObjectName(QStringLiteral("ToolsAddins"));
    // "&File" becomes the accessible name "File". The title is copied first because remove() edits
    // the string in place.
    for (QMenu* m : {file, edit, insert, tools, m_toolsAddins}) {
        QString name = m->title();
        m->setAccessibleName(name.remove(QLatin1Char('&')));
    }

    statusBar()->setObjectName(QStringLiteral("Status"));
    statusBar()->setAccessibleName(QStringLiteral("Status"));
    m_sectionInfo = new QLabel(this);
    m_sectionInfo->setObjectName(QStringLiteral("SectionInfo"));
    m_sectionInfo->setAccessibleName(QStringLiteral("Section"));
    // A permanent widget stays in view while showMessage() puts passing messages in the rest of
    // the bar.
    statusBar()->addPermanentWidget(m_sectionInfo);

    // Menu commands.
    ConnectGuarded(m_fileOpen, &QAction::triggered, this, &TOfficeForm::FileOpenClick);
    ConnectGuarded(m_fileSave, &QAction::triggered, this, &TOfficeForm::FileSaveClick);
    ConnectGuarded(m_fileSaveAs, &QAction::triggered, this, &TOfficeForm::FileSaveAsClick);
    // Goes through closeEvent, so Exit asks about unsaved changes just as the window's own close
    // button does.
    connect(m_fileQuit, &QAction::triggered, this, &QWidget::close);
    ConnectGuarded(m_editPaste, &QAction::triggered, this, &TOfficeForm::EditPasteClick);
    ConnectGuarded(m_insertSectionBreak, &QAction::triggered, this,
                   &TOfficeForm::InsertSectionBreakClick);
    // triggered fires on the person's action but not on setChecked(), so openFile() can clear the
    // tick without running this handler.
    ConnectGuarded(m_toolsReadOnly, &QAction::triggered, this, &TOfficeForm::ToolsReadOnlyClick);
    // The editor feeds the document model.
    ConnectGuarded(m_document, &QTextEdit::textChanged, this, &TOfficeForm::DocumentChange);
    ConnectGuarded(m_document, &QTextEdit::cursorPositionChanged, this,
                   &TOfficeForm::DocumentSelectionChange);
    ConnectGuarded(m_document, &QTextEdit::selectionChanged, this,
                   &TOfficeForm::DocumentSelectionChange);
    // Changes made by add-ins come back to the window.
    m_state->document->setObserver([this] {
        // While the editor is the source of the change its cursor is ahead of the model's
        // selection; showing the model at that moment could move the cursor back.
        if (!m_syncing)
            showModel();
    });
    // Bars an earlier run left (an add-in's bar after an abnormal end) are
    // there before the add-ins start, and every change is stored at once.
    lexaro::Guarded(this, [&] { lexaro::office::LoadCommandBars(m_state->bars); });
    // The observer is not set yet, so loading does not write the bars straight back, and the
    // loaded ones have to be shown by hand.
    refreshBars();
    m_state->bars.setObserver([this] {
        refreshBars();
        // An error in storing stops here and does not travel back into the code that changed the
        // bar. The change itself stays in memory and on screen.
        try {
            lexaro::office::SaveCommandBars(m_state->bars);
        } catch (const std::exception& e) {
            statusBar()->showMessage(QStringLiteral("Command bars not saved: ") +
                                     QString::fromUtf8(e.what()));
        }
    });

    // The application object shares m_state with this window, so what an add-in changes through it
    // is the document and the bars shown here.
    m_addins = std::make_unique<lexaro::office::AddinManager>(
        *m_loader,
        lexaro::com::ComPtr<lexaro::com::IDispatch>(lexaro::office::MakeApplication(m_state)),
        [this](const std::string& message) {
            statusBar()->showMessage(lexaro::ToQString(message));
        });
    showModel();
    updateTitle();
}

// Covers a form destroyed without having been closed. After a normal close the call returns at
// once.
TOfficeForm::~TOfficeForm() {
    shutdown();
}

// The menu is filled last because its ticks show which add-ins hold an object, and start-up is
// what changes that.
void TOfficeForm::startAddins(bool complete) {
    m_addins->startup();
    if (complete)
        m_addins->startupComplete();
    refreshAddinMenu();
}

// The add-ins stop first, while document, bars and observers still work, so bars they delete on
// the way out are also removed from the store. The observers go next: they capture this form, and
// m_state is shared and may outlive it.
void TOfficeForm::shutdown() {
    if (m_shutDown)
        return;
    // Set before the work, so a second call that arrives while the add-ins are stopping does
    // nothing.
    m_shutDown = true;
    m_addins->shutdown();
    m_state->closeConnections();
    m_state->document->setObserver({});
    m_state->bars.setObserver({});
    // The bars' observer is already gone, so refreshBars() cannot change the map during this loop.
    for (auto& [id, window] : m_barWindows) delete window;
    m_barWindows.clear();
}

// Before this point refreshBars() kept the bars hidden, because it also asks whether the form
// itself is visible.
void TOfficeForm::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    refreshBars();  // floating bars show with their window
}

// The question comes before anything is taken down, so Cancel leaves the add-ins and bars running
// as before. Once shutdown() has run, a further close asks nothing.
void TOfficeForm::closeEvent(QCloseEvent* event) {
    if (!m_shutDown && !mayClose()) {
        event->ignore();
        return;
    }
    // Add-ins hear of the end while the window still exists.
    shutdown();
    closeAddinWindows();
    event->accept();
}

bool TOfficeForm::mayClose() {
    if (!m_state->document->modified())
        return true;
    switch (askSaveChanges()) {
        case SaveChoice::Discard:
            return true;
        case SaveChoice::Cancel:
            return false;
        case SaveChoice::Save:
            break;
    }
    // Stays false when save() throws or its dialog is cancelled, so the window remains open and
    // the changes are kept.
    bool saved = false;
    lexaro::Guarded(this, [&] { saved = save(); });
    return saved;
}

TOfficeForm::SaveChoice TOfficeForm::askSaveChanges() {
    const QString name = m_file.empty() ? QStringLiteral("Document1")
                                        : lexaro::ToQString(m_file.filename().string());
    const auto answer = QMessageBox::question(
        this, lexaro::ToQString(m_state->applicationName),
        QStringLiteral("Do you want to save the changes to %1?").arg(name),
        QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, QMessageBox::Save);
    if (answer == QMessageBox::Save)
        return SaveChoice::Save;
    // Whatever is neither Save nor Discard counts as Cancel, the answer that loses nothing.
    return answer == QMessageBox::Discard ? SaveChoice::Discard : SaveChoice::Cancel;
}

void TOfficeForm::closeAddinWindows() {
    // An add-in's windows end with the host's (a translation dialog left
    // open would otherwise keep the program running without its window).
    // They belong to no window of the host, which has its own freed with it.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w != this && !w->parentWidget() && w->isVisible())
            w->close();
}

// The map is ordered by bar id, so of two bars with the same name the one with the lower id is
// found. Null when no window's bar has the name.
TCommandBarWindow* TOfficeForm::commandBarWindow(const std::string& name) const {
    for (const auto& [id, window] : m_barWindows)
        if (window->bar()->name == name)
            return window;
    return nullptr;
}

void TOfficeForm::openFile(const std::filesystem::path& file) {
    // Loaded before anything is touched: if this throws, the current document, file name and
    // format stay as they were.
    const lexaro::office::LoadedDocument loaded = lexaro::office::LoadDocument(file);
    // Read-only belonged to the previous document, so it is lifted before the new text goes in.
    m_state->document->setReadOnly(false);
    m_state->document->setText(loaded.text);
    m_format = loaded.format;
    m_toolsReadOnly->setChecked(false);
    m_file = file;
    // A change shown during setText() still carried the old file's name, so the title is set again
    // now that m_file is new.
    updateTitle();
    statusBar()->showMessage(QStringLiteral("Opened ") + lexaro::ToQString(file.string()));
}

void TOfficeForm::FileOpenClick() {
    const QString name = QFileDialog::getOpenFileName(
        this, QStringLiteral("Open"), QString(),
        QStringLiteral("Documents (*.txt *.rtf *.odt *.doc *.docx);;All files (*)"));
    // An empty name means the dialog was cancelled.
    if (!name.isEmpty())
        openFile(std::filesystem::path(lexaro::ToUtf8(name)));
}

void TOfficeForm::FileSaveClick() {
    save();
}

void TOfficeForm::FileSaveAsClick() {
    saveAs();
}

bool TOfficeForm::save() {
    // Only text can be written: a document that came from a richer format
    // goes to a text file of the person's choice.
    if (m_file.empty() || m_format != lexaro::office::DocumentFormat::Text)
        return saveAs();
    // Written first and marked unmodified afterwards, so a failed write leaves the document marked
    // as changed.
    lexaro::office::SaveDocumentText(m_file, m_state->document->plainText());
    m_state->document->setModified(false);
    updateTitle();
    statusBar()->showMessage(QStringLiteral("Saved ") + lexaro::ToQString(m_file.string()));
    return true;
}

bool TOfficeForm::saveAs() {
    const std::filesystem::path suggested = m_file.empty() ? std::filesystem::path("Document1.txt")
                                                           : lexaro::office::TextFileName(m_file);
    std::filesystem::path file = chooseTextFile(suggested);
    if (file.empty())
        return false;
    // Done before the check below, which must see the final name. "notes" becomes "notes.txt",
    // while "notes.v2" stays, since ".v2" counts as an extension.
    if (!file.has_extension())
        file += ".txt";
    // Thrown before the write, so the file on disk, m_file and m_format are all unchanged.
    if (lexaro::office::HoldsRicherFormat(file))
        throw std::runtime_error("\"" + file.string() +
                                 "\" holds a formatted document; saving text over it would lose "
                                 "its formatting. Choose a text file name.");
    lexaro::office::SaveDocumentText(file, m_state->document->plainText());
    // Taken over only after the write succeeded. With the format now Text, the next save() writes
    // to this file without asking.
    m_file = file;
    m_format = lexaro::office::DocumentFormat::Text;
    m_state->document->setModified(false);
    updateTitle();
    statusBar()->showMessage(QStringLiteral("Saved ") + lexaro::ToQString(m_file.string()));
    return true;
}

// A cancelled dialog gives an empty path, which saveAs() reads as "nothing saved". An override has
// to keep to that.
std::filesystem::path TOfficeForm::chooseTextFile(const std::filesystem::path& suggested) {
    const QString name = QFileDialog::getSaveFileName(this, QStringLiteral("Save As"),
                                                      lexaro::ToQString(suggested.string()),
                                                      QStringLiteral("Text (*.txt)"));
    return std::filesystem::path(lexaro::ToUtf8(name));
}

void TOfficeForm::EditPasteClick() {
    // The same paste an add-in asks for through Selection.Range.Paste.
    DocumentModel& doc = *m_state->document;
    // Works on the model, not through the editor's own paste; the observer then brings the result
    // to the editor. Without a selection start and end are equal and the text is inserted.
    doc.replace(doc.selectionStart(), doc.selectionEnd(), ClipboardText());
}

void TOfficeForm::InsertSectionBreakClick() {
    m_state->document->insertSectionBreak();
}

void TOfficeForm::ToolsReadOnlyClick() {
    // The action has already switched its tick when triggered arrives, so isChecked() is the new
    // state.
    m_state->document->setReadOnly(m_toolsReadOnly->isChecked());
    showModel();
}

void TOfficeForm::DocumentChange() {
    if (m_syncing)
        return;
    // Covers both calls below: the first can fire the model's observer, the second can make the
    // editor signal a change of its own.
    m_syncing = true;
    m_state->document->setWordText(m_document->wordText());
    m_document->markSections();
    m_syncing = false;
    // Must follow the reset of m_syncing, since it returns at once while the flag is set. It makes
    // up for cursor signals dropped in the meantime.
    DocumentSelectionChange();
    updateTitle();
}

void TOfficeForm::DocumentSelectionChange() {
    if (m_syncing)
        return;
    const QTextCursor c = m_document->textCursor();
    const QString text = m_document->toPlainText();
    m_syncing = true;
    // The editor's positions become byte offsets: with "é" selected at the start of the text the
    // model gets 0 to 2. Start and end are in text order, so the direction of the selection is not
    // kept.
    m_state->document->select(ByteOffset(text, c.selectionStart()),
                              ByteOffset(text, c.selectionEnd()));
    m_syncing = false;
    // Which section holds the insertion point.
    const DocumentModel& doc = *m_state->document;
    int section = 1;
    // A section's end belongs to the next one. If the first of two sections ends at 10, a
    // selection ending at 9 is in section 1 and one ending at 10 in section 2. The count test
    // stops the loop at the last section.
    while (section < doc.sectionCount() && doc.sectionBounds(section).second <= doc.selectionEnd())
        ++section;
    m_sectionInfo->setText(QStringLiteral("Section %1 of %2").arg(section).arg(doc.sectionCount()));
}

// Brings text, selection and read-only state from the model to the editor, with m_syncing set so
// that the editor's signals do not write them back.
void TOfficeForm::showModel() {
    const DocumentModel& doc = *m_state->document;
    m_syncing = true;
    // Equal text is left alone, so a mere change of selection or read-only state does not refill
    // the editor.
    if (m_document->wordText() != doc.text())
        m_document->setWordText(doc.text());
    const QString text = m_document->toPlainText();
    QTextCursor c = m_document->textCursor();
    const int length = static_cast<int>(text.size());
    // The first call sets the anchor and the second, with KeepAnchor, stretches the selection to
    // its end. Both are held to the text's length because Qt ignores a position beyond it.
    c.setPosition(std::min(EditorOffset(doc.text(), doc.selectionStart()), length));
    c.setPosition(std::min(EditorOffset(doc.text(), doc.selectionEnd()), length),
                  QTextCursor::KeepAnchor);
    m_document->setTextCursor(c);
    m_document->setReadOnly(doc.readOnly());
    m_syncing = false;
    // Only the count is shown here; the next cursor movement puts the "Section n of m" form back.
    m_sectionInfo->setText(QStringLiteral("Sections: %1").arg(doc.sectionCount()));
    updateTitle();
}

void TOfficeForm::refreshBars() {
    const auto& bars = m_state->bars.bars();
    // Windows of deleted bars go first, and erase() hands back the next entry so the walk can
    // continue.
    for (auto it = m_barWindows.begin(); it != m_barWindows.end();) {
        if (it->second->bar()->deleted) {
            // The call may come from a click inside this very window, so it is hidden at once and
            // freed only when control is back in the event loop.
            it->second->deleteLater();
            it->second->hide();
            it = m_barWindows.erase(it);
        } else {
            ++it;
        }
    }
    int offset = 0;
    for (const auto& bar : bars) {
        auto it = m_barWindows.find(bar->id);
        if (it == m_barWindows.end()) {
            // Placed only when created, so later refreshes leave a bar where the person dragged
            // it.
            auto* window = new TCommandBarWindow(m_state, bar, this);
            // Floating bars start near the top right of the document.
            window->move(geometry().topRight() + QPoint(-260, 80 + offset));
            it = m_barWindows.emplace(bar->id, window).first;
        }
        // Counts bars that already have a window too, so a new one gets the place of its rank: the
        // first starts 80 below the top, the second 140, the third 200.
        offset += 60;
        it->second->refresh();
        // A bar marked visible still waits for the form itself to be shown; showEvent() calls back
        // here then.
        it->second->setVisible(bar->visible && isVisible());
    }
}

void TOfficeForm::refreshAddinMenu() {
    m_toolsAddins->clear();
    for (const auto& addin : m_addins->addins()) {
        // Copied because the click handler below keeps it long after this loop's reference is
        // gone.
        const std::string progId = addin.entry.progId;
        const std::string label =
            addin.entry.friendlyName.empty() ? progId : addin.entry.friendlyName;
        QAction* a = m_toolsAddins->addAction(lexaro::ToQString(label));
        a->setObjectName(QStringLiteral("Addin_") + lexaro::ToQString(progId));
        a->setCheckable(true);
        // The tick means the add-in has a live object, not merely that it is registered.
        a->setChecked(static_cast<bool>(addin.object));
        connect(a, &QAction::triggered, this, [this, progId](bool on) {
            lexaro::Guarded(this, [&] {
                if (on)
                    m_addins->connect(progId);
                else
                    m_addins->disconnect(progId);
                // Rebuilt from the manager's state, so the tick shows what really happened and not
                // just what was clicked.
                refreshAddinMenu();
            });
        });
    }
    m_toolsAddins->setEnabled(!m_addins->addins().empty());
}

// A changed notes.txt gives "notes.txt * - " followed by the application's name; a document
// without a file is called Document1.
void TOfficeForm::updateTitle() {
    const QString name = m_file.empty() ? QStringLiteral("Document1")
                                        : lexaro::ToQString(m_file.filename().string());
    setWindowTitle(name + (m_state->document->modified() ? QStringLiteral(" *") : QString()) +
                   QStringLiteral(" - ") + lexaro::ToQString(m_state->applicationName));
}

}  // namespace lexaro::office
