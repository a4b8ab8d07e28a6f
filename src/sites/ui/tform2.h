#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QToolButton;
class TForm1;

// The add-site dialog. Created once with the main window and hidden; shown
// modally by the add command of the main window. The edit box keeps the last
// text typed from one showing to the next.
class TForm2 : public QDialog {
    Q_OBJECT
public:
    explicit TForm2(TForm1* form1);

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
    TForm1* form1_;
};
