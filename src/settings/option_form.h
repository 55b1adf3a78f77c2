#pragma once

#include <functional>
#include <string>

#include <QDialog>

#include "platform/messages.h"
#include "platform/qt/folder_picker.h"
#include "platform/registry.h"

class QCheckBox;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QToolButton;

namespace zembra {

class DefaultsGrid;

// The options dialog "Zembra - Options". Every showing fills it from the settings key; only OK
// writes it. The Register tab's buttons take effect at once, whatever OK or Cancel follows.
// Errors that end a handler (a value of the wrong type, a write that fails) are shown through
// the message service.
class TOptionForm : public QDialog {
    Q_OBJECT

  public:
    TOptionForm(RegistryStore& store, MessageService& messages, FolderPicker& picker,
                QWidget* parent = nullptr);

    // The program named by the folder menu command; the running executable unless set.
    void setProgramPath(const std::string& path) { programPath_ = path; }

    // Event handlers.
    void FormShow();
    void okButtonClick();
    void nfoSpeedButtonClick();
    void fileIdDizSpeedButtonClick();
    void otherSpeedButtonClick();
    void packagedSpeedButtonClick();
    void StringGridKeyDown(int key);
    void StringGridSetEditText(int column, int row);
    void registerButtonClick();
    void unregisterButtonClick();

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    QWidget* makeGeneralTab();
    QWidget* makeFoldersTab();
    QWidget* makeDefaultsTab();
    QWidget* makeRegisterTab();
    void pickFileInto(QLineEdit& field);

    RegistryStore& store_;
    MessageService& messages_;
    FolderPicker& picker_;
    std::string programPath_;

    QTabWidget* pageControl_ = nullptr;
    QLineEdit* groupEdit_ = nullptr;
    QLineEdit* shortGroupEdit_ = nullptr;
    QCheckBox* showSplashButton_ = nullptr;
    QLineEdit* cleanNFOEdit_ = nullptr;
    QLineEdit* cleanFileIdDizEdit_ = nullptr;
    QLineEdit* otherFilesEdit_ = nullptr;
    QLineEdit* packagedEdit_ = nullptr;
    DefaultsGrid* stringGrid_ = nullptr;
    QPushButton* okButton_ = nullptr;
    QPushButton* cancelButton_ = nullptr;
};

}  // namespace zembra
