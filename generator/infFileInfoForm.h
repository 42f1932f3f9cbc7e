#pragma once
// Picks, from the hardware ids an INF file lists, the hardware string by
// which the install tool selects the product's devices in that INF.

#include <QDialog>

class PerInfFile;
class QComboBox;
class QLabel;
class QPushButton;

class TinfFileInfo_Form : public QDialog {
    Q_OBJECT

public:
    // The INF is not owned.
    TinfFileInfo_Form(QWidget* owner, PerInfFile* inf);

    void FormCreate(QObject* sender);
    // Takes the chosen or typed id, without its bus prefix, as the INF's hardware string.
    void copyToIniFileButtonClick(QObject* sender);
    void okButtonClick(QObject* sender);

    QLabel* infFileNameLabel;
    QLabel* hwStringLabel;
    QComboBox* infVidPidComboBox;
    QPushButton* copyToIniFileButton;
    QPushButton* okButton;

private:
    PerInfFile* inf_;
};
