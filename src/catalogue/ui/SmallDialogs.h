/*
 * Declares small dialogs over TQorvDlgForm whose widgets are public members, so calling code can
 * set captions and read entries directly. The GTIN dialog also owns a set of codes. The loading
 * dialog takes its country and file at construction, and its outcome is kept in a report that can
 * be read for as long as the dialog exists.
 */
#pragma once
// The single-value dialog (TDlgEditField), the date dialog
// (TDlgSelectFecha), the GTIN codes of a medication (TDlgMediCamentoGtin)
// and the loading dialog (TDlgLOADMedicamentos).
#include "app/ui/QorvForm.h"
#include "catalogue/CatalogueFiles.h"
#include "catalogue/PickerRules.h"

#include <memory>

class QDateEdit;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTableWidget;

namespace qorv {

class TDlgEditField : public TQorvDlgForm {
    Q_OBJECT
public:
    explicit TDlgEditField(QWidget* parent = nullptr);
    ~TDlgEditField() override;
    QLabel* LLiteral;
    QLineEdit* vCampoEdit;
    QPushButton* btnAceptar;
    QPushButton* btnCancelar;
};

class TDlgSelectFecha : public TQorvDlgForm {
    Q_OBJECT
public:
    explicit TDlgSelectFecha(QWidget* parent = nullptr);
    QLabel* LLiteral;
    QDateEdit* edtFecha;
    QLabel* lLiteralFF;
    QDateEdit* EDTFechaFF;
    QPushButton* btnAceptar;
    QPushButton* btnCancelar;

    bool acceptEmpty = false;
    bool askEnd = true;
    // A picker with nothing shown counts as empty.
    static void setShown(QDateEdit* e, bool shown);
    static DatePicker picker(const QDateEdit* e);
};

class TDlgMediCamentoGtin : public TQorvDlgForm {
    Q_OBJECT
public:
    TDlgMediCamentoGtin(int idMedicamento, const QString& description, QWidget* parent = nullptr);
    QLabel* lMediDesc;
    QTableWidget* DBGridInventario;
    QPushButton* btnNuevo;
    QPushButton* btnModificar;
    QPushButton* btnBorrar;
    QPushButton* btnAceptar;

    void refresh();
    QString currentGtin() const;

private:
    // Sole owner: the codes are destroyed with the dialog, so no pointer to them may be kept
    // beyond it.
    std::unique_ptr<GtinCodes> m_codes;
};

class TDlgLOADMedicamentos : public TQorvDlgForm {
    Q_OBJECT
public:
    TDlgLOADMedicamentos(int country, const QString& file, QWidget* parent = nullptr);
    QLabel* texto;
    QProgressBar* ProgressBar1;
    QPushButton* btnCerrar;
    // The reference points into the dialog: copy the report if it is needed after the dialog is
    // destroyed.
    const CatalogueLoadReport& report() const { return m_report; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void runLoad();
    int m_country;
    QString m_file;
    // Qt sends a show event at every showing, so a first showing can only be told from later ones
    // by a flag.
    bool m_started = false;
    CatalogueLoadReport m_report;
};

} // namespace qorv
