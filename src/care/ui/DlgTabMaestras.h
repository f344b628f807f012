#pragma once
// The category editor: a new category or an existing one of the master
// table, with its time bands and its special-treatment files; and the
// import of the association's category file.
#include "app/ui/QorvForm.h"
#include "app/ui/TimeMaskEdit.h"
#include "care/Categories.h"
#include "loading/console/BandSets.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;
class QTabWidget;

namespace qorv {

class TDlgTabMaestras : public TQorvDlgForm {
    Q_OBJECT
public:
    // `codigo` 0: a new category of `codtab` with the next free code.
    TDlgTabMaestras(int codtab, int codigo, QWidget* parent = nullptr);

    QLineEdit* edtCodigo;
    QLineEdit* edtDescripcion;
    QComboBox* CBTipo;
    QComboBox* CBTrataEsp;
    QComboBox* CBFacturacion;
    QTabWidget* Paginas;
    QWidget* TSInformacion;
    QWidget* TSFranjas;
    QWidget* TSTratamiento;
    QLineEdit* edtNombre;
    QPlainTextEdit* edtDireccion;
    QLineEdit* edtTelefono;
    QLineEdit* edtEmail;
    QLineEdit* edtMedico;
    QLineEdit* edtCIF;
    QTableWidget* DBGFranjas;
    QComboBox* CBFranja;
    TimeMaskEdit* edtIni;
    TimeMaskEdit* edtFin;
    QLineEdit* edtHora;
    QPushButton* btnAnadir;
    QPushButton* btnModificar;
    QPushButton* btnEliminar;
    QLineEdit* edtConsenPaci;
    QLineEdit* edtConsenResp;
    QLineEdit* edtLogo;
    QPushButton* btnConsenPaci;
    QPushButton* btnConsenResp;
    QPushButton* btnLogo;
    QLabel* imgLogo;
    QPushButton* btnAceptar;
    QPushButton* btnCancelar;

    void AnadirClick();
    void ModificarClick();
    void EliminarClick();
    // Checks and stores; false (the dialog stays) on a refusal.
    bool AceptarClick();
    const QList<BandRow>& bands() const { return m_bands; }
    bool isNew() const { return m_new; }
    // The category's record to look at (the category menu's "Ficha"):
    // nothing can be changed and there is nothing to accept.
    void setSoloLectura();

    // Where the category's files come from; by default the update server.
    CategoryFileFetch fetch;

private:
    // Shows a stored category and edits it from now on; false for none.
    bool mostrar(const std::optional<CategoryRecord>& r);
    void showBands();
    bool bandFromInputs(BandRow* row);
    void clearBandInputs();
    CategoryRecord fromControls() const;

    int m_codtab;
    bool m_new;
    QList<BandRow> m_bands;
    std::optional<CategoryRecord> m_read; // the category as shown when read
};

// The import of COFGU_Exp_categorias.txt, asked first; true when rows were
// written. `fetch` brings the file into the program folder.
bool ImportarCategoriasCOFGU(QWidget* parent, const CategoryFileFetch& fetch);

} // namespace qorv
