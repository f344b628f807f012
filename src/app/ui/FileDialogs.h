#pragma once
// Every file dialog of the program, the open, save and folder choices alike.
// A dialog that lists a folder guesses each file's type, and picks its icon,
// by reading the file's first bytes; done to a database this process has
// open (the program folder's data.dat and its write-ahead log among them),
// the read and the close that follows take the process's locks on it away,
// and another program's next read then removes the write-ahead log under
// the open connection. These dialogs read no file while they list: a file's
// type and icon come from its name alone, the files this process holds open
// are not listed, and such a file typed in by name is refused.
#include <QFileDialog>
#include <QString>

class QWidget;

namespace qorv {

// Never the desktop's own dialog: that one reads the files it lists.
class ProgramFileDialog : public QFileDialog {
public:
    explicit ProgramFileDialog(QWidget* parent, const QString& caption = QString(),
                               const QString& directory = QString(), const QString& filter = QString());

    void accept() override;
};

// Makes every file dialog the application shows one that reads nothing it
// lists, Qt's own among them (the print dialog's "print to file" browser):
// each gets the name-only icons and leaves out the files this process
// holds open before it is first shown, and no desktop dialog is used.
// Installed once, by the program's application object.
void guardEveryFileDialog();

// As QFileDialog's functions of the same purpose: empty when cancelled.
// `directory` may end in a file name, which the dialog then shows chosen.
// `selectedFilter`, when given, is the filter shown first and then the
// one the file was chosen under.
QString askOpenFileName(QWidget* parent, const QString& caption, const QString& directory, const QString& filter,
                        QString* selectedFilter = nullptr);
QString askSaveFileName(QWidget* parent, const QString& caption, const QString& directory, const QString& filter);
QString askExistingDirectory(QWidget* parent, const QString& caption, const QString& directory = QString());

} // namespace qorv
