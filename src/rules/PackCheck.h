#pragma once
// Scanned pack verification: which medication of the catalogue a scanned
// pack is, with its lot, expiry and serial, and whether it is the one (and
// the lot) a load expects. The rules differ by country (preference Pais).
#include "rules/MedicationGroups.h"
#include "rules/RulesLookups.h"

#include <QDate>
#include <QString>

namespace qorv {

enum class Pais {
    Espana = 0,
    Portugal = 1,
    Francia = 2,
    ReinoUnido = 3,
    Italia = 4,
    Eslovenia = 5,
    PaisesBajos = 6,
    Mexico = 7,
    Canada = 8,
    EEUU = 9,
    Chile = 10,
    RepublicaCheca = 11,
    Colombia = 12,
    Panama = 13,
    Ecuador = 14,
    Uruguay = 15,
    Alemania = 16,
};

// Country index of a preference text; -1 when it is not a number.
int PaisDeTexto(const QString& pais);

struct PackRules {
    int pais = 0; // country index (preference Pais)
    const CodeCatalogue* catalogo = nullptr;
    bool edicionCompleta = true; // the full edition compares homogeneous groups
    bool grupoDeGrupos = false; // preference IGrupoHomogeneo = 1
    QDate hoy = QDate::currentDate();
};

// A scanned pack as read by the country's rule.
struct PackReading {
    bool valido = false;
    QString motivo; // why the scan is not valid
    QString codigoNacional; // medication identifier or national code
    QDate caducidad; // AI 17, day 00 as the month's last day
    QString lote; // AI 10
    QString serie; // AI 21
};

// Reads a scan. Empty text, control characters and GS1 strings whose
// elements do not stand (Gs1Parse::utilizable) are not valid, with the
// reason; a GS1 string cut at an element the table does not know gives the
// elements before it.
PackReading LeerEnvase(const QString& codigo, const PackRules& reglas);

// The scan without the suffix a scanner adds after the code (Tab, carriage
// return, line feed).
QString SinSufijoLector(const QString& codigo);

// The classic single-answer routines. An unreadable scan gives the scanned
// text back (callers then find no medication) and empty lot, expiry, serial.
QString CodigoNacionalDeBarras(const QString& codigo, const PackRules& reglas);
QString MedicamentoDeGTIN(const QString& codigo, const CodeCatalogue* catalogo);
QString MedicamentoDeCodigoNacional(const QString& codigo, const CodeCatalogue* catalogo);
QString LoteDeCodigo(const QString& codigo, const PackRules& reglas);
QString SerieDeCodigo(const QString& codigo, const PackRules& reglas);
// Expiry as dd/mm/yyyy; empty when none.
QString CaducidadDeCodigo(const QString& codigo, const PackRules& reglas);

// Why a pack code read in the United Kingdom or the U.S.A. names no
// medicine: its GTIN is in neither the medicine's GTIN codes nor the British
// table of product codes, or the U.S. table does not know its NDC (both
// tables come with the update packages). Empty when the table knows it, or
// for any other country or code.
QString MotivoEnvaseSinTabla(const QString& codigo, const PackRules& reglas);

// An empty serial counts as present.
bool NumeroSerieEnInventario(int idMedicamento, int idPaciente, const QString& serie, const PatientSerials& series);
// An empty serial was never received.
bool SerieYaRecibida(int idPaciente, int idMedicamentoReal, const QString& serie, const PatientSerials& series);

struct PackVerification {
    bool correcto = false;
    QString mensaje;
    QString codigoNacional;
    QString caducidad; // dd/mm/yyyy
    QString lote;
    QString serie;
};

// The pack against the expected medication (or an accepted alternative).
PackVerification VerificarCodigoMedicamento(const QString& idEsperado, const QString& codigo, const PackRules& reglas);
// The pack against a load-file line: a pack whose pack code (its EAN or the
// GTIN of its GS1 string) is the line's second code is the expected pack,
// unless the national code it carries (Spain, Portugal: its GS1 national
// element, a Spanish medicine's EAN-13) is another medicine's than the
// line's; any other is checked against the line's national code
// `idMedicamento` by the country's rule (VerificarCodigoMedicamento). With
// no second code, the national code alone.
PackVerification ComprobarGtinMedicamento(const QString& codigoEnvase, const QString& idMedicamento,
                                          const QString& codigo, const PackRules& reglas);
// What a load screen says of a refused pack: the code read (and the medicine
// it is, when read), the medicine expected and why.
QString TextoEnvaseRechazado(const QString& codigo, const PackVerification& v, const QString& idEsperado);
// The pack against the expected medication, lot and expiry month (Spain and
// Portugal; other countries accept a readable scan). A dose without an
// expiry (none, or the no-expiry date) takes the pack's as it comes.
PackVerification VerificarCodigoLote(const QString& idEsperado, const QString& loteEsperado, const QString& codigo,
                                     const QDate& caducidadEsperada, const PackRules& reglas);

// U.S.A.: the NDC of a scanned code as "5-4", "4-4" or "5-3"; "*****" when
// none of the tried forms exists.
QString NDCDeCodigoBarras(const QString& codigo, const CodeCatalogue& catalogo);
bool BuscarNDC(const QString& ndcidLeido, const QString& ndcidEsperado, const CodeCatalogue& catalogo);

} // namespace qorv
