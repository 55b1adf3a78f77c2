#pragma once

#include <QWidget>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QToolButton;

namespace zembra {

// The "Packaging" tab's controls: the source and base folders, the target folder name, the
// inner and outer file names, the archiver choice with its options, and the two Create
// buttons. Every control carries its name as objectName.
class PackagingTab : public QWidget {
    Q_OBJECT

  public:
    explicit PackagingTab(QWidget* parent = nullptr);

    // Inner package information.
    QLineEdit* innerFilesEdit() const { return innerFilesEdit_; }
    QLineEdit* sourceFolderEdit() const { return SourceFolderEdit_; }
    QToolButton* sourceSpeedButton() const { return sourceSpeedButton_; }
    QPushButton* createInnerPackageButton() const { return createInnerPackageButton_; }

    // Outer package information.
    QLineEdit* targetFolderEdit() const { return targetFolderEdit_; }
    QLineEdit* outerFilesEdit() const { return outerFilesEdit_; }
    QLineEdit* baseFolderEdit() const { return baseFolderEdit_; }
    QToolButton* baseSpeedButton() const { return baseSpeedButton_; }
    QCheckBox* saveNFO() const { return saveNFO_; }

    // Inner archive type.
    QRadioButton* arjRadioButton() const { return arjRadioButton_; }
    QRadioButton* rarRadioButton() const { return rarRadioButton_; }
    QRadioButton* aceRadioButton() const { return aceRadioButton_; }
    QCheckBox* recurseCheckBox() const { return recurseCheckBox_; }
    QComboBox* volumeSizeCombo() const { return volumeSizeCombo_; }
    QComboBox* compressionCombo() const { return compressionCombo_; }
    QLineEdit* optionsEdit() const { return optionsEdit_; }

    QPushButton* createOuterPackageButton() const { return createOuterPackageButton_; }

    // The archiver button selected last; none after each loading of the release job.
    QRadioButton* lastArchiverButton() const { return lastArchiverButton_; }
    void setLastArchiverButton(QRadioButton* button) { lastArchiverButton_ = button; }

  public slots:
    // The inner Create button is enabled exactly when a source folder is given.
    void SourceFolderEditChange();

  private:
    QGroupBox* buildInnerGroup();
    QGroupBox* buildOuterGroup();
    QGroupBox* buildArchiveTypeGroup();

    QLineEdit* innerFilesEdit_ = nullptr;
    QLineEdit* SourceFolderEdit_ = nullptr;
    QToolButton* sourceSpeedButton_ = nullptr;
    QPushButton* createInnerPackageButton_ = nullptr;
    QLineEdit* targetFolderEdit_ = nullptr;
    QLineEdit* outerFilesEdit_ = nullptr;
    QLineEdit* baseFolderEdit_ = nullptr;
    QToolButton* baseSpeedButton_ = nullptr;
    QCheckBox* saveNFO_ = nullptr;
    QRadioButton* arjRadioButton_ = nullptr;
    QRadioButton* rarRadioButton_ = nullptr;
    QRadioButton* aceRadioButton_ = nullptr;
    QCheckBox* recurseCheckBox_ = nullptr;
    QComboBox* volumeSizeCombo_ = nullptr;
    QComboBox* compressionCombo_ = nullptr;
    QLineEdit* optionsEdit_ = nullptr;
    QPushButton* createOuterPackageButton_ = nullptr;
    QRadioButton* lastArchiverButton_ = nullptr;
};

}  // namespace zembra
