#pragma once
// The quality registers: the registers of one work procedure over a
// period, the register dialog (with its signature) and the work procedures
// dialog.
#include "app/ui/QorvForm.h"
#include "care/QualityRegisters.h"
#include "labels/Page.h"

#include <functional>
#include <vector>

class QAction;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QMenuBar;
class QPushButton;
class QTableWidget;
class QToolButton;

namespace qorv {

class ScreenOpeners;

class TDlgRegistros : public TQorvDlgForm {
    Q_OBJECT
public:
    // numero 0: a new register of `procedimiento`.
    TDlgRegistros(const QualityRegister& r, QWidget* parent = nullptr);

    QLineEdit* edtResponsable;
    QLineEdit* edtFecha;
    QPushButton* btnFirma;
    QLabel* imgFirma;
    QPushButton* btnAceptar;
    QPushButton* btnCancelar;

    void FirmaClick();
    // Checks and stores; false (and the dialog stays) on an error.
    bool AceptarClick();
    const QualityRegister& value() const { return m_register; }
    // The signature capture; by default the signature dialog.
    std::function<QString(const QString& firma, const QString& firmante, const QString& registro)> firmar;

private:
    QualityRegister m_register;
    std::optional<QualityRegister> m_read; // as opened, for an edit
};

class TDlgPnt : public TQorvDlgForm {
    Q_OBJECT
public:
    explicit TDlgPnt(QWidget* parent = nullptr);

    QListWidget* lstPnt;
    QLineEdit* edtPnt;
    QLineEdit* edtDocumento;
    QPushButton* btnBuscar;
    QPushButton* btnAnadir;
    QPushButton* btnModificar;
    QPushButton* btnEliminar;
    QPushButton* btnSalir;

    void reload();
    void AnadirClick();
    void ModificarClick();
    void EliminarClick();
    // The browse button, or a double click on the document: an existing file.
    void BuscarClick();

    // The file chooser; tests answer it.
    std::function<QString()> chooseDocument;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int m_id = -1;
};

class TFormRegistros : public TQorvForm {
    Q_OBJECT
public:
    explicit TFormRegistros(ScreenOpeners* screens, QWidget* parent = nullptr);

    QComboBox* CBProcedimiento;
    QDateEdit* FechaInicio;
    QDateEdit* FechaFin;
    QPushButton* btnFiltrar;
    QPushButton* btnVerDocumento;
    QPushButton* btnImprimir;
    QTableWidget* DBGRegistros;
    QToolButton* btnNuevo;
    QToolButton* btnAyuda;
    QToolButton* btnSalir;
    QMenuBar* MainMenu1;
    QMenu* PopupMenu1;
    QAction* Procedimientos1;
    QAction* Cerrar1;
    QAction* Nuevo1;
    QAction* Editar1;
    QAction* Borrar1;
    QAction* Imprimir1;

    void Listar();
    void Nuevo();
    void Editar();
    void Borrar();
    void Imprimir();
    void VerDocumento();
    void Procedimientos();
    int currentProcedure() const;
    const std::vector<QualityRegister>& shown() const { return m_rows; }

    std::function<void(const labels::Document&)> reportOutput;
    // The register dialog's run; by default modal. Tests answer it.
    std::function<void(TDlgRegistros&)> runRegisterDialog;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void fillProcedures(int select);
    void leave();

    ScreenOpeners* m_screens;
    std::vector<QualityRegister> m_rows;
};

QWidget* ShowRegistros(ScreenOpeners* screens, QWidget* mainWindow);

} // namespace qorv
