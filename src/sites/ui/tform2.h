#pragma once

#include <QDialog>
#include <functional>

class Platform;
class QLabel;
class QLineEdit;
class QToolButton;
class ReportTableModel;

// The add-site dialog. Created once with the main window and hidden; shown
// modally by the add command of the main window. The edit box keeps the last
// text typed from one showing to the next.
class TForm2 : public QDialog {
    Q_OBJECT
public:
    // What the dialog needs of the window that owns it.
    struct Owner {
        QWidget* window = nullptr;                                 // parent; the dialog is centred over it
        Platform* platform = nullptr;                              // message boxes
        ReportTableModel* sites = nullptr;                         // the site table the new row goes to
        std::function<QString()> now;                              // the date text of a new row
        std::function<void()> siteAdded;                           // config.xml follows the new row
        std::function<void(const std::function<void()>&)> guarded; // failures to the error box
    };

    explicit TForm2(Owner owner);

    QLabel* Label1 = nullptr;
    QLineEdit* domain = nullptr;
    QLabel* Label3 = nullptr;
    QToolButton* SpeedButton1 = nullptr;

    // The add command: the trimmed text becomes a new row and a config.xml
    // entry, unless the table already lists it (in any letter case).
    void SpeedButton1Click();
    // Enter in the edit box runs the add command; the key is swallowed
    // (set to 0). Other keys are left alone.
    void domainKeyPress(QChar& key);

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Owner owner_;
};
