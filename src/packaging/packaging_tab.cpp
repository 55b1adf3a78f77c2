#include "packaging/packaging_tab.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>
#include <QValidator>

namespace zembra {

namespace {

// Turns typed (and pasted, and set) letters into lower case.
class LowerCaseValidator : public QValidator {
  public:
    using QValidator::QValidator;
    State validate(QString& input, int&) const override {
        input = input.toLower();
        return Acceptable;
    }
};

QLineEdit* makeEdit(const char* name, QWidget* parent) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(name);
    return edit;
}

QLineEdit* makeFileNameEdit(const char* name, int maxLength, QWidget* parent) {
    QLineEdit* edit = makeEdit(name, parent);
    edit->setMaxLength(maxLength);
    edit->setValidator(new LowerCaseValidator(edit));
    return edit;
}

QToolButton* makeFolderButton(const char* name, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setToolTip(QObject::tr("Select folder"));
    button->setIcon(parent->style()->standardIcon(QStyle::SP_DirOpenIcon));
    button->setAutoRaise(true);
    return button;
}

QComboBox* makeList(const char* name, QWidget* parent) {
    auto* combo = new QComboBox(parent);
    combo->setObjectName(name);
    combo->setEditable(false);
    return combo;
}

// A caption in front of a field, with the field as its buddy.
void addRow(QGridLayout* grid, int row, const QString& caption, QWidget* field,
            QWidget* button = nullptr) {
    auto* label = new QLabel(caption, field->parentWidget());
    label->setBuddy(field);
    grid->addWidget(label, row, 0);
    grid->addWidget(field, row, 1);
    if (button) {
        grid->addWidget(button, row, 2);
    }
}

}  // namespace

PackagingTab::PackagingTab(QWidget* parent) : QWidget(parent) {
    setObjectName("packagingTab");

    auto* top = new QHBoxLayout;
    auto* left = new QVBoxLayout;
    left->addWidget(buildInnerGroup());
    left->addWidget(buildOuterGroup());
    left->addStretch(1);
    top->addLayout(left, 1);
    top->addWidget(buildArchiveTypeGroup(), 1, Qt::AlignTop);

    createOuterPackageButton_ = new QPushButton(tr("&Create"), this);
    createOuterPackageButton_->setObjectName("createOuterPackageButton");

    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    bottom->addWidget(createOuterPackageButton_);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top, 1);
    layout->addLayout(bottom);

    connect(SourceFolderEdit_, &QLineEdit::textChanged, this,
            &PackagingTab::SourceFolderEditChange);
}

QGroupBox* PackagingTab::buildInnerGroup() {
    auto* group = new QGroupBox(tr("Inner package information"), this);
    group->setObjectName("innerGroupBox");
    innerFilesEdit_ = makeFileNameEdit("innerFilesEdit", 8, group);
    SourceFolderEdit_ = makeEdit("SourceFolderEdit", group);
    sourceSpeedButton_ = makeFolderButton("sourceSpeedButton", group);
    createInnerPackageButton_ = new QPushButton(tr("C&reate"), group);
    createInnerPackageButton_->setObjectName("createInnerPackageButton");
    createInnerPackageButton_->setEnabled(false);

    auto* grid = new QGridLayout(group);
    addRow(grid, 0, tr("Filenames:"), innerFilesEdit_);
    addRow(grid, 1, tr("Source folder:"), SourceFolderEdit_, sourceSpeedButton_);
    grid->addWidget(createInnerPackageButton_, 2, 1, Qt::AlignRight);
    return group;
}

QGroupBox* PackagingTab::buildOuterGroup() {
    auto* group = new QGroupBox(tr("Outer package information"), this);
    group->setObjectName("outerGroupBox");
    targetFolderEdit_ = makeEdit("targetFolderEdit", group);
    outerFilesEdit_ = makeFileNameEdit("outerFilesEdit", 6, group);
    baseFolderEdit_ = makeEdit("baseFolderEdit", group);
    baseSpeedButton_ = makeFolderButton("baseSpeedButton", group);
    saveNFO_ = new QCheckBox(tr("Copy NFO to Base Folder"), group);
    saveNFO_->setObjectName("saveNFO");
    saveNFO_->setToolTip(tr("Enable this to copy the NFO to the base folder."));

    auto* grid = new QGridLayout(group);
    addRow(grid, 0, tr("Target folder:"), targetFolderEdit_);
    addRow(grid, 1, tr("Filenames:"), outerFilesEdit_);
    addRow(grid, 2, tr("Base folder:"), baseFolderEdit_, baseSpeedButton_);
    grid->addWidget(saveNFO_, 3, 1);
    return group;
}

QGroupBox* PackagingTab::buildArchiveTypeGroup() {
    auto* group = new QGroupBox(tr("Inner archive type"), this);
    group->setObjectName("archiveTypeGroupBox");
    arjRadioButton_ = new QRadioButton(tr("ARJ  (recommended for small releases)"), group);
    arjRadioButton_->setObjectName("arjRadioButton");
    rarRadioButton_ = new QRadioButton(tr("RAR (recommended for large releases)"), group);
    rarRadioButton_->setObjectName("rarRadioButton");
    aceRadioButton_ = new QRadioButton(tr("ACE  (might compress better than RAR)"), group);
    aceRadioButton_->setObjectName("aceRadioButton");
    recurseCheckBox_ = new QCheckBox(tr("Recurse subfolders"), group);
    recurseCheckBox_->setObjectName("recurseCheckBox");
    recurseCheckBox_->setChecked(true);
    volumeSizeCombo_ = makeList("volumeSizeCombo", group);
    compressionCombo_ = makeList("compressionCombo", group);
    optionsEdit_ = makeEdit("optionsEdit", group);

    auto* layout = new QVBoxLayout(group);
    layout->addWidget(arjRadioButton_);
    layout->addWidget(rarRadioButton_);
    layout->addWidget(aceRadioButton_);
    layout->addWidget(recurseCheckBox_);
    auto* grid = new QGridLayout;
    addRow(grid, 0, tr("Volume size:"), volumeSizeCombo_);
    addRow(grid, 1, tr("Compression:"), compressionCombo_);
    addRow(grid, 2, tr("Other options:"), optionsEdit_);
    layout->addLayout(grid);
    return group;
}

void PackagingTab::SourceFolderEditChange() {
    createInnerPackageButton_->setEnabled(!SourceFolderEdit_->text().isEmpty());
}

}  // namespace zembra
