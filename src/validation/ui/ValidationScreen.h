#pragma once
// The validation screen: one filled load as a whole (header, blister view,
// comments, photographs) from which the pharmacist validates it, prints it,
// photographs it, sees its signatures and corrects its delivery date and
// blister number.
#include "app/ui/QorvForm.h"
#include "data/Signature.h"
#include "validation/LoadSignatures.h"
#include "validation/LoadValidation.h"
#include "validation/ValidationHeader.h"

#include <functional>

class QLabel;
class QListWidget;
class QMenu;
class QMenuBar;
class QPlainTextEdit;
class QPushButton;
class QAction;

namespace qorv {

class ScreenOpeners;
class TBlisterView;
class TDM;

// What the validation screens need of the rest of the program.
struct ValidationServices {
    ScreenOpeners* screens = nullptr; // print, date and text dialogs, photo capture, NFC
    SignatureRequest* firma = nullptr; // null: no signature is asked for
    std::function<bool()> hayMaquina; // the dispenser answers; unset: no machine
    SignedRecordBuilder registroFirma; // records of the other kinds' signatures, for VER FIRMAS
    QString carpetaFotos; // empty: the installation's photo folder
};

class TDlgValCargaV2 : public TQorvDlgForm {
    Q_OBJECT
public:
    TDlgValCargaV2(TDM& dm, const ValidationData& datos, bool autoCerrar, const ValidationServices& servicios,
                   const ValidationSettings& ajustes, QWidget* parent = nullptr);

    // The actions (buttons and menu).
    bool Salir(); // saves the header and closes; false (stays open) when the save failed
    void Imprimir();
    void Validar();
    void Captura();
    void Dispositivo();
    void VerFirmas();
    void CambiarFechaEntrega();
    void BorrarFechaEntrega();
    void CambiarNumeroBlister();
    // Changing the filled load: the wizard (the button, "ASISTIDO") and the
    // dose editor ("MANUAL"); both reload the screen afterwards.
    void ModificarAsistido();
    void A_ModManual();

    // Reloads the header from the database.
    void UI_cargaCabecera();
    void refrescarFotos();
    // Unsaved memo, delivery date or blister number changes.
    bool hayCambios() const;

    TBlisterView* vista;
    QLabel *LPaciente, *LId, *LBlister, *FLBLISTER, *Notas, *LFFinicio, *LFfin, *lPreparado, *LPreparadoPor, *LValidado,
        *LValidadoPor, *LENTREGADO, *LRETORNADO, *LTempValor, *LHumedadValor, *LBlisterMani;
    QPlainTextEdit* Coment;
    QPlainTextEdit* ComentP;
    QListWidget* LFotos;
    QPushButton *Aceptar, *BImprimir, *BValidar, *LCaptura, *LDevice, *LbtFirma;
    QPushButton *SModFModBlister, *SModFEntrega, *SBorFEntrega;
    QAction *MLCaptura, *MLDevice;
    QPushButton* LModificar;
    QMenu* MModificar;
    QAction *MAsistido, *MANUAL1;
    QMenuBar* menu;
    bool AutoCerrar = false;

public Q_SLOTS:
    void reject() override; // asks before discarding unsaved changes

private:
    bool puedeEditar();
    HeaderEdits edicion() const;
    int idRecarga() const;
    void recargarCarga(int id);

    TDM& m_dm;
    ValidationServices m_servicios;
    ValidationSettings m_ajustes;
    ValidationHeader m_cabecera;
    std::optional<QDate> m_entrega;
    QString m_numero;
    int m_paginaFotos = -1;
};

// Creates the screen over the data, writes the consultation row of the
// access log and shows it modally.
void EjecutarValidacionCargaV2(TDM& dm, const ValidationData& datos, bool autoCerrar,
                               const ValidationServices& servicios, const ValidationSettings& ajustes,
                               QWidget* parent = nullptr);

// Opens the validation screen for load `idRecarga` (of patient
// `idPacienteEsperado` when not 0). False, with a message, when the load
// does not exist or is another patient's; with `mostrar` false the data is
// built and nothing is shown.
bool LanzarValidacionCargaV2(TDM& dm, int idRecarga, bool mostrar, bool autoCerrar, const ValidationServices& servicios,
                             int idPacienteEsperado = 0,
                             const ValidationSettings& ajustes = ValidationSettings::fromPreferences(),
                             QWidget* parent = nullptr);

// The launch of the cell-by-cell validation with the program's dialogs.
ValidationOutcome LanzarValidacionCargaUI(TDM& dm, int idRecarga, bool autoCerrar, const ValidationServices& servicios,
                                          int idPacienteEsperado = 0, QWidget* parent = nullptr);

} // namespace qorv
