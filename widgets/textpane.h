#pragma once

// The rich-text pane's side of loading and publishing: a loaded file shown
// in the pane, and the pane's paragraphs as the lines a page is built from.

#include <QString>
#include <string>
#include <vector>

#include "documents/textimport.h"

class QTextEdit;
class QWidget;

namespace lexaro {

// Replaces the pane's content with the loaded file. Rich text keeps its
// character formatting; plain text and imported Word documents are shown in
// the pane's own font with no formatting of their own. Repainting is
// suspended while the content changes.
void LoadIntoPane(QTextEdit& pane, const LoadedText& loaded);

// The pane's lines: one per paragraph, a line break inside a paragraph
// starting a new line too. UTF-8.
std::vector<std::string> PaneLines(const QTextEdit& pane);

// The open dialog of the text pane: text files first, then Word documents,
// then all files; an existing file must be chosen. Returns the
// chosen path, or an empty string when the user cancels.
QString AskFileToOpen(QWidget* parent);

}  // namespace lexaro
