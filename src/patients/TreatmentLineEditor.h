#pragma once
// The treatment line editor without its widgets: the fields an opener
// fills, the state of every control, the switches, PROGRAMAR, AÑADIR
// TRATAMIENTO, the checks in their order and the save of the SPD row with
// its access-log row. The dialog (ui/DlgTratamientoEditar) shows this state
// and hands clicks back; tests drive it directly.
#include "patients/PosologyComposer.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>

namespace qorv {

class TDM;

// The longest label text (POSOLOGIA ETIQUETAS) a treatment line stores.
int AnchoPosologiaEtiqueta();

class TreatmentLineEditor {
public:
    // --- What the opener fills before Execute (names as the callers know them)
    int idSPD = 0; // 0 or -1: a new line
    bool ModoConsulta = false; // read-only: nothing is saved
    bool isSPD = false, isSPD_ori = false;
    bool ESSPD = false; // the posology panel is in use
    int Iacttrat = 1, Iacttrat_ori = 1;
    bool iToma5 = false, itoma5_ori = false;
    bool iCargaManual = false, ICargaManual_Ori = false;
    QString CodigoMedicamento, NombreMedicamento;
    QString idpacienteTra;
    QString Cantidad;
    QString NombreMedico;
    QString FechaInicioTratamiento, FechaFinTratamiento; // date texts, empty: none
    QString Dosis, DosisS1Real, DosisS1, DosisS2, DosisS4, DosisEtiqueta;
    QString Notas;
    QString vlaviso;
    int viaviso = 0;
    bool vIAvisoMP = false, ViAVISOBLI = false;
    QString LoteMedicamento, Caducidad;
    QString Dosisini;

    // Fills the fields from a row of the treatment list (TratamientoPaciente
    // or the screen's list: id, idPaciente, idMedicamento, Medicamento, Inicio,
    // Fin, Dosis, DosisS1, DosisS2, DosisS4, DosisEtiqueta, SPDP, IactTrat,
    // Toma5, ICargaManual, ... and the medication's SPD flag). Every opener
    // uses it, so none drops a programmed posology or the take hours.
    void fillFromRow(const QVariantMap& row, bool medicationSpd, const QString& shownName = QString());

    // --- The controls ------------------------------------------------------
    struct Controls {
        QString caption;
        QString medico;
        QDate inicio;
        QDate fin; // null: no end date (the field is empty)
        bool finIlegible = false; // an end date typed that does not read as a date
        QString cantidad;
        QString notas;
        QString laviso;
        bool iaviso = false, avisoMP = false, avisoBli = false;
        QString dosisLibre; // edtDosis
        QString dosisEtiqueta; // edtDosisEtiqueta
        QString progCaption; // lProg
        // Visibility
        bool cantidadShown = true, addShown = true, progShown = false;
        bool toma5PanelShown = false, cargaManualPanelShown = false;
        bool etiquetaShown = true, dosisLibreShown = false;
        bool readOnly = false;
        QString firstTakeCaption;
        bool otherTakesShown = true;
        PosologyControls pos;
    } c;

    // A stored posology that could not be read when the controls were
    // filled (named in the warning the dialog shows); empty otherwise.
    QString unreadablePosology;

    // The preferences the editor reads (set by the dialog or tests).
    QString pais = QStringLiteral("0");
    bool gestionarInventario = true;

    // CargarControles: every control from the fields.
    void CargarControles();

    // Switches (a click on the white shape of a pair).
    void setBlistered(bool yes);
    void setToma5(bool yes);
    void setActive(bool yes);
    void setCargaManual(bool yes);
    // PROGRAMAR / DESPROGRAMAR of a non-blistered line.
    void toggleProgramar();
    // AÑADIR TRATAMIENTO: a further new line of the same medication
    // (`medicationSpd` is the medication's SPD flag).
    void anadirTratamiento(bool medicationSpd);

    // A refused entry: the message and the control to focus.
    struct Problem {
        QString message;
        QString control;
    };
    // ValidarDatos: the checks in order; the first that fails.
    std::optional<Problem> ValidarDatos() const;
    // GuardarTratamiento: writes the SPD row and its access-log row in one
    // transaction. False (with `error`) when the row could not be written;
    // nothing is then stored. A stored line gets only the fields this editor
    // changed since it was read (nothing at all, not even the access-log
    // row, when it changed none), and only while the line still reads as it
    // did then: a line changed or deleted at another workstation meanwhile
    // is neither overwritten nor created again (false, `error` says so and
    // `cambiadaFuera` tells which).
    bool GuardarTratamiento(TDM& dm, QString* error = nullptr);

    // Why the last save was refused for a change made elsewhere.
    enum class CambioFuera { Ninguno, Cambiada, Borrada };
    CambioFuera cambiadaFuera = CambioFuera::Ninguno;
    // Reads the line again as it now stands and fills the fields and the
    // controls from it; false when it is gone.
    bool RecargarLinea(TDM& dm);

    // The label posology and the stored texts the save would write.
    QString composedPosology() const;

private:
    bool blisteredOrProgrammed() const { return isSPD || ESSPD; }
    // The SPD values a save writes from the controls; `dosis` and
    // `etiqueta` get the texts it stores.
    QVariantMap valoresFila(int patient, QString* dosis = nullptr, QString* etiqueta = nullptr) const;
    // The line as read (the stored row), and the values a save would have
    // written had nothing been changed: a save writes what differs from
    // these and checks the stored row against the former.
    QVariantMap m_leida;
    std::optional<QVariantMap> m_base;
    // CargarControles after a switch, keeping the typed doctor, dates,
    // quantity, notes and warnings.
    void refillKeepingTyped();
    void mostrarProgramacion();
    void readPosology(const QString& text, bool readTakes);
};

} // namespace qorv
