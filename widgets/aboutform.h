#pragma once

// The about box, shared by the desktop translator and the browser band: the
// product icon, name and version, and a link to the product web site.

#include <QDialog>
#include <string>

#include "platform/clients/shell.h"

class QLabel;
class QPushButton;

namespace lexaro {
class HyperLink;
}

// Desktop: one box for the program's life, reading the interface language at
// each link click. Band: a box per click that frees itself when closed and
// uses the language the band read when it was created.
enum class AboutVariant { Desktop, Band };

class TAboutForm : public QDialog {
    Q_OBJECT
public:
    // Reads ProductWebSiteUrl from the settings (SettingsError on a broken file).
    explicit TAboutForm(QWidget* parent = nullptr, AboutVariant variant = AboutVariant::Desktop,
                        int bandLanguage = 0);
    ~TAboutForm() override;

    // Event handlers. LinkLabelClick lets a shell error through; the click
    // wiring reports it and the box stays open.
    void LinkLabelClick();
    void OkButtonClick();
    void FormClose(QCloseEvent* event);

    AboutVariant variant() const { return m_variant; }
    const std::string& webSiteUrl() const { return m_webSiteUrl; }

    // The shell call behind the link (tests put a recorder here); the result
    // mapping of ShellOpen applies to whatever it returns.
    void setShellExecute(lexaro::ShellExecuteFn execute) { m_execute = std::move(execute); }

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QLabel* IconImage = nullptr;
    QLabel* NameLabel = nullptr;
    QLabel* Label2 = nullptr;
    lexaro::HyperLink* LinkLabel = nullptr;
    QPushButton* OkButton = nullptr;

    AboutVariant m_variant;
    int m_bandLanguage;
    std::string m_webSiteUrl;
    lexaro::ShellExecuteFn m_execute;
    int m_okBottomGap = 0;  // OkButton is anchored to the bottom edge
};

// The product icon, drawn in code (also used by windows that show the product).
QPixmap LexaroProductIcon(int size, qreal devicePixelRatio = 1.0);
