#pragma once
// The full edition's question when a database it was set up to use is not
// there: create new databases there, choose another file, or end. The
// decision itself is the data module's; this is only how it is asked.
#include "app/ui/QorvForm.h"
#include "data/MissingDatabase.h"

class QLabel;
class QPushButton;

namespace qorv {

class TDlgBaseDatosNoEncontrada : public TQorvDlgForm {
    Q_OBJECT
public:
    explicit TDlgBaseDatosNoEncontrada(const QStringList& missingFiles, QWidget* parent = nullptr);
    QLabel* Text;
    QPushButton* btnCrear;
    QPushButton* btnElegir;
    QPushButton* btnSalir;
    MissingDatabaseChoice choice() const { return m_choice; }

public Q_SLOTS:
    void reject() override; // closed otherwise: end

private:
    MissingDatabaseChoice m_choice = MissingDatabaseChoice::End;
};

// Asks with the dialog above and chooses another file with the file dialog.
class DialogMissingDatabasePrompter : public MissingDatabasePrompter {
public:
    MissingDatabaseChoice askMissingDatabase(const QStringList& missingFiles) override;
    QString chooseDatabaseFile(const QString& startFolder) override;
};

} // namespace qorv
