#pragma once
// The reconciliation of one import of dispensations without its widgets:
// the settled lines and the groups waiting for a decision, the four
// actions on a group (each with the group's stock rows and the marking of
// every line of the group in one transaction), the stock of a treatment
// made for a line without one, the list of a patient's imports and the
// texts of the movements report. Who may act is checked before anything is
// written.
#include "patients/TreatmentLineEditor.h"
#include "patients/TreatmentReplacement.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <vector>

namespace qorv {

class TDM;
struct TUsuario;

// A group of pending lines of one dispensed pack kind (QInterfaceNoTra).
struct PendingGroup {
    int idInterface = 0;
    int idPaciente = 0;
    QString refPaciente, dni, nombre;
    QString idMedicamentoInt, descMediInt;
    QVariant idMedicamentoTra;
    QString descMediTra;
    QString lote, nserie;
    QVariant fcaducidad;
    int sUnidades = 0;
    int idIntTrans = 0; // the smallest line key
    std::vector<int> lineIds; // every line of the group
};

enum class ReconcileAction { Ignore = 0, AddToTreatmentStock = 1, ReplaceTreatment = 2, NewTreatment = 3 };
QStringList accionCaptions();

enum class ReconcileRefusal {
    None,
    NotAllowed, // "NO TIENES PERMISO PARA MODIFICAR TRATAMIENTO"
    StockNotAllowed, // profile 2 changes no stock
    NotInCatalogue, // the medication needed is not in the master
    Stopped, // the medication data check or the dialog was cancelled
    PatientRemoved, // the patient was deleted or pseudonymised elsewhere; nothing written
};

class ImportReconciliation {
public:
    ImportReconciliation(TDM& dm, int idInterface, int idPaciente = 0);
    int idInterface() const { return m_idInterface; }

    // Both lists (the patient restriction applies).
    void load();
    const std::vector<QVariantMap>& finished() const { return m_finished; }
    const std::vector<PendingGroup>& pending() const { return m_pending; }
    // "AÑADIR TRATAMIENTO" is offered: a settled line has no treatment medication.
    bool hayLineasSinTratamiento() const;
    static QStringList columnTitles(); // REF, NOMBRE, CN, NOMBRE MEDICAMENTO, UNIDADES

    // What EJECUTAR says when it has nothing to act on: the group waiting
    // (`grupo`, an index of pending(); -1 none chosen) or the action
    // (`accion`, -1 none chosen) is missing. A sale without treatment
    // (`lineaElegida`, a settled line chosen above, or the first one when
    // nothing waits) is said to match no treatment of the patient by its
    // code nor by its homogeneous group, with the group it lacks, and
    // AÑADIR TRATAMIENTO named as the way to treat it.
    QString motivoSinEjecutar(int grupo, int accion, const QVariantMap* lineaElegida) const;

    // The medication data check: when the dispensed medication is in the
    // master but not complete, `completar` (the warning and the editor) is
    // called; false when it was not accepted.
    std::function<bool(int idMedicamento)> completar;
    QDate today = QDate::currentDate();

    // Who may: actions 2 and 3 and a new treatment need an administrator;
    // only a profile the rights table lets change stock (ModificarStock) does.
    static ReconcileRefusal permiso(const TUsuario* user, ReconcileAction action);
    // Whether the user may change stock, as the rights table says
    // (ModificarStock); never nobody.
    static bool mayChangeStock(const TUsuario* user);

    // EJECUTAR for actions 0, 1 and 2.
    ReconcileRefusal ejecutar(const PendingGroup& group, ReconcileAction action, const TUsuario* user);

    // Action 3: the lines of the treatment's medication the dialog shows.
    std::vector<ModTrataRow> lineasParaNuevoTratamiento(const PendingGroup& group) const;
    struct NewTreatmentChoice {
        QDate fecha;
        OldLineOperation operacion = OldLineOperation::Keep;
        // Asked per copied line when an inactive line of the dispensed
        // medication exists: true reuses it.
        std::function<bool()> reutilizar;
    };
    // The copies (lines in force on the date), the dispensed packs into the
    // stock and the group marked, in one transaction. The new and old line
    // ids come back in order for the editor.
    ReconcileRefusal crearNuevoTratamiento(const PendingGroup& group, const NewTreatmentChoice& choice,
                                           const TUsuario* user, std::vector<std::pair<int, int>>* copied = nullptr);

    // "AÑADIR TRATAMIENTO", after the line editor stored the new line
    // `idSPDNueva` (0: none was made): the packs into the stock (assignment
    // 0), the new line given the dispensed lot and expiry, and the line
    // settled.
    ReconcileRefusal anadirTratamiento(const QVariantMap& finishedLine, const TUsuario* user, int idSPDNueva = 0);
    // The values the line editor opens with for that line; empty when the
    // medication or the patient is missing.
    struct NewLineSeed {
        int idPaciente = 0;
        int idMedicamento = 0;
        QString nombre;
        bool spd = false;
        double unidades = 0;
        QString lote;
        QDate caducidad;
        QString medico;
        bool tieneTratamiento = true;
    };
    std::optional<NewLineSeed> semillaNuevaLinea(const QVariantMap& finishedLine) const;
    // The line editor's fields for that new line, started on `hoy`.
    static TreatmentLineEditor editorNuevaLinea(const NewLineSeed& seed, const QDate& hoy);

private:
    double unidadesPorEnvase(const QVariant& idMedicamento) const;
    bool enCatalogo(const QVariant& idMedicamento) const;
    bool comprobarDatos(const QString& idMedicamento);
    void addStockRows(int idPaciente, int idMedicamento, int idReal, int packs, double units, const PendingGroup& g,
                      int tipo);
    void markGroup(const PendingGroup& group, ReconcileAction action);
    // Whether every line of the group is still waiting; read inside the
    // transaction that deals with it.
    bool stillPending(const PendingGroup& group) const;
    TDM& m_dm;
    int m_idInterface;
    int m_idPaciente;
    std::vector<QVariantMap> m_finished;
    std::vector<PendingGroup> m_pending;
};

// The list of a patient's imports (TDlgInterfacePaciente), newest first.
struct PatientImportRow {
    int idInterface = 0;
    QString autor, categoria;
    QDateTime fecha;
    int numPend = 0, tratados = 0, sinTratar = 0;
    // Red with pending lines (wins), maroon with lines without treatment.
    quint32 colour() const;
};
std::vector<PatientImportRow> InterfacesPaciente(TDM& dm, int idPaciente);

// The movements report's texts of a line.
QString MovAccionTexto(const QVariant& iAccion, bool finished);
QString MovCaducidadTexto(const QDate& caducidad);
QString MovLoteTexto(const QString& lote);
QString MovSerieTexto(const QString& lote, const QString& serie);
// Its lines: the import's (and patient's) lines ordered as asked (sort 1
// RefPaciente, 2 DNI, 3 Nombre, else RefPaciente; then FVenta and the
// dispensed code).
std::vector<QVariantMap> MovimientosInterface(TDM& dm, int idInterface, int idPaciente, int sortColumn,
                                              bool descending);

} // namespace qorv
