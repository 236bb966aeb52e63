#pragma once

// The currency converter window: an amount in one currency listed in all 29,
// through the euro, with the daily reference rates and their update.

#include <QDialog>
#include <atomic>
#include <string>
#include <thread>

class QFrame;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QToolButton;

// An up-down control bound to an edit box: its arrows (and the Up and Down
// keys in the box) step the box's whole number within a range and write it
// back without group separators. The box itself stays free text.
namespace lexaro::quorvia {

class TUpDown : public QWidget {
    Q_OBJECT
public:
    explicit TUpDown(QWidget* parent = nullptr);

    void setBuddy(QLineEdit* buddy);
    void setRange(int min, int max);
    void setPosition(int position);
    int position() const { return m_position; }
    int minimum() const { return m_min; }
    int maximum() const { return m_max; }
    // One step up (+1) or down (-1), as a click on an arrow.
    void stepBy(int delta);

    QToolButton* upButton() const { return m_up; }
    QToolButton* downButton() const { return m_down; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLineEdit* m_buddy = nullptr;
    QToolButton* m_up;
    QToolButton* m_down;
    int m_min = 0;
    int m_max = 100;
    int m_position = 0;
};

class TCurrencyConverter : public QDialog {
    Q_OBJECT
public:
    // Builds the window hidden and runs FormCreate (loads the rates file).
    explicit TCurrencyConverter(QWidget* parent = nullptr);
    ~TCurrencyConverter() override;

    // The French captions; the main window calls it before each opening when
    // the interface language is French.
    void ApplyFrenchCaptions();

    // Event handlers (each runs inside the standard error report's guard).
    void FormCreate();
    void ConvTypesClick();
    void ConvValueChange();
    // Starts a download on a worker thread; returns false, doing nothing,
    // while one is still running.
    bool UpdateButtonClick();

    // Reads the rates file into the rate table and dates the label. Throws
    // when the file cannot be read as a rates document.
    void LoadCurrencies();
    // Rebuilds the result lines; throws for an amount that is not a number or
    // an input currency without a rate, leaving the lines as they were.
    void ConvertCurrencies();

    bool isUpdating() const { return m_updating; }

    QFrame* CoolBar1;
    QWidget* Main;
    QLabel* InCurrency;
    QListWidget* ConvTypes;
    QLabel* InValue;
    QLineEdit* ConvValue;
    TUpDown* ConvValueIncDec;
    QLabel* OutValue;
    QListWidget* ConvResults;
    QFrame* CoolBar2;
    QWidget* UpdatePanel;
    QPushButton* UpdateButton;
    QLabel* UpdateLabel;

signals:
    // An update ended: stored and loaded, or its failure reported.
    void updateFinished();

protected:
    void showEvent(QShowEvent* event) override;

private:
    struct UpdateOutcome {
        enum Kind { Stored, DownloadFailed, Cancelled, BadDocument, Failed } kind = Failed;
        std::string message;
    };
    void finishUpdate(const UpdateOutcome& outcome);
    void setLabel(QLabel* label, const QString& text);

    std::thread m_worker;
    std::atomic<bool> m_cancel{false};
    bool m_updating = false;
};

}  // namespace lexaro::quorvia
